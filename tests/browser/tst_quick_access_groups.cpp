/*
 * Checks the named, ordered lists of paths behind quick access: their JSON text, their reading
 * from a stored setting, renaming, editing and the filling up with default groups. Most tests
 * start from the small set three_groups() returns and compare names() as a list, so the order of
 * groups counts as much as their content. to_json() also serves to show that a refused change left
 * everything as it was. Reading is expected to end in an empty or partial set on bad input, not in
 * a failure.
 */
#include "browser/quick_access_groups.h"
#include "core/ordered_json.h"

#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using Rename = QuickAccessGroups::Rename;
// The macro takes the full name because it must stand outside the class; the alias above then
// names the same type in addColumn and QFETCH.
Q_DECLARE_METATYPE(QuickAccessGroups::Rename)

namespace {

// Two paths, no path and a non-ASCII name cover the cases the tests below need. The last name is
// also the one numbered_name(1) gives, which matters for the completion test.
QuickAccessGroups three_groups()
{
    return QuickAccessGroups::from_setting(
        QStringLiteral(R"j({"A": ["/a1", "/a2"], "B": [], "クイックアクセス 1": ["/q"]})j"));
}

}  // namespace

class TestQuickAccessGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void json_text_keeps_order_and_escapes();
    void tolerant_reading_data();
    void tolerant_reading();
    void stored_and_restored_in_settings();
    void rename_data();
    void rename();
    void paths_added_removed_emptied();
    void defaults_and_completion();
};

void TestQuickAccessGroups::json_text_keeps_order_and_escapes()
{
    QuickAccessGroups groups;
    groups.add_path(QStringLiteral("Zeta"), QStringLiteral("/z"));
    groups.add_path(QStringLiteral("Home (ホーム)"), QStringLiteral("/home/ann/漫画"));
    // The group name holds quotes, the path a character beyond U+FFFF and a closing backslash, so
    // each needs its own kind of escape in the JSON.
    groups.add_path(QStringLiteral("Alpha \"q\""), QString::fromUcs4(U"/x/\U0001F600\\"));
    groups.add_group(QStringLiteral("Empty"));
    const QString json = groups.to_json();
    QCOMPARE(json, QStringLiteral(R"j({"Zeta": ["/z"], "Home (\u30db\u30fc\u30e0)": ["/home/ann/\u6f2b\u753b"], )j"
                                  R"j("Alpha \"q\"": ["/x/\ud83d\ude00\\"], "Empty": []})j"));
    const QuickAccessGroups back = QuickAccessGroups::from_setting(json);
    QCOMPARE(back.names(), groups.names());
    QCOMPARE(back.paths(QStringLiteral("Alpha \"q\"")), QStringList{QString::fromUcs4(U"/x/\U0001F600\\")});
    QCOMPARE(back.paths(QStringLiteral("Home (ホーム)")), QStringList{QStringLiteral("/home/ann/漫画")});
    QCOMPARE(json_value_text(QJsonArray{1, 2.5, true, QJsonValue()}), QStringLiteral("[1, 2.5, true, null]"));
}

void TestQuickAccessGroups::tolerant_reading_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("first_paths");

    QTest::newRow("absent") << QVariant(QStringLiteral("{}")) << QStringList() << QStringList();
    QTest::newRow("not json") << QVariant(QStringLiteral("{broken")) << QStringList() << QStringList();
    QTest::newRow("an array") << QVariant(QStringLiteral("[1, 2]")) << QStringList() << QStringList();
    QTest::newRow("a number") << QVariant(7) << QStringList() << QStringList();
    // A value of the wrong type costs the group its paths, not its place: "G" stays first with an
    // empty list and "H" is still read.
    QTest::newRow("member not a list") << QVariant(QStringLiteral(R"j({"G": "/p", "H": ["/h"]})j"))
                                       << QStringList{"G", "H"} << QStringList();
    // Only the texts directly in the list survive: 3, null and the nested list drop out, and "/p"
    // and "/q" keep their order.
    QTest::newRow("elements not texts") << QVariant(QStringLiteral(R"j({"G": ["/p", 3, null, ["/x"], "/q"]})j"))
                                        << QStringList{"G"} << QStringList{"/p", "/q"};
    // Brackets and a comma inside quoted texts must not be taken for structure, and "z{[" must
    // stay before "a" although sorting would put it last.
    QTest::newRow("order kept, nested brackets in names")
        << QVariant(QStringLiteral(R"( { "z{[" : ["/1,2"] , "a" : [] } )")) << QStringList{"z{[", "a"}
        << QStringList{"/1,2"};
    // The place comes from the first "G", the paths from the last one: the names are G, H and the
    // path is "/new".
    QTest::newRow("repeated name counts once")
        << QVariant(QStringLiteral(R"j({"G": ["/old"], "H": [], "G": ["/new"]})j")) << QStringList{"G", "H"}
        << QStringList{"/new"};
    QTest::newRow("a stored map") << QVariant(QVariantMap{{"M", QStringList{"/m"}}}) << QStringList{"M"}
                                  << QStringList{"/m"};
}

void TestQuickAccessGroups::tolerant_reading()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, names);
    QFETCH(QStringList, first_paths);
    const QuickAccessGroups groups = QuickAccessGroups::from_setting(stored);
    QCOMPARE(groups.names(), names);
    // first() needs a list that is not empty, so rows without groups end with the comparison of
    // names.
    if (!names.isEmpty())
        QCOMPARE(groups.paths(names.first()), first_paths);
}

void TestQuickAccessGroups::stored_and_restored_in_settings()
{
    QTemporaryDir dir;
    const QString file = dir.path() + "/store.conf";
    {
        // The inner scope ends this object's life, and its destructor writes pending changes out
        // before the second QSettings reads the same file.
        QSettings settings(file, QSettings::IniFormat);
        QVERIFY(QuickAccessGroups::read(settings).groups().isEmpty());
        QuickAccessGroups groups = three_groups();
        groups.add_path(QStringLiteral("B"), QStringLiteral("/b/漫画 1"));
        groups.write(settings);
    }
    QSettings settings(file, QSettings::IniFormat);
    const QuickAccessGroups back = QuickAccessGroups::read(settings);
    QCOMPARE(back.names(), QStringList({"A", "B", "クイックアクセス 1"}));
    QCOMPARE(back.paths("B"), QStringList{"/b/漫画 1"});
    // The stored value is the JSON text itself, so writing back what was read would give the same
    // setting.
    QCOMPARE(settings.value(QuickAccessGroups::groups_key).toString(), back.to_json());
}

void TestQuickAccessGroups::rename_data()
{
    QTest::addColumn<QString>("old_name");
    QTest::addColumn<QString>("new_name");
    QTest::addColumn<Rename>("result");
    QTest::addColumn<QStringList>("names");

    const QStringList unchanged{"A", "B", "クイックアクセス 1"};
    // The new name has an ideographic space (U+3000) in front and a tab behind; both count as
    // blanks and "Manga" remains, in third place.
    QTest::newRow("third to Manga, blanks trimmed") << "クイックアクセス 1" << QStringLiteral("\u3000 Manga \t")
                                                    << Rename::renamed << QStringList{"A", "B", "Manga"};
    QTest::newRow("first keeps its place") << "A"
                                           << "Z" << Rename::renamed << QStringList{"Z", "B", "クイックアクセス 1"};
    QTest::newRow("empty") << "A"
                           << "" << Rename::empty_name << unchanged;
    QTest::newRow("blank") << "A" << QStringLiteral(" \u3000 ") << Rename::empty_name << unchanged;
    QTest::newRow("same name") << "B"
                               << " B " << Rename::unchanged << unchanged;
    QTest::newRow("another group's name") << "A"
                                          << "B" << Rename::name_taken << unchanged;
    QTest::newRow("no such group") << "C"
                                   << "D" << Rename::no_such_group << unchanged;
    // Names are compared with case: "b" is free although "B" exists, and both then stand side by
    // side.
    QTest::newRow("case differs: a new name") << "A"
                                              << "b" << Rename::renamed << QStringList{"b", "B", "クイックアクセス 1"};
}

void TestQuickAccessGroups::rename()
{
    QFETCH(QString, old_name);
    QFETCH(QString, new_name);
    QFETCH(Rename, result);
    QFETCH(QStringList, names);
    QuickAccessGroups groups = three_groups();
    // Taken before the rename, since the old name no longer leads to the paths afterwards.
    const QStringList paths = groups.paths(old_name);
    QCOMPARE(groups.rename(old_name, new_name), result);
    QCOMPARE(groups.names(), names);
    // A successful rename must carry the paths over to the trimmed name; any other result must
    // leave the whole set unchanged, which the JSON text shows in one comparison.
    if (result == Rename::renamed)
        QCOMPARE(groups.paths(new_name.trimmed()), paths);
    else
        QCOMPARE(groups.to_json(), three_groups().to_json());
}

void TestQuickAccessGroups::paths_added_removed_emptied()
{
    QuickAccessGroups groups = three_groups();
    // A path already in the group is refused with false. Paths are compared as plain text, so a
    // trailing slash or another case makes a new entry.
    QVERIFY(!groups.add_path("A", "/a1"));
    QVERIFY(groups.add_path("A", "/a1/"));  // a different text
    QVERIFY(groups.add_path("A", "/A1"));
    QCOMPARE(groups.paths("A"), QStringList({"/a1", "/a2", "/a1/", "/A1"}));
    QVERIFY(groups.holds("A", "/a2"));
    QVERIFY(!groups.holds("B", "/a2"));
    // Adding to an unknown group creates it at the end, whereas removing from one or emptying one
    // below returns false.
    QVERIFY(groups.add_path("New", "/n"));
    QCOMPARE(groups.names().last(), QStringLiteral("New"));

    QVERIFY(groups.remove_path("A", "/a1"));
    QCOMPARE(groups.paths("A"), QStringList({"/a2", "/a1/", "/A1"}));
    QVERIFY(!groups.remove_path("A", "/missing"));
    QVERIFY(!groups.remove_path("Nope", "/a2"));

    QVERIFY(groups.empty_group("A"));
    QCOMPARE(groups.paths("A"), QStringList());
    QCOMPARE(groups.names(), QStringList({"A", "B", "クイックアクセス 1", "New"}));
    // Emptying a group that is already empty still succeeds; false is kept for a group that does
    // not exist.
    QVERIFY(groups.empty_group("A"));
    QVERIFY(!groups.empty_group("Nope"));
    QVERIFY(!groups.add_group("B"));
}

void TestQuickAccessGroups::defaults_and_completion()
{
    QuickAccessGroups fresh;
    fresh.complete_defaults("/home/ann");
    // Home takes the first place and the numbered names 2 to 15 follow, which makes 1 + 14 = 15
    // groups; number 1 is therefore left out.
    QCOMPARE(fresh.groups().size(), 15);
    QCOMPARE(fresh.names().first(), QStringLiteral("Home (ホーム)"));
    QCOMPARE(fresh.paths("Home (ホーム)"), QStringList{"/home/ann"});
    QCOMPARE(fresh.names().at(1), QStringLiteral("クイックアクセス 2"));
    QCOMPARE(fresh.names().last(), QStringLiteral("クイックアクセス 15"));
    QVERIFY(!fresh.contains(QuickAccessGroups::numbered_name(1)));

    QuickAccessGroups some = three_groups();
    some.complete_defaults("/home/ann");
    QStringList expected{"A", "B"};
    // A set that already has groups gets no Home. Its three groups include number 1, so twelve
    // more, numbers 2 to 13, bring it to 15.
    for (int n = 1; n <= 13; ++n)
        expected.append(QuickAccessGroups::numbered_name(n));
    QCOMPARE(some.names(), expected);
    QCOMPARE(some.paths("A"), QStringList({"/a1", "/a2"}));

    // With 17 groups the set is past 15 already: nothing is added and nothing is cut off.
    QuickAccessGroups many;
    for (int n = 0; n < 17; ++n)
        many.add_group(QString::number(n));
    many.complete_defaults("/home/ann");
    QCOMPARE(many.groups().size(), 17);
}

QTEST_GUILESS_MAIN(TestQuickAccessGroups)
#include "tst_quick_access_groups.moc"
