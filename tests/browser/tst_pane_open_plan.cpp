/*
 * Checks what a click in a browser pane leads to, depending on the pane and the path clicked. The
 * table in plan_data() pairs both with four expected flags written as one text. plan() runs once
 * per row: it builds the same small folder anew, asks PaneOpenPlan::for_click() and writes the
 * answer in the same notation. The rows turn on the kind of entry and on whether it exists, so
 * their names must match the files plan() creates.
 */
#include "browser/pane_open_plan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// QtTest carries column values in a QVariant, so the enum has to be a metatype before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(BrowserPane)

class TestPaneOpenPlan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_data();
    void plan();
};

void TestPaneOpenPlan::plan_data()
{
    QTest::addColumn<BrowserPane>("pane");
    QTest::addColumn<QString>("entry");  // inside the test folder; "" is the empty path
    QTest::addColumn<QString>("expected");  // reveal, list, load, is_direct_image as "R L O D" or "-"

    const BrowserPane mid = BrowserPane::middle_list;
    const BrowserPane tree = BrowserPane::folder_tree;
    const BrowserPane qa = BrowserPane::quick_access;
    QTest::newRow("middle: folder") << mid << "books"
                                    << "R L O -";
    QTest::newRow("middle: link to a folder") << mid << "books-link"
                                              << "R L O -";
    QTest::newRow("middle: image") << mid << "books/cover.JPG"
                                   << "- - O D";
    QTest::newRow("middle: video") << mid << "books/clip.webm"
                                   << "- - O D";
    QTest::newRow("middle: text") << mid << "books/notes.md"
                                  << "- - O D";
    QTest::newRow("middle: upper-case container") << mid << "books/BOOK.CBZ"
                                                  << "- - O -";
    QTest::newRow("middle: pdf") << mid << "books/doc.pdf"
                                 << "- - O -";
    QTest::newRow("middle: epub") << mid << "books/novel.epub"
                                  << "- - O -";
    QTest::newRow("middle: other file") << mid << "books/data.dat"
                                        << "- - - -";
    // gone.cbz is not among the files plan() creates: an archive's name alone gives no action once
    // the file is missing.
    QTest::newRow("middle: deleted") << mid << "books/gone.cbz"
                                     << "- - - -";
    QTest::newRow("middle: empty path") << mid << ""
                                        << "- - - -";
    QTest::newRow("tree: folder") << tree << "books"
                                  << "- L O -";
    QTest::newRow("tree: removed folder") << tree << "gone"
                                          << "- - - -";
    QTest::newRow("tree: a file") << tree << "books/BOOK.CBZ"
                                  << "- - - -";
    QTest::newRow("quick: folder") << qa << "books"
                                   << "R L O -";
    QTest::newRow("quick: archive") << qa << "books/BOOK.CBZ"
                                    << "R L O -";
    // The same image gave "- - O D" in the middle list; here the row also expects the reveal and
    // the listing.
    QTest::newRow("quick: image opens as one file") << qa << "books/cover.JPG"
                                                    << "R L O D";
    QTest::newRow("quick: text opens as one file") << qa << "books/notes.md"
                                                   << "R L O D";
    QTest::newRow("quick: other file") << qa << "books/data.dat"
                                       << "R L O -";
    QTest::newRow("quick: removed") << qa << "gone"
                                    << "- - - -";
}

void TestPaneOpenPlan::plan()
{
    QFETCH(BrowserPane, pane);
    QFETCH(QString, entry);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("books");
    for (const char *name : {"cover.JPG", "clip.webm", "notes.md", "BOOK.CBZ", "doc.pdf", "novel.epub", "data.dat"}) {
        QFile file(dir.path() + "/books/" + name);
        // Nothing is written, so the expected plans rest on names and existence, not on contents.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(dir.path() + "/books", dir.path() + "/books-link"));

    // An empty entry has to stay an empty path. Joined to the folder it would name the temporary
    // folder itself, which exists, and the row would no longer test an empty path.
    const PaneOpenPlan plan = PaneOpenPlan::for_click(pane, entry.isEmpty() ? QString() : dir.path() + "/" + entry);
    const QString got = QStringList{plan.reveal ? "R" : "-", plan.list ? "L" : "-", plan.load ? "O" : "-",
                                    plan.is_direct_image ? "D" : "-"}
                            .join(' ');
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestPaneOpenPlan)
#include "tst_pane_open_plan.moc"
