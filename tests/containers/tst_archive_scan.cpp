#include "containers/archive_load_worker.h"
#include "containers/folder_listing.h"
#include "core/app_constants.h"
#include "core/file_kinds.h"

#include "book_fixtures.h"
#include "pdf_fixtures.h"
#include "special_files.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

using namespace book_fixtures;

namespace {

// Holds what one run reported. A count of 1 means a single outcome, either finished or an error,
// and 0 means the run ended silently, as a stopped scan must. `finished` tells an empty book,
// which is a success with no pages, from a failure.
struct ScanOutcome {
    int signals_emitted = 0;
    bool finished = false;
    QString error;
    PageList pages;
};

// Connects first and runs afterwards, because a signal emitted before the connection would be
// lost. The lambdas have no context object, so they run directly in the emitting thread and no
// event loop is needed. They refer to the local `out` and stay connected after the return, so give
// each call its own worker and do not run that worker again.
ScanOutcome run_scan(ArchiveLoadWorker &worker)
{
    ScanOutcome out;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&out](const PageList &pages) {
        ++out.signals_emitted;
        out.finished = true;
        out.pages = pages;
    });
    QObject::connect(&worker, &ArchiveLoadWorker::error_occurred, [&out](const QString &message) {
        ++out.signals_emitted;
        out.error = message;
    });
    worker.run();
    return out;
}

// Covers the common case, with the built-in 7z reader switched on. Tests that need a stop, another
// lister or the PDF reader build their own worker and call run_scan() themselves.
ScanOutcome scan_path(const QString &path, int budget_mb = 1000)
{
    ArchiveLoadWorker worker(path, viewable_extensions(), budget_mb);
    worker.seven_zip_reader = true;
    return run_scan(worker);
}

QStringList names_of(const PageList &pages)
{
    QStringList names;
    for (const PageNode &p : pages)
        names << p.internal_name();
    return names;
}

// Counts the pages whose bytes were read ahead during the scan. A page without bytes adds 0, so a
// member that is itself empty would not be counted even if it had been read.
int cached_count(const PageList &pages)
{
    int n = 0;
    for (const PageNode &p : pages)
        n += p.cached_bytes.isEmpty() ? 0 : 1;
    return n;
}

bool write_pdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // A QPdfWriter starts out with its first page open, so a new page is begun only from the
        // second round on. Calling newPage() for i = 0 as well would give 13 pages for a request
        // of 12.
        if (i > 0)
            writer.newPage();
        painter.drawRect(10, 10, 100 + i, 100);
    }
    // Ending the painter completes the document, so this must happen before a caller opens the
    // file. Its result also reports whether painting ended properly.
    return painter.end();
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot named X_data
// first to supply the rows for X. A new test therefore needs only a declaration here, but a rows
// function must keep the exact name of its test plus "_data".
class TestArchiveScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void zip_order_and_filtering();
    void member_extension_rules_data();
    void member_extension_rules();
    void read_ahead_limits_data();
    void read_ahead_limits();
    void rar_read_ahead_limit_data();
    void rar_read_ahead_limit();
    void format_by_content_not_name();
    void seven_zip_pages_and_tool_fallback();
    void pdf_pages();
    void stop_before_and_during();
    void hidden_and_empty_books();
    void folder_listing();
    void special_files_are_never_pages();
    void book_routes_data();
    void book_routes();
    void unopenable_books_data();
    void unopenable_books();

private:
    // Shared by the slots and deleted with the test object. Files from earlier tests and rows are
    // still there when later ones run, so reusing a name can overwrite a book or make a file exist
    // that a test expects to be missing.
    QTemporaryDir dir;
};

// Stores 13 members in a jumbled order. Five must vanish: the two under the Mac folder in either
// letter case, the "._" file, Thumbs.db and the directory entry. The other eight must come back in
// reading order, with the nested archive kept as a placeholder.
void TestArchiveScan::zip_order_and_filtering()
{
    const QString path = dir.filePath(QStringLiteral("book.cbz"));
    QVERIFY(write_zip(path, {{QStringLiteral("__MACOSX/._001.jpg"), png()},
                             {QStringLiteral("__macosx/cover.jpg"), png()},
                             {QStringLiteral("._cover.jpg"), png()},
                             {QStringLiteral("Thumbs.db"), "x"},
                             {QStringLiteral("sub/"), {}},
                             {QStringLiteral("10.jpg"), png()},
                             {QStringLiteral("001.JPG"), png()},
                             {QStringLiteral("2.PnG"), png()},
                             {QStringLiteral("B.jpg"), png()},
                             {QStringLiteral("a.jpg"), png()},
                             {QStringLiteral("A.jpg"), png()},
                             {QStringLiteral("notes.txt"), "text"},
                             {QStringLiteral("extra/vol2.CBZ"), "inner"}}));
    const ScanOutcome out = scan_path(path);
    QVERIFY(out.finished);
    QCOMPARE(out.signals_emitted, 1);
    // Natural order of "book.cbz/<member>": digits by value, case ignored, equal keys stable.
    QCOMPARE(names_of(out.pages),
             (QStringList{"001.JPG", "2.PnG", "10.jpg", "a.jpg", "A.jpg", "B.jpg", "extra/vol2.CBZ", "notes.txt"}));
    const PageNode &page = out.pages[0];
    QCOMPARE(page.type, page_kind::root_zip);
    QCOMPARE(page.display_name, QStringLiteral("001.JPG"));
    QCOMPARE(page.file_path, path);
    QCOMPARE(page.hierarchy, QStringList{QStringLiteral("book.cbz")});
    // Index 6 is the inner archive. Its title joins the outer book's name and the member's last
    // path part, dropping "extra/", and its extension is stored in lower case. No bytes are read
    // for it, although the archive is far below the budget.
    const PageNode &placeholder = out.pages[6];
    QCOMPARE(placeholder.type, page_kind::root_rar_nested);
    QCOMPARE(placeholder.display_name, QStringLiteral("book.cbz / vol2.CBZ [Nested Archive]"));
    QCOMPARE(placeholder.sub_ext, QStringLiteral(".cbz"));
    QVERIFY(placeholder.is_unextracted);
    QVERIFY(placeholder.cached_bytes.isEmpty());
    QVERIFY(is_unpaginated_text(out.pages[7]));
}

// The extension is taken from the part after the last slash, from its last dot on, in lower case.
// A dot that begins that part or ends it gives no extension, so "dir/.jpg" and "page." both yield
// an empty string, and the dot in "v1.0/page" is never considered.
void TestArchiveScan::member_extension_rules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    QTest::newRow("plain") << "Ch1/01.JPG"
                           << ".jpg";
    QTest::newRow("dot only") << "dir/.jpg"
                              << "";
    QTest::newRow("trailing dot") << "page."
                                  << "";
    QTest::newRow("double") << "clip.mp4.jpg"
                            << ".jpg";
    QTest::newRow("no dot") << "README"
                            << "";
    QTest::newRow("dot in folder only") << "v1.0/page"
                                        << "";
}

void TestArchiveScan::member_extension_rules()
{
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(member_extension(name), ext);
}

void TestArchiveScan::read_ahead_limits_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("member_kb");
    QTest::addColumn<int>("budget_mb");
    QTest::addColumn<int>("cached");
    // Both limits are tested apart. With 40 pages of 1 KB the budget is never near, so the page
    // limit of 30 decides. With 600 KB members and 1 MB, the first leaves 424 KB, too little for
    // another.
    QTest::newRow("40 pages, ample budget: first 30") << 40 << 1 << 1000 << 30;
    // 600 KB members in a 1 MB budget: the second would pass the budget, so it is left for
    // when it is shown (as are the rest: none fits in what is left).
    QTest::newRow("budget skips members that do not fit") << 5 << 600 << 1 << 1;
}

void TestArchiveScan::read_ahead_limits()
{
    QFETCH(int, members);
    QFETCH(int, member_kb);
    QFETCH(int, budget_mb);
    QFETCH(int, cached);
    // The row's numbers go into the file name so that the rows do not write over each other in the
    // shared directory.
    const QString path = dir.filePath(QStringLiteral("ra_%1_%2.zip").arg(members).arg(member_kb));
    Entries entries;
    for (int i = members; i >= 1; --i)  // stored order is the reverse of the reading order
        entries.append({QStringLiteral("p%1.jpg").arg(i), QByteArray(member_kb * 1024, char('a' + i % 26))});
    // The nested archive is as large as a page and has to appear in the list, hence members + 1
    // below, but it must not be read ahead.
    entries.append({QStringLiteral("inner.zip"), QByteArray(member_kb * 1024, 'z')});
    QVERIFY(write_zip(path, entries));
    const ScanOutcome out = scan_path(path, budget_mb);
    QCOMPARE(out.pages.size(), members + 1);
    QCOMPARE(cached_count(out.pages), cached);
    // Counted in stored order: the highest-numbered pages were stored first.
    for (const PageNode &p : out.pages) {
        if (p.type == page_kind::root_rar_nested)
            QVERIFY(p.cached_bytes.isEmpty());
        else if (!p.cached_bytes.isEmpty())
            QVERIFY(p.internal_name().mid(1).chopped(4).toInt() > members - cached);
    }
}

// Either sign of a RAR is enough for the low limit of 2: the name, whatever the bytes, or the
// bytes under another name. The first row has no bytes, so no file is created and the name alone
// must decide. A file called just ".rar" has no extension and falls back to 30.
void TestArchiveScan::rar_read_ahead_limit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("limit");
    QTest::newRow(".cbr by name, missing file") << "missing.cbr" << QByteArray() << 2;
    QTest::newRow(".RAR by name") << "X.RAR" << QByteArray("PK\x03\x04") << 2;
    QTest::newRow("RAR bytes under .zip") << "rar.zip" << QByteArray("Rar!\x1a\x07\x00") << 2;
    QTest::newRow("zip") << "plain.zip" << QByteArray("PK\x03\x04") << 30;
    QTest::newRow("dot file named .rar has no extension") << ".rar" << QByteArray("PK") << 30;
}

void TestArchiveScan::rar_read_ahead_limit()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, head);
    QFETCH(int, limit);
    const QString path = dir.filePath(name);
    // The inner scope closes the file, and so flushes it, before the worker's constructor looks at
    // its first bytes.
    if (!head.isEmpty()) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
    }
    // The worker is never run, as both limits are already settled by its constructor.
    const ArchiveLoadWorker worker(path, viewable_extensions(), 4000);
    QCOMPARE(worker.pre_extract_page_limit, limit);
    // 4000 MB is 4000 * 1024 * 1024 = 4194304000 bytes, which is more than a signed 32-bit integer
    // can hold (2147483647). The check fails if the multiplication is done in int.
    QCOMPARE(worker.solid_mem_limit_bytes, qint64(4194304000));
}

// Two decisions are kept apart here: the content picks the reader and the page type, while the
// read-ahead limit also listens to the name.
void TestArchiveScan::format_by_content_not_name()
{
    // A RAR archive under a ".cbz" name is catalogued as RAR, with the RAR read-ahead limit.
    const QString rar_as_cbz = dir.filePath(QStringLiteral("really_rar.cbz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("rar5_multiple_files.rar")), rar_as_cbz));
    ArchiveLoadWorker rar_worker(
        rar_as_cbz, {QStringLiteral(".txt"), QStringLiteral(".jpg"), QStringLiteral(".png"), QStringLiteral(".bin")},
        1000);
    QCOMPARE(rar_worker.pre_extract_page_limit, 2);
    const ScanOutcome rar = run_scan(rar_worker);
    QVERIFY(rar.finished);
    for (const PageNode &p : rar.pages)
        QCOMPARE(p.type, page_kind::root_rar);
    QVERIFY(cached_count(rar.pages) <= 2);

    // A ZIP under a ".cbr" name is a ZIP, read ahead with the limit its name gives.
    const QString zip_as_cbr = dir.filePath(QStringLiteral("really_zip.cbr"));
    Entries entries;
    for (int i = 0; i < 5; ++i)
        entries.append({QStringLiteral("%1.png").arg(i), png()});
    QVERIFY(write_zip(zip_as_cbr, entries));
    const ScanOutcome zip = scan_path(zip_as_cbr);
    QCOMPARE(zip.pages.size(), 5);
    QCOMPARE(zip.pages[0].type, page_kind::root_zip);
    // Five pages of type root_zip are listed, yet just two carry bytes: the ".cbr" name gives the
    // RAR limit even though the ZIP reader does the work.
    QCOMPARE(cached_count(zip.pages), 2);

    // An ".epub" is a ZIP inside, but yields no pages; so does a file of no known format.
    const QString epub = dir.filePath(QStringLiteral("book.epub"));
    QVERIFY(write_zip(epub, entries));
    const ScanOutcome e = scan_path(epub);
    QVERIFY(e.finished);
    QVERIFY(e.pages.isEmpty());
    const QString junk = dir.filePath(QStringLiteral("junk.cbz"));
    QVERIFY(write_file(junk, "not an archive at all"));
    QVERIFY(scan_path(junk).pages.isEmpty());
}

// Walks through the ways a 7z can be listed: by the built-in reader, by the external tool, and by
// neither. The last case shows that the tool also serves a ZIP whose own reader fails.
void TestArchiveScan::seven_zip_pages_and_tool_fallback()
{
    const QString path = dir.filePath(QStringLiteral("book.cb7"));
    QVERIFY(write_7z(path, {{QStringLiteral("b/10.png"), png()},
                            {QStringLiteral("b/9.png"), png()},
                            {QStringLiteral("._9.png"), png()},
                            {QStringLiteral("inner.zip"), "x"}}));
    const ScanOutcome out = scan_path(path);
    QCOMPARE(names_of(out.pages), (QStringList{"b/9.png", "b/10.png", "inner.zip"}));
    QCOMPARE(out.pages[0].type, page_kind::root_7z);
    // Two of the three entries have bytes, the two images; "inner.zip" is a placeholder and is not
    // read.
    QCOMPARE(cached_count(out.pages), 2);
    QCOMPARE(out.pages[0].cached_bytes, png());

    // Without the 7z reader the tool lists the members; nothing of its listing is read ahead.
    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    worker.seven_zip_reader = false;
    QStringList asked;
    // Stands in for the external program, so the test does not depend on one being installed. It
    // returns the names unsorted and with a backslash to show that sorting and splitting are done
    // by the worker, not the lister.
    worker.tool_lister = [&asked](const QString &p, const QSet<QString> &) {
        asked << p;
        return QStringList{QStringLiteral("b/10.png"), QStringLiteral("b/9.png"), QStringLiteral("c\\1.png")};
    };
    const ScanOutcome tool = run_scan(worker);
    // Comparing the whole list proves that the tool was asked exactly once and with the path of
    // the archive itself.
    QCOMPARE(asked, QStringList{path});
    QCOMPARE(names_of(tool.pages), (QStringList{"b/9.png", "b/10.png", "c\\1.png"}));
    QCOMPARE(tool.pages[0].type, page_kind::cli_7z);
    QCOMPARE(tool.pages[0].display_name, QStringLiteral("9.png"));
    // The member keeps its name as the tool listed it; the name shown is its last part.
    QCOMPARE(tool.pages[2].display_name, QStringLiteral("1.png"));
    QCOMPARE(cached_count(tool.pages), 0);

    // No reader and no tool: the archive cannot be read, and the scan says so.
    ArchiveLoadWorker bare(path, viewable_extensions(), 1000);
    bare.seven_zip_reader = false;
    // Takes the tool away as well, so the scan has to end in an error instead of an empty book.
    bare.tool_lister = nullptr;
    const ScanOutcome none = run_scan(bare);
    QVERIFY(!none.finished);
    QCOMPARE(none.error, QStringLiteral("book.cb7: the 7z archive cannot be read"));

    // A damaged ZIP that its reader cannot list goes to the tool as the last resort.
    const QString damaged = dir.filePath(QStringLiteral("damaged.zip"));
    // The ZIP signature makes the file count as a ZIP, and the filler after it gives the reader
    // nothing to list. Without the signature the file would not reach the ZIP reader on its
    // content.
    QVERIFY(write_file(damaged, QByteArray("PK\x03\x04") + QByteArray(200, '\x01')));
    ArchiveLoadWorker last(damaged, viewable_extensions(), 1000);
    last.tool_lister = [](const QString &, const QSet<QString> &) { return QStringList{QStringLiteral("x.jpg")}; };
    QCOMPARE(names_of(run_scan(last).pages), QStringList{QStringLiteral("x.jpg")});
}

void TestArchiveScan::pdf_pages()
{
    const QString path = dir.filePath(QStringLiteral("doc.pdf"));
    QVERIFY(write_pdf(path, 12));
    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    worker.pdf_reader = true;
    const ScanOutcome out = run_scan(worker);
    QCOMPARE(out.pages.size(), 12);
    for (int i = 0; i < 12; ++i) {
        QCOMPARE(out.pages[i].type, page_kind::pdf);
        // A PDF page has no member name, so its internal path is the page index, counted from 0.
        // The name shown counts from 1 and is padded to four digits: index 0 gives
        // "Page_0001.png".
        QCOMPARE(out.pages[i].internal_path.toInt(), i);
        QCOMPARE(out.pages[i].display_name, QStringLiteral("Page_%1.png").arg(i + 1, 4, 10, QLatin1Char('0')));
    }
    // Repeats the last name as a literal, so that a mistake in the formatting expression above
    // cannot hide itself.
    QCOMPARE(out.pages[11].display_name, QStringLiteral("Page_0012.png"));

    const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
    QVERIFY(write_file(broken, "%PDF-1.4 garbage"));
    ArchiveLoadWorker bad(broken, viewable_extensions(), 1000);
    bad.pdf_reader = true;
    // A file that starts like a PDF but cannot be opened must leave no pages behind.
    QVERIFY(run_scan(bad).pages.isEmpty());

    // A damaged cross-reference table declaring a million pages lists the three it holds.
    const QString lying = dir.filePath(QStringLiteral("lying.pdf"));
    QVERIFY(write_file(lying, hand_made_pdf(3, 1048574, false)));
    ArchiveLoadWorker counted(lying, viewable_extensions(), 1000);
    counted.pdf_reader = true;
    QCOMPARE(run_scan(counted).pages.size(), 3);
}

// A stopped scan must stay silent: neither a result nor an error may reach the receiver, at
// whichever point the stop arrives.
void TestArchiveScan::stop_before_and_during()
{
    const QString path = dir.filePath(QStringLiteral("stop.zip"));
    Entries entries;
    for (int i = 0; i < 50; ++i)
        entries.append({QStringLiteral("%1.png").arg(i), png()});
    QVERIFY(write_zip(path, entries));

    ArchiveLoadWorker before(path, viewable_extensions(), 1000);
    // The stop comes before run(), so run() must respect a request already made and not clear it
    // on entry.
    before.stop();
    QCOMPARE(run_scan(before).signals_emitted, 0);
    QCOMPARE(before.extracted_pages_count, 0);

    // Stopped in the middle of the read-ahead: no further member is read, nothing is emitted.
    ArchiveLoadWorker reading(path, viewable_extensions(), 1000);
    int read = 0;
    // Stops the worker from within its own run, at the third page. Fifty pages in a ".zip" would
    // otherwise be read ahead up to the limit of 30, so a final count of 3 shows that the stop is
    // checked between members.
    reading.read_ahead_observer = [&](const PageNode &) {
        if (++read == 3)
            reading.stop();
    };
    QCOMPARE(run_scan(reading).signals_emitted, 0);
    QCOMPARE(read, 3);

    // Stopped from inside the tool listing: nothing is emitted.
    const QString damaged = dir.filePath(QStringLiteral("stop_damaged.zip"));
    QVERIFY(write_file(damaged, "PK\x03\x04 broken"));
    ArchiveLoadWorker during(damaged, viewable_extensions(), 1000);
    // The lister still returns a name after the stop. The worker has to check for a stop once more
    // after the call, or that name would be emitted as a page.
    during.tool_lister = [&during](const QString &, const QSet<QString> &) {
        during.stop();
        return QStringList{QStringLiteral("x.jpg")};
    };
    QCOMPARE(run_scan(during).signals_emitted, 0);
}

void TestArchiveScan::hidden_and_empty_books()
{
    // The archive itself is valid and holds a page, so the "._" at the start of the name is what
    // causes the refusal. The message is compared in full and, unlike the other scan errors tested
    // here, has no file name in front.
    const QString hidden = dir.filePath(QStringLiteral("._book.cbz"));
    QVERIFY(write_zip(hidden, {{QStringLiteral("1.png"), png()}}));
    const ScanOutcome h = scan_path(hidden);
    QVERIFY(!h.finished);
    QCOMPARE(h.error, QStringLiteral("Macのシステム隠しファイルをスキップしました。"));

    const QString empty = dir.filePath(QStringLiteral("nothing.zip"));
    // Both members are filtered out, which leaves a readable archive with no pages. That counts as
    // finished, not as an error.
    QVERIFY(write_zip(empty, {{QStringLiteral("Thumbs.db"), "x"}, {QStringLiteral("dir/"), {}}}));
    const ScanOutcome e = scan_path(empty);
    QVERIFY(e.finished);
    QVERIFY(e.pages.isEmpty());
}

// Creates ten empty files, which suffices because a folder's pages are chosen by name and kind
// without looking at the content. "._b.jpg", "z.pdf" and ".jpg" are dropped, and the remaining
// seven come in natural order, so page9 precedes page10.
void TestArchiveScan::folder_listing()
{
    QTemporaryDir folder;
    for (const char *name :
         {"b.jpg", "a.jpg", "page10.png", "page9.png", "c.mp4", "notes.txt", "._b.jpg", "z.pdf", ".jpg", "x.GIF"}) {
        QFile f(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("extra.jpg")));
    const std::optional<PageList> pages = list_folder_pages(folder.path());
    QVERIFY(pages.has_value());
    QStringList names;
    for (const PageNode &p : *pages) {
        QCOMPARE(p.type, page_kind::local_file);
        QCOMPARE(p.file_path, folder.filePath(p.display_name));
        names << p.display_name;
    }
    // A folder named like a page is no page.
    QCOMPARE(names, (QStringList{"a.jpg", "b.jpg", "c.mp4", "notes.txt", "page9.png", "page10.png", "x.GIF"}));
    QVERIFY(folder_has_viewable_file(folder.path()));

    // Only sub-folders or "._" names: nothing to open. A missing folder cannot be listed.
    QTemporaryDir bare;
    QVERIFY(QDir(bare.path()).mkdir(QStringLiteral("inner.jpg")));
    QFile f(bare.filePath(QStringLiteral("._x.jpg")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(!folder_has_viewable_file(bare.path()));
    // The missing folder gives no value at all, which a caller can tell apart from a folder that
    // was listed and turned out empty.
    QVERIFY(!list_folder_pages(bare.filePath(QStringLiteral("missing"))).has_value());
}

// Five names look like images, but only the regular file and the link that leads to it may be
// listed. Opening a FIFO for reading can block until a writer appears, and /dev/zero never ends,
// so treating either as a page could hang the program or exhaust its memory.
void TestArchiveScan::special_files_are_never_pages()
{
    using namespace special_files;
    QTemporaryDir folder;
    QVERIFY(write_file(folder.filePath(QStringLiteral("a.png")), png()));
    QVERIFY(make_fifo(folder.filePath(QStringLiteral("b.png"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), folder.filePath(QStringLiteral("c.png"))));
    QVERIFY(make_link(folder.filePath(QStringLiteral("gone.png")), folder.filePath(QStringLiteral("d.png"))));
    QVERIFY(make_link(folder.filePath(QStringLiteral("a.png")), folder.filePath(QStringLiteral("e.png"))));
    const std::optional<PageList> pages = list_folder_pages(folder.path());
    QVERIFY(pages.has_value());
    QStringList names;
    for (const PageNode &p : *pages)
        names << p.display_name;
    QCOMPARE(names, (QStringList{"a.png", "e.png"}));

    // A folder whose only viewable names are special files has nothing to open.
    QTemporaryDir specials;
    QVERIFY(make_fifo(specials.filePath(QStringLiteral("b.png"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), specials.filePath(QStringLiteral("c.png"))));
    QVERIFY(!folder_has_viewable_file(specials.path()));
}

// Lets Qt Test store a BookRoute in a table column. It must stand at global scope and ahead of the
// first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(BookRoute)

void TestArchiveScan::book_routes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<BookRoute>("route");
    QTest::newRow("archive") << "book.cbz" << false << BookRoute::container;
    QTest::newRow("any regular file") << "notes.txt" << false << BookRoute::container;
    QTest::newRow("page file") << "page.png" << true << BookRoute::single_file;
    QTest::newRow("folder") << "folder" << false << BookRoute::folder;
    QTest::newRow("folder of special files") << "specials" << false << BookRoute::ignored;
    QTest::newRow("missing") << "missing.cbz" << false << BookRoute::ignored;
    QTest::newRow("dangling link") << "dangling.cbz" << false << BookRoute::ignored;
    QTest::newRow("._ file") << "._book.cbz" << false << BookRoute::ignored;
    // Special files go to the scan, which answers with why it cannot open them.
    QTest::newRow("FIFO named like a book") << "fifo.cbz" << false << BookRoute::container;
    QTest::newRow("FIFO named like a text file") << "fifo.txt" << false << BookRoute::container;
    QTest::newRow("link to /dev/zero") << "zero.cb7" << false << BookRoute::container;
}

// Builds the same tree anew for each row and asks for the route of one name in it. "missing.cbz"
// and "gone.cbz" are deliberately never created, the second being the target of the dangling link.
void TestArchiveScan::book_routes()
{
    using namespace special_files;
    QFETCH(QString, name);
    QFETCH(bool, direct);
    QFETCH(BookRoute, route);
    // Hides the member of the same name on purpose of scope: a fresh directory per row keeps
    // make_fifo() and make_link() from meeting names left by the previous row.
    QTemporaryDir dir;
    const QDir d(dir.path());
    for (const char *file : {"book.cbz", "notes.txt", "page.png", "._book.cbz", "folder/a.png"}) {
        // Creates the parent folder first, which is how "folder" comes to exist for
        // "folder/a.png". For names at the top level the parent already exists, and mkpath() still
        // returns true.
        QVERIFY(d.mkpath(QFileInfo(d.filePath(QString::fromLatin1(file))).path()));
        QVERIFY(write_file(d.filePath(QString::fromLatin1(file)), "x"));
    }
    QVERIFY(d.mkpath(QStringLiteral("specials")));
    QVERIFY(make_fifo(d.filePath(QStringLiteral("specials/a.png"))));
    QVERIFY(make_fifo(d.filePath(QStringLiteral("fifo.cbz"))));
    QVERIFY(make_fifo(d.filePath(QStringLiteral("fifo.txt"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), d.filePath(QStringLiteral("zero.cb7"))));
    QVERIFY(make_link(d.filePath(QStringLiteral("gone.cbz")), d.filePath(QStringLiteral("dangling.cbz"))));
    QCOMPARE(book_route(d.filePath(name), direct), route);
}

void TestArchiveScan::unopenable_books_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("special");  // "fifo", "device", "unreadable", or a plain file
    QTest::addColumn<QString>("reason");  // what the scan answers; empty: the book opens
    QTest::addColumn<int>("pages");

    QByteArray noise(4096, Qt::Uninitialized);
    quint32 state = 16;
    for (char &c : noise) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    const QByteArray zip = zip_bytes({{QStringLiteral("1.png"), png()}});
    QTest::newRow("no permission") << "locked.cbz" << zip << "unreadable"
                                   << "permission denied" << 0;
    QTest::newRow("FIFO") << "fifo.cbz" << QByteArray() << "fifo"
                          << "a named pipe (FIFO), not a file" << 0;
    QTest::newRow("device") << "null.cbz" << QByteArray() << "device"
                            << "a device, not a file" << 0;
    QTest::newRow("random bytes .cbz") << "noise.cbz" << noise << ""
                                       << "the file is not a ZIP archive" << 0;
    QTest::newRow("random bytes .cbr") << "noise.cbr" << noise << ""
                                       << "the file is not a RAR archive" << 0;
    QTest::newRow("random bytes .cb7") << "noise.cb7" << noise << ""
                                       << "the file is not a 7z archive" << 0;
    QTest::newRow("random bytes .pdf") << "noise.pdf" << noise << ""
                                       << "the file is not a PDF document, or it is damaged or encrypted" << 0;
    QTest::newRow("empty .cbz") << "empty.cbz" << QByteArray() << ""
                                << "the file is empty" << 0;
    QTest::newRow("damaged ZIP") << "damaged.zip" << QByteArray("PK\x03\x04") + QByteArray(200, '\x01') << ""
                                 << "the ZIP archive cannot be read (damaged)" << 0;
    // What opens stays as it was: a ".cb7" holding a ZIP is read by its content, an archive
    // without pages is an empty book, and so is a file whose name claims no kind.
    QTest::newRow(".cb7 of ZIP bytes") << "zip.cb7" << zip << ""
                                       << "" << 1;
    QTest::newRow("ZIP without pages") << "nothing.cbz" << zip_bytes({{QStringLiteral("Thumbs.db"), "x"}}) << ""
                                       << "" << 0;
    QTest::newRow("random bytes of no kind") << "noise.dat" << noise << ""
                                             << "" << 0;
}

void TestArchiveScan::unopenable_books()
{
    using namespace special_files;
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, special);
    QFETCH(QString, reason);
    QFETCH(int, pages);
    QTemporaryDir books;
    const QString path = books.filePath(name);
    if (special == QLatin1String("fifo"))
        QVERIFY(make_fifo(path));
    else if (special == QLatin1String("device"))
        QVERIFY(make_link(QStringLiteral("/dev/null"), path));
    else
        QVERIFY(write_file(path, bytes));

    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    // No external tool: the outcome is the readers' alone.
    worker.tool_lister = [](const QString &, const QSet<QString> &) { return QStringList(); };
    ScanOutcome out;
    if (special == QLatin1String("unreadable")) {
        if (!while_unreadable(path, [&] { out = run_scan(worker); }))
            QSKIP("this process reads files whatever their mode");
    } else {
        // A FIFO must never hold the scan: it ends, whether a writer comes or not, and the scan
        // does not even open it to learn what it is.
        const OpenWatch watch(path);
        QVERIFY(ends_within([&] { out = run_scan(worker); }, 20000, path));
        if (special == QLatin1String("fifo"))
            QVERIFY(!watch.opened());
    }
    QCOMPARE(out.signals_emitted, 1);
    if (reason.isEmpty()) {
        QVERIFY2(out.finished, qPrintable(out.error));
        QCOMPARE(out.pages.size(), pages);
    } else {
        QVERIFY(!out.finished);
        QCOMPARE(out.error, name + QStringLiteral(": ") + reason);
    }
}

// Supplies main(). The test class is declared in a .cpp, so its generated moc code has to be
// included after the class, as the next line does, or the class would not link.
QTEST_MAIN(TestArchiveScan)
#include "tst_archive_scan.moc"
