/*
 * Checks the names given to saved screenshots, the choice of a path that is still free and the
 * making of the target folder. The book name comes from the path of what is open and becomes the
 * middle part of the file name, between the kind of shot and the page number. The table-driven
 * slots run once for each row of the _data() slot of the same name. Those that need real files
 * work in a temporary folder of their own, so no row sees what another left behind.
 */
#include "capture/screenshot_naming.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestScreenshotNaming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void book_names_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("name");
        QTest::newRow("archive") << u"/Comics/Hero Vol.3.cbz"_s << u"Hero Vol.3"_s;
        // The cut goes by the text after the last dot, so a folder loses its ".2" just as an
        // archive loses ".cbz".
        QTest::newRow("folder with a dot") << u"/Comics/Vol.2"_s << u"Vol"_s;
        QTest::newRow("single file") << u"/pics/a.png"_s << u"a"_s;
        QTest::newRow("leading dot") << u"/x/.hidden"_s << u".hidden"_s;
        QTest::newRow("leading dots and an extension") << u"/x/..a.b"_s << u"..a"_s;
        QTest::newRow("trailing separator") << u"/Comics/Book/"_s << u"Book"_s;
        QTest::newRow("nothing open") << QString() << u"canvas"_s;
    }
    void book_names()
    {
        QFETCH(QString, target);
        QFETCH(QString, name);
        QCOMPARE(screenshot_book_name(target), name);
    }

    void file_name()
    {
        const QDateTime when(QDate(2025, 3, 14), QTime(15, 30, 5, 123));
        // The page index counts from zero, so 11 is written as page12. The time ends in
        // milliseconds (15:30:05.123 gives 153005123), and the format is lower-cased for the
        // extension.
        QCOMPARE(screenshot_file_name(u"full"_s, u"/Comics/Hero Vol.3.cbz"_s, 11, when, u"PNG"_s),
                 u"full_Hero Vol.3_page12_20250314_153005123.png"_s);
        QCOMPARE(screenshot_file_name(u"crop"_s, QString(), 0, when, u"JPG"_s),
                 u"crop_canvas_page1_20250314_153005123.jpg"_s);
        // The extension stays jpg, but the writer is asked for JPEG; other names, such as WEBP,
        // pass through.
        QCOMPARE(screenshot_writer_format(u"JPG"_s), u"JPEG"_s);
        QCOMPARE(screenshot_writer_format(u"WEBP"_s), u"WEBP"_s);
    }

    void unused_paths_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("free") << QStringList() << u"full_a_page1_1.png"_s << u"full_a_page1_1.png"_s;
        // The number goes before the extension and starts at 2, the taken name counting as the
        // first.
        QTest::newRow("taken") << QStringList{u"full_a_page1_1.png"_s} << u"full_a_page1_1.png"_s
                               << u"full_a_page1_1_2.png"_s;
        QTest::newRow("taken twice") << QStringList{u"c_1.jpg"_s, u"c_1_2.jpg"_s} << u"c_1.jpg"_s << u"c_1_3.jpg"_s;
        QTest::newRow("a folder in the way") << QStringList{u"dir.png/"_s} << u"dir.png"_s << u"dir_2.png"_s;
    }
    void unused_paths()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        QFETCH(QString, chosen);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const QString &entry : existing) {
            // A trailing slash in the table marks a folder to make; the slash is chopped off for
            // mkdir.
            if (entry.endsWith(u'/')) {
                QVERIFY(QDir(dir.path()).mkdir(entry.chopped(1)));
                continue;
            }
            QFile file(dir.filePath(entry));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(unused_screenshot_path(dir.path(), name), dir.filePath(chosen));
    }

    void folder_is_made_with_its_parents()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString deep = dir.filePath(u"a/b/c"_s);
        QVERIFY(ensure_screenshot_folder(deep));
        QVERIFY(QFileInfo(deep).isDir());
        // A folder that already exists counts as success, so the call can be repeated.
        QVERIFY(ensure_screenshot_folder(deep));
        QVERIFY(!ensure_screenshot_folder(QString()));
        QFile file(dir.filePath(u"plain"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Something exists there, so nothing is made (and the caller cannot write into it).
        QVERIFY(ensure_screenshot_folder(file.fileName()));
        QVERIFY(QFileInfo(file.fileName()).isFile());
    }
};

QTEST_GUILESS_MAIN(TestScreenshotNaming)
#include "tst_screenshot_naming.moc"
