/*
 * Plans drops of real files and links and checks the resulting FileOpsPlan: which operations it
 * holds, which names it refuses and how often it asks about a collision. plan_file_ops gets the
 * sources, the destination folder, a move flag and a callback that answers collisions, so many
 * tests count or record the callback's calls. QtTest runs init before every test function and data
 * row, and at builds paths under the root set there. The first tests cover the path helpers alone.
 */
#include "browser/file_ops_plan.h"
#include "browser/path_compare.h"
#include "file_tree_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using fixture::write_file;

// Planning copies and moves: what is passed over, what is refused, how collisions are decided.
class TestFileOpsPlan : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString root;

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }

    // Reduces a plan to the file names of its destinations, in plan order. A "!" follows each name
    // whose pre_remove is not empty, so {"x", "x!"} is a plain x and then one that replaces
    // something.
    static QStringList dests(const FileOpsPlan &plan)
    {
        QStringList names;
        for (const FileOp &op : plan.ops)
            names.append(QFileInfo(op.dest).fileName() + (op.pre_remove.isEmpty() ? QString() : QStringLiteral("!")));
        return names;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(tmp.isValid());
        // canonicalPath strips links from the temporary folder's own path; otherwise the
        // comparisons with resolved_path and src_real would fail where that folder lies behind a
        // link. tmp is shared by all tests, so the random number keeps apart the tests without a
        // data tag, which would otherwise use one name.
        root = QDir(tmp.path()).canonicalPath() + QStringLiteral("/case_") + QTest::currentDataTag()
               + QString::number(QRandomGenerator::global()->generate());
        QVERIFY(QDir().mkpath(root));
    }

    void path_within_by_components_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ancestor");
        QTest::addColumn<bool>("within");
        QTest::newRow("same") << "/a/b"
                              << "/a/b" << true;
        QTest::newRow("below") << "/a/b/c"
                               << "/a/b" << true;
        QTest::newRow("text prefix only") << "/a/bc"
                                          << "/a/b" << false;
        QTest::newRow("above") << "/a"
                               << "/a/b" << false;
        QTest::newRow("root holds all") << "/x"
                                        << "/" << true;
        QTest::newRow("case differs") << "/A/b"
                                      << "/a" << false;
    }
    void path_within_by_components()
    {
        QFETCH(QString, path);
        QFETCH(QString, ancestor);
        QFETCH(bool, within);
        QCOMPARE(path_is_within(path, ancestor), within);
    }

    void rebase_after_move_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");  // empty: not rebased
        QTest::newRow("the item") << "/lib/book"
                                  << "/new/book";
        QTest::newRow("inside") << "/lib/book/ch1/p.png"
                                << "/new/book/ch1/p.png";
        QTest::newRow("name prefix") << "/lib/bookshelf"
                                     << "";
        QTest::newRow("elsewhere") << "/other"
                                   << "";
    }
    void rebase_after_move()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        const auto rebased = rebase_path_after_move(path, QStringLiteral("/lib/book"), QStringLiteral("/new/book"));
        // A path outside the moved item yields an empty optional, which value_or turns into the
        // empty string of the data rows. "/lib/book/ch1/p.png" keeps its tail "/ch1/p.png" behind
        // the new prefix; "/lib/bookshelf" stays outside although it begins with the same text.
        QCOMPARE(rebased.value_or(QString()), expected);
    }

    void resolves_links_and_missing_parts()
    {
        QVERIFY(QDir().mkpath(at("real/sub")));
        QVERIFY(QFile::link(at("real"), at("link")));
        QCOMPARE(resolved_path(at("link/sub")), at("real/sub"));
        QCOMPARE(resolved_path(at("link/not/there")), at("real/not/there"));
        QCOMPARE(resolved_path(at("real/./sub/..//sub/")), at("real/sub"));
    }

    void nothing_to_do_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("dest");
        QTest::newRow("no paths") << QStringList() << "dest";
        QTest::newRow("no destination") << QStringList{"a.png"} << "";
        QTest::newRow("destination missing") << QStringList{"a.png"} << "gone";
        QTest::newRow("destination is a file") << QStringList{"a.png"} << "b.png";
        QTest::newRow("source missing") << QStringList{"gone.png"} << "dest";
        QTest::newRow("already in place") << QStringList{"dest/c.png"} << "dest";
        // dest2/c.png is a link to the dropped dest/c.png, so the name is taken by the source
        // itself and nothing is asked.
        QTest::newRow("a link to it in the way") << QStringList{"dest/c.png"} << "dest2";
    }
    void nothing_to_do()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, dest);
        QVERIFY(write_file(at("a.png"), "a") && write_file(at("b.png"), "b"));
        QVERIFY(write_file(at("dest/c.png"), "c"));
        QVERIFY(QDir().mkpath(at("dest2")));
        QVERIFY(QFile::link(at("dest/c.png"), at("dest2/c.png")));
        for (QString &p : paths)
            p = at(p);
        int asked = 0;
        for (bool is_move : {false, true}) {
            // An empty destination is passed on as it is, because at("") would give the root with
            // a slash, which is an existing folder. The callback answers overwrite, so a collision
            // raised by mistake would also show up as an operation.
            const FileOpsPlan plan =
                plan_file_ops(paths, dest.isEmpty() ? dest : at(dest), is_move, [&](const CollisionQuestion &) {
                    ++asked;
                    return CollisionAnswer::overwrite;
                });
            QVERIFY(plan.ops.isEmpty());
            QVERIFY(plan.refused.isEmpty());
        }
        QCOMPARE(asked, 0);
    }

    void refuses_containment_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("refused_name");
        QTest::newRow("folder on itself") << "box"
                                          << "box"
                                          << "box";
        QTest::newRow("folder on its subfolder") << "box"
                                                 << "box/inner/deep"
                                                 << "box";
        QTest::newRow("root folder") << "/"
                                     << "box"
                                     << "";
        // box/box dropped on the root would land on box, its own parent. Overwriting would remove
        // that folder together with the item, so it is refused before any question is asked.
        QTest::newRow("item inside the folder it would replace") << "box/box"
                                                                 << ""
                                                                 << "box";
        // The containment check follows the link, but the refused list gives the name that was
        // dropped, box_link.
        QTest::newRow("through a link to the folder") << "box_link"
                                                      << "box/inner"
                                                      << "box_link";
    }
    void refuses_containment()
    {
        QFETCH(QString, item);
        QFETCH(QString, dest);
        QFETCH(QString, refused_name);
        QVERIFY(write_file(at("box/inner/deep/f.png"), "f"));
        QVERIFY(write_file(at("box/box/g.png"), "g"));
        QVERIFY(QFile::link(at("box"), at("box_link")));
        QVERIFY(write_file(at("elsewhere/other.png"), "o"));
        const QString src = item.startsWith(QLatin1Char('/')) ? item : at(item);
        for (bool is_move : {false, true}) {
            int asked = 0;
            const FileOpsPlan plan =
                plan_file_ops({src, at("elsewhere/other.png")}, dest.isEmpty() ? root : at(dest), is_move,
                              [&](const CollisionQuestion &) { return ++asked, CollisionAnswer::overwrite; });
            QCOMPARE(plan.refused, QStringList{refused_name});
            QCOMPARE(dests(plan), QStringList{"other.png"});  // the rest of the drop still runs
            QCOMPARE(asked, 0);
        }
        // Planning alone must not touch the disk: the file is still there after a copy and a move
        // were planned with overwrite as the answer.
        QVERIFY(fixture::lexists(at("box/box/g.png")));
    }

    void folder_beside_a_name_prefix_is_not_refused()
    {
        QVERIFY(QDir().mkpath(at("a")) && QDir().mkpath(at("ab")));
        // The path of a is a text prefix of the path of ab, but the two are siblings. No name is
        // taken in ab, so no question comes up and the callback can be null.
        const FileOpsPlan plan = plan_file_ops({at("a")}, at("ab"), true, nullptr);
        QVERIFY(plan.refused.isEmpty());
        QCOMPARE(dests(plan), QStringList{"a"});
    }

    void collision_answers_data()
    {
        QTest::addColumn<CollisionAnswer>("answer");
        QTest::addColumn<int>("questions");
        QTest::addColumn<QStringList>("planned");  // "!" marks an overwrite
        // Two of the three sources collide, so a single answer leads to 2 questions, while an
        // "all" answer given for one.png also settles two.png and leads to 1. free.png is planned
        // without a question in each row.
        QTest::newRow("overwrite") << CollisionAnswer::overwrite << 2
                                   << QStringList{"one.png!", "free.png", "two.png!"};
        QTest::newRow("overwrite_all") << CollisionAnswer::overwrite_all << 1
                                       << QStringList{"one.png!", "free.png", "two.png!"};
        QTest::newRow("skip") << CollisionAnswer::skip << 2 << QStringList{"free.png"};
        QTest::newRow("skip_all") << CollisionAnswer::skip_all << 1 << QStringList{"free.png"};
        // An answer the planner does not know, like the default-constructed one below, leaves the
        // existing files alone: both collisions are asked about and only free.png is planned.
        QTest::newRow("unknown answer skips") << CollisionAnswer(42) << 2 << QStringList{"free.png"};
        QTest::newRow("empty answer skips") << CollisionAnswer{} << 2 << QStringList{"free.png"};
    }
    void collision_answers()
    {
        QFETCH(CollisionAnswer, answer);
        QFETCH(int, questions);
        QFETCH(QStringList, planned);
        for (const char *name : {"one.png", "free.png", "two.png"})
            QVERIFY(write_file(at("src/") + QLatin1String(name), "new"));
        QVERIFY(write_file(at("dest/one.png"), "old") && write_file(at("dest/two.png"), "old"));
        QStringList asked;
        const FileOpsPlan plan =
            plan_file_ops({at("src/one.png"), at("src/free.png"), at("src/two.png")}, at("dest"), false,
                          [&](const CollisionQuestion &q) { return asked.append(q.name), answer; });
        QCOMPARE(asked.size(), questions);
        QCOMPARE(asked.first(), QStringLiteral("one.png"));
        QCOMPARE(dests(plan), planned);
        // an "all" answer lasts for one drop only
        asked.clear();
        // Planning changed nothing in dest, so the same two collisions come up again. A remembered
        // "all" answer would bring the count down to 0.
        plan_file_ops({at("src/one.png"), at("src/two.png")}, at("dest"), true,
                      [&](const CollisionQuestion &q) { return asked.append(q.name), answer; });
        QCOMPARE(asked.size(), questions);
    }

    void same_name_twice_in_one_drop_is_asked()
    {
        QVERIFY(write_file(at("s1/x/a.png"), "1") && write_file(at("s2/x"), "2"));
        QVERIFY(QDir().mkpath(at("dest")));
        QList<CollisionQuestion> asked;
        // Makes a callback that records the question and gives a fixed answer. asked is captured
        // by reference and goes on growing over both plans; answer is copied, as the parameter is
        // gone once this outer lambda returns.
        const auto answer_with = [&](CollisionAnswer answer) {
            return [&asked, answer](const CollisionQuestion &q) { return asked.append(q), answer; };
        };
        // dest is empty on disk, so the collision is between the two sources: s1/x takes the name
        // first, and s2/x is then checked against the operation already planned.
        FileOpsPlan plan =
            plan_file_ops({at("s1/x"), at("s2/x")}, at("dest"), true, answer_with(CollisionAnswer::skip));
        QCOMPARE(dests(plan), QStringList{"x"});
        QCOMPARE(plan.ops.first().src, at("s1/x"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().name, QStringLiteral("x"));
        QVERIFY(asked.first().replaces_folder);  // the first x is a folder

        plan = plan_file_ops({at("s2/x"), at("s1/x")}, at("dest"), false, answer_with(CollisionAnswer::overwrite));
        // The order is now reversed: the file s2/x takes the name and the folder s1/x overwrites
        // it. Both operations stay in the plan, and only the second carries the overwrite mark.
        QCOMPARE(dests(plan), (QStringList{"x", "x!"}));
        QVERIFY(!asked.last().replaces_folder);
        QCOMPARE(plan.ops.last().action, QStringLiteral("copytree"));
    }

    void question_says_when_a_folder_is_replaced_data()
    {
        QTest::addColumn<QString>("in_the_way");
        QTest::addColumn<bool>("replaces_folder");
        QTest::newRow("folder") << "dest/item/keep.png" << true;
        QTest::newRow("file") << "dest/item" << false;
    }
    void question_says_when_a_folder_is_replaced()
    {
        QFETCH(QString, in_the_way);
        QFETCH(bool, replaces_folder);
        QVERIFY(write_file(at(in_the_way), "old") && write_file(at("src/item"), "new"));
        // Stays empty when the callback is not called, so the comparison below fails for a missing
        // question as well as for a wrong flag.
        std::optional<bool> told;
        plan_file_ops({at("src/item")}, at("dest"), false, [&](const CollisionQuestion &q) {
            told = q.replaces_folder;
            return CollisionAnswer::skip;
        });
        QCOMPARE(told, std::optional<bool>(replaces_folder));
    }

    void records_name_action_and_resolved_source()
    {
        QVERIFY(write_file(at("real/book/p1.png"), "p") && write_file(at("real/page.png"), "q"));
        QVERIFY(QFile::link(at("real"), at("via")));
        QVERIFY(QDir().mkpath(at("dest")));
        // The trailing and doubled slashes are there on purpose: src must come out cleaned but
        // still lead through the link, as via/book, while src_real names the link's target,
        // real/book.
        const QStringList paths{at("via/book/"), at("via//page.png")};
        FileOpsPlan plan = plan_file_ops(paths, at("dest/"), false, nullptr);
        QCOMPARE(plan.ops.size(), 2);
        QCOMPARE(plan.ops[0].src, at("via/book"));
        QCOMPARE(plan.ops[0].dest, at("dest/book"));
        // A copy picks its action by kind, copytree for a folder and copy2 for a single file; a
        // move uses "move" for both.
        QCOMPARE(plan.ops[0].action, QStringLiteral("copytree"));
        QCOMPARE(plan.ops[0].src_real, at("real/book"));
        QCOMPARE(plan.ops[1].action, QStringLiteral("copy2"));
        QVERIFY(plan.ops[1].pre_remove.isEmpty());
        plan = plan_file_ops(paths, at("dest"), true, nullptr);
        QCOMPARE(plan.ops[0].action, QStringLiteral("move"));
        QCOMPARE(plan.ops[1].action, QStringLiteral("move"));
    }
};

QTEST_GUILESS_MAIN(TestFileOpsPlan)
#include "tst_file_ops_plan.moc"
