/*
 * Checks the read of a single page from a ZIP book at the position where it will open. A
 * data-driven test writes a small archive per row, asks for the page at that position and compares
 * the member picked, or none, with the row. When a page does come back, its bytes, path and
 * identity are checked too. A second test covers a file that is no archive and a path that does
 * not exist.
 */
#include "core/file_kinds.h"
#include "book_fixtures.h"
#include "containers/opening_page.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace book_fixtures;
using namespace Qt::StringLiterals;

class TestOpeningPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void page_at_the_opening_position_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("expected");  // member name, empty: nothing read early
        const QByteArray pic = png();
        // The names sort by number, so 2 comes before 10 and position 0 is 2.png although 10.jpg
        // is stored first. The __MACOSX entry is not taken as a page.
        QTest::newRow("natural order, not stored order")
            << Entries{{u"10.jpg"_s, pic}, {u"2.png"_s, pic}, {u"__MACOSX/._1.png"_s, pic}} << 0 << u"2.png"_s;
        QTest::newRow("remembered position") << Entries{{u"10.jpg"_s, pic}, {u"2.png"_s, pic}} << 1 << u"10.jpg"_s;
        QTest::newRow("past the end") << Entries{{u"1.png"_s, pic}} << 1 << QString();
        // Opening expands an inner archive at or before the position, which moves the pages.
        QTest::newRow("inner archive first") << Entries{{u"0.cbz"_s, pic}, {u"1.png"_s, pic}} << 1 << QString();
        QTest::newRow("inner archive after") << Entries{{u"1.png"_s, pic}, {u"2.cbz"_s, pic}} << 0 << u"1.png"_s;
        QTest::newRow("text page") << Entries{{u"1.txt"_s, "text"_ba}} << 0 << QString();
        QTest::newRow("video page") << Entries{{u"1.mp4"_s, "mp4"_ba}} << 0 << QString();
        // The member is 5000 bytes and the test passes a cap of 4096, so no page comes back.
        QTest::newRow("member over the cap") << Entries{{u"1.png"_s, QByteArray(5000, 'x')}} << 0 << QString();
    }
    void page_at_the_opening_position()
    {
        QFETCH(Entries, entries);
        QFETCH(int, position);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"book.cbz"_s);
        QVERIFY(write_zip(path, entries));
        const auto opening = read_opening_zip_page(path, viewable_extensions(), position, 4096);
        // No result is compared as an empty name, so rows that expect nothing go through the same
        // check as the others.
        QCOMPARE(opening ? opening->node.internal_name() : QString(), expected);
        if (!opening)
            return;
        QCOMPARE(opening->bytes, png());
        QCOMPARE(opening->node.file_path, path);
        QVERIFY(is_same_page(opening->node, opening->node));
        PageNode other = opening->node;
        other.internal_path = u"other.png"_s;
        QVERIFY(!is_same_page(opening->node, other));
    }

    void other_books_are_not_read_early()
    {
        QTemporaryDir dir;
        const QString fake = dir.filePath(u"fake.cbz"_s);
        QFile file(fake);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an archive at all");
        file.close();
        QVERIFY(!read_opening_zip_page(fake, viewable_extensions(), 0, 4096));
        QVERIFY(!read_opening_zip_page(dir.filePath(u"missing.cbz"_s), viewable_extensions(), 0, 4096));
    }
};

QTEST_GUILESS_MAIN(TestOpeningPage)
#include "tst_opening_page.moc"
