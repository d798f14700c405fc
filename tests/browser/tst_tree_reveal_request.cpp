/*
 * Checks the bookkeeping for showing a path in a folder tree whose folders are read step by step.
 * A request holds one path in normal form; each folder reported as loaded either lies on the way
 * to it or not, and may be the one that completes it. Separately, note_loaded() remembers folders
 * already read, so that a request can count as settled at once. Comparison goes by whole path
 * components and by case.
 */
#include "browser/tree_reveal_request.h"

#include <QDir>
#include <QtTest>

class TestTreeRevealRequest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normal_form_data();
    void normal_form();
    void loads_on_the_way_data();
    void loads_on_the_way();
    void latest_request_wins();
    void settled_when_holding_folder_was_read();
};

void TestTreeRevealRequest::normal_form_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");  // "@" stands for the working folder

    QTest::newRow("absolute") << "/a/b"
                              << "/a/b";
    QTest::newRow("trailing separator") << "/a/b/"
                                        << "/a/b";
    QTest::newRow("repeated separators") << "//a///b"
                                         << "/a/b";
    // "." drops out and "x" is cancelled by "..", which leaves /a/b.
    QTest::newRow("dot and dot-dot") << "/a/./x/../b"
                                     << "/a/b";
    QTest::newRow("case kept") << "/A/b"
                               << "/A/b";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("relative") << "sub/dir"
                              << "@/sub/dir";
}

void TestTreeRevealRequest::normal_form()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    // The working folder is known only at run time, so the table uses a placeholder that is filled
    // in here.
    expected.replace(QLatin1Char('@'), QDir::currentPath());
    QCOMPARE(TreeRevealRequest::normal_form(path), expected);
}

void TestTreeRevealRequest::loads_on_the_way_data()
{
    QTest::addColumn<QString>("pending");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<bool>("concerns");
    QTest::addColumn<bool>("completes");

    // Reading the root concerns the request, but the next folder down is still to come, so it does
    // not complete it.
    QTest::newRow("root is on every way") << "/a/Comics/vol1"
                                          << "/" << true << false;
    QTest::newRow("ancestor") << "/a/Comics/vol1"
                              << "/a" << true << false;
    QTest::newRow("holding folder") << "/a/Comics/vol1"
                                    << "/a/Comics" << true << true;
    QTest::newRow("the folder itself") << "/a/Comics"
                                       << "/a/Comics" << true << true;
    // The loaded path is normalised as well: "/a/" counts as "/a", the folder that holds
    // /a/Comics.
    QTest::newRow("loaded with a trailing slash") << "/a/Comics"
                                                  << "/a/" << true << true;
    // A plain text prefix test would accept /a/Comics for /a/Comics2; the match must end at a
    // separator.
    QTest::newRow("sibling sharing a text prefix") << "/a/Comics2"
                                                   << "/a/Comics" << false << false;
    QTest::newRow("sibling with a longer name") << "/a/Comics"
                                                << "/a/Comics2" << false << false;
    QTest::newRow("below the path") << "/a"
                                    << "/a/b" << false << false;
    QTest::newRow("other case") << "/a/Comics"
                                << "/a/comics" << false << false;
    QTest::newRow("file completes with its folder") << "/a/books/one.cbz"
                                                    << "/a/books" << true << true;
    // The root is its own separator, so /media has "/" as its holding folder, a case that cutting
    // at the last slash can easily miss.
    QTest::newRow("top-level folder and the root") << "/media"
                                                   << "/" << true << true;
}

void TestTreeRevealRequest::loads_on_the_way()
{
    QFETCH(QString, pending);
    QFETCH(QString, loaded);
    QFETCH(bool, concerns);
    QFETCH(bool, completes);
    TreeRevealRequest request;
    request.request(pending);
    QVERIFY(request.is_pending());
    QCOMPARE(request.concerns(loaded), concerns);
    QCOMPARE(request.completed_by(loaded), completes);
    request.clear();
    // Without a pending path no load may match, not even one that did a moment before.
    QVERIFY(!request.concerns(loaded));
    QVERIFY(!request.completed_by(loaded));
}

void TestTreeRevealRequest::latest_request_wins()
{
    TreeRevealRequest request;
    request.request("/x/first");
    request.request("/y/second/");
    QCOMPARE(request.path(), QStringLiteral("/y/second"));
    // The second request replaces the first altogether, so "/x" is no longer on any way.
    QVERIFY(!request.concerns("/x"));
    QVERIFY(request.concerns("/y"));
    // An empty path withdraws the request instead of standing for the working folder.
    request.request(QString());
    QVERIFY(!request.is_pending());
}

void TestTreeRevealRequest::settled_when_holding_folder_was_read()
{
    TreeRevealRequest request;
    request.note_loaded("/");
    request.note_loaded("/a/");
    request.request("/a/b/c");
    // "/" and "/a" were read, but /a/b, which holds the path, was not; ancestors further up are
    // not enough.
    QVERIFY(!request.is_settled());
    request.note_loaded("/a/b");
    QVERIFY(request.is_settled());
    // The folders noted before stay known when the request changes, so this one is settled without
    // a new load.
    request.request("/a/Comics2");
    QVERIFY(request.is_settled());  // "/a" holds it and was read
    request.request("/ab/x");
    QVERIFY(!request.is_settled());  // "/a" is not "/ab"
    request.clear();
    QVERIFY(!request.is_settled());
}

QTEST_GUILESS_MAIN(TestTreeRevealRequest)
#include "tst_tree_reveal_request.moc"
