/*
 * Reads temporary folders through FolderListing and checks which entries become rows, how a row
 * looks, which parent folder is given and how entries are sorted. read returns an optional that is
 * empty for a missing folder; sort then reorders the entries of the listing in place. Each test
 * makes its own QTemporaryDir, so no files pass from one to the next. The system lists a folder in
 * no fixed order, so tests with several entries compare sorted names, maps or the groups
 * understood by compare_order.
 */
#include "browser/folder_listing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>
#include <utime.h>

namespace {

// Also for folders, which QFile cannot open.
void set_mtime(const QString &path, qint64 mtime_secs)
{
    const struct utimbuf times {
        mtime_secs, mtime_secs
    };
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

void make_file(const QString &path, qint64 size = 0, qint64 mtime_secs = 0)
{
    QDir().mkpath(QFileInfo(path).path());
    {
        // The inner scope closes the file before its time is set; data flushed afterwards would
        // change the time again.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
    }
    // Zero means that the file keeps the time at which it was written.
    if (mtime_secs)
        set_mtime(path, mtime_secs);
}

QStringList names_of(const QList<ListingEntry> &entries)
{
    QStringList names;
    for (const ListingEntry &e : entries)
        names.append(e.name);
    return names;
}

// The expected order is written as groups of names separated by "|"; names inside one group,
// separated by ",", have equal keys and must keep the order in which the folder was listed.
void compare_order(const QStringList &sorted, const QStringList &listed, const QString &expected)
{
    // Index in sorted where the next group starts. For
    // "Sub,clip.mp4|page10.jpg,Apple.txt|page2.jpg|book.cbz" it goes through 0, 2, 4 and 5 and
    // ends at 6, the number of entries.
    qsizetype at = 0;
    for (const QString &group : expected.split(QLatin1Char('|'))) {
        QStringList tied = group.split(QLatin1Char(','));
        // The order written inside a group does not matter: it is replaced by the order in listed,
        // which is what a stable sort keeps.
        std::sort(tied.begin(), tied.end(),
                  [&](const QString &a, const QString &b) { return listed.indexOf(a) < listed.indexOf(b); });
        QCOMPARE(sorted.mid(at, tied.size()), tied);
        at += tied.size();
    }
    QCOMPARE(at, sorted.size());
}

}  // namespace

class TestFolderListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rows_of_each_kind();
    void dangling_links_leave_the_rest_listed();
    void parent_row_data();
    void parent_row();
    void sort_orders_data();
    void sort_orders();
    void natural_name_order();
    void unreadable_or_missing_folder();
};

void TestFolderListing::rows_of_each_kind()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // Eight of these get a row. The system files, the .tif, the .tar.gz and the name without a
    // suffix get none, and neither does the folder .config. Suffixes match whatever their case, as
    // cover.JPG and Book.CBZ show.
    for (const char *name :
         {".DS_Store", "._cover.jpg", "Thumbs.db", "THUMBS.DB", "cover.JPG", "notes.TXT", "read.md", "book.epub",
          "Book.CBZ", "doc.pdf", "scan.tif", "archive.tar.gz", "readme", "clip.MKV", "photo.avif"})
        make_file(root + "/" + name);
    QDir(root).mkpath(".config");
    // A folder named like an archive must still be shown as a folder, so being a folder counts
    // before the suffix.
    QDir(root).mkpath("set.zip");
    QDir(root).mkpath("Sub");
    QVERIFY(QFile::link(root + "/Sub", root + "/linked"));

    const std::optional<FolderListing> listing = FolderListing::read(root);
    QVERIFY(listing);
    QCOMPARE(listing->folder(), root);
    QMap<QString, QString> rows;
    for (const ListingEntry &e : listing->entries()) {
        QCOMPARE(e.path, root + "/" + e.name);
        rows.insert(e.name, FolderListing::row_text(e));
    }
    const QMap<QString, QString> expected{
        {"cover.JPG", "🖼️ cover.JPG"},
        {"photo.avif", "🖼️ photo.avif"},
        {"notes.TXT", "📄 notes.TXT"},
        {"read.md", "📄 read.md"},
        {"book.epub", "📦 book.epub"},
        {"Book.CBZ", "📦 Book.CBZ"},
        {"doc.pdf", "📦 doc.pdf"},
        {"clip.MKV", "🎬 clip.MKV"},
        {"set.zip", "📁 set.zip"},
        {"Sub", "📁 Sub"},
        {"linked", "📁 linked"},
    };
    // Comparing whole maps also catches a missing or an extra row. In the symbol check that
    // follows, left(4) counts UTF-16 units: two for U+1F5BC, one for the variation selector and
    // one for the space, which together are 3 code points.
    QCOMPARE(rows, expected);
    // The symbols are single code points (the image one with its variation selector) and a space.
    QCOMPARE(rows.value("cover.JPG").left(4), QString::fromUcs4(U"\U0001F5BC\uFE0F ", 3));
    QCOMPARE(FolderListing::parent_row_text(), QString::fromUcs4(U"\U0001F4C1 .. (親フォルダへ)"));
    QVERIFY(FolderListing::is_parent_row_text(FolderListing::parent_row_text()));
    QVERIFY(!FolderListing::is_parent_row_text(rows.value("Sub")));
}

void TestFolderListing::dangling_links_leave_the_rest_listed()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    make_file(root + "/page1.png", 3);
    QVERIFY(QFile::link(root + "/missing-target.jpg", root + "/x.jpg"));
    QVERIFY(QFile::link(root + "/missing-target.dat", root + "/x.dat"));
    QVERIFY(QFile::link(root + "/loop.cbz", root + "/loop.cbz"));  // a link to itself
    QVERIFY(QFile::link(root + "/cycle-b", root + "/cycle-a"));
    QVERIFY(QFile::link(root + "/cycle-a", root + "/cycle-b"));
    make_file(root + "/target.png", 7);
    QVERIFY(QFile::link(root + "/target.png", root + "/alias.png"));

    const std::optional<FolderListing> listing = FolderListing::read(root);
    QVERIFY(listing);
    QStringList names = names_of(listing->entries());
    names.sort();
    QCOMPARE(names, QStringList({"alias.png", "page1.png", "target.png"}));
    // A link's status is its target's.
    for (const ListingEntry &e : listing->entries()) {
        // 7 is the size of target.png; a symbolic link's own size would be the length of the path
        // it holds.
        if (e.name == QLatin1String("alias.png"))
            QCOMPARE(e.size, 7);
    }
}

void TestFolderListing::parent_row_data()
{
    QTest::addColumn<QString>("path");  // "@" stands for the test folder
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("parent");  // empty: no parent row

    QTest::newRow("root has none") << "/"
                                   << "/"
                                   << "";
    QTest::newRow("top-level folder") << "/tmp"
                                      << "/tmp"
                                      << "/";
    QTest::newRow("folder") << "@/ann"
                            << "@/ann"
                            << "@";
    QTest::newRow("trailing slash") << "@/ann/"
                                    << "@/ann"
                                    << "@";
    QTest::newRow("doubled slashes") << "@//ann//"
                                     << "@/ann"
                                     << "@";
    QTest::newRow("file lists its folder") << "@/ann/cover.jpg"
                                           << "@/ann"
                                           << "@";
}

void TestFolderListing::parent_row()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, parent);
    QTemporaryDir dir;
    make_file(dir.path() + "/ann/cover.jpg");
    const auto fill = [&](QString s) { return s.replace(QLatin1Char('@'), dir.path()); };

    const std::optional<FolderListing> listing = FolderListing::read(fill(path));
    QVERIFY(listing);
    QCOMPARE(listing->folder(), fill(folder));
    QCOMPARE(listing->parent(), fill(parent));
    // What "/" and "/tmp" contain depends on the machine, so the entries are checked only for the
    // test's own folder.
    if (path.startsWith(QLatin1Char('@')))
        QCOMPARE(names_of(listing->entries()), QStringList{"cover.jpg"});
}

void TestFolderListing::sort_orders_data()
{
    QTest::addColumn<int>("axis");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("expected");

    // Names compare without regard to case and with digits taken as numbers: page2 comes before
    // page10, and Sub comes last although a capital S has a lower code than the small letters.
    QTest::newRow("name asc") << 0 << false << "Apple.txt|book.cbz|clip.mp4|page2.jpg|page10.jpg|Sub";
    QTest::newRow("name desc") << 0 << true << "Sub|page10.jpg|page2.jpg|clip.mp4|book.cbz|Apple.txt";
    QTest::newRow("no axis sorts by name") << -1 << false << "Apple.txt|book.cbz|clip.mp4|page2.jpg|page10.jpg|Sub";
    QTest::newRow("date asc") << 1 << false << "book.cbz|page2.jpg|page10.jpg|Sub,clip.mp4|Apple.txt";
    QTest::newRow("date desc") << 1 << true << "Apple.txt|Sub,clip.mp4|page10.jpg|page2.jpg|book.cbz";
    // Sub counts as size 0 and ties with the empty clip.mp4. In the descending rows the groups are
    // reversed, but not the names tied inside them.
    QTest::newRow("size asc") << 2 << false << "Sub,clip.mp4|page10.jpg,Apple.txt|page2.jpg|book.cbz";
    QTest::newRow("size desc") << 2 << true << "book.cbz|page2.jpg|page10.jpg,Apple.txt|Sub,clip.mp4";
    // Entries of one kind are ordered by name: the two images come as page2, page10, and the other
    // way round when descending.
    QTest::newRow("kind asc") << 3 << false << "Sub|book.cbz|clip.mp4|Apple.txt|page2.jpg|page10.jpg";
    QTest::newRow("kind desc") << 3 << true << "page10.jpg|page2.jpg|Apple.txt|clip.mp4|book.cbz|Sub";
}

void TestFolderListing::sort_orders()
{
    QFETCH(int, axis);
    QFETCH(bool, descending);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = dir.path();
    const qint64 t = 1700000000;
    make_file(root + "/page2.jpg", 20, t + 10);
    make_file(root + "/page10.jpg", 5, t + 20);
    make_file(root + "/Apple.txt", 5, t + 40);
    make_file(root + "/book.cbz", 100, t);
    make_file(root + "/clip.mp4", 0, t + 30);
    QDir(root).mkpath("Sub");
    set_mtime(root + "/Sub", t + 30);

    std::optional<FolderListing> listing = FolderListing::read(root);
    QVERIFY(listing);
    // Taken before sort, which reorders the listing itself; compare_order needs the order as it
    // was read.
    const QStringList listed = names_of(listing->entries());
    listing->sort(sort_axis_from_index(axis), descending);
    compare_order(names_of(listing->entries()), listed, expected);
}

void TestFolderListing::natural_name_order()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *name : {"a01.png", "a1.png", "apple.png", "Apple.png", "b.png"})
        make_file(root + "/" + name);
    for (bool descending : {false, true}) {
        std::optional<FolderListing> listing = FolderListing::read(root);
        QVERIFY(listing);
        const QStringList listed = names_of(listing->entries());
        listing->sort(SortAxis::name, descending);
        // a01 and a1 tie because leading zeros do not count, apple and Apple because case does
        // not. Ties keep the listing order in both directions, so the descending result is not
        // simply the ascending one read backwards.
        compare_order(names_of(listing->entries()), listed,
                      descending ? "b.png|apple.png,Apple.png|a01.png,a1.png"
                                 : "a01.png,a1.png|apple.png,Apple.png|b.png");
    }
}

void TestFolderListing::unreadable_or_missing_folder()
{
    QTemporaryDir dir;
    QVERIFY(!FolderListing::read(dir.path() + "/nothing-here"));
    QVERIFY(!FolderListing::read(QString()));

    const QString locked = dir.path() + "/locked";
    make_file(locked + "/cover.jpg");
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    const std::optional<FolderListing> listing = FolderListing::read(locked);
    // Restored before the checks, since a failed QVERIFY returns at once and would leave the
    // folder locked, so that QTemporaryDir could not remove its contents.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A folder that exists but cannot be read still gives a listing, with its parent but no
    // entries, unlike the missing folder above.
    QVERIFY(listing);
    QCOMPARE(listing->parent(), dir.path());
    if (::geteuid() != 0)  // the superuser reads every folder
        QVERIFY(listing->entries().isEmpty());
}

QTEST_GUILESS_MAIN(TestFolderListing)
#include "tst_folder_listing.moc"
