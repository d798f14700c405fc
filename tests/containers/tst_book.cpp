#include "containers/archive_load_worker.h"
#include "containers/book.h"
#include "containers/text_pages.h"

#include "book_fixtures.h"
#include "rar_fixtures.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <optional>
#include <thread>

using namespace book_fixtures;

class TestBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void read_page_by_thread_data();
    void read_page_by_thread();
    void inner_archive_read_by_its_bytes_data();
    void inner_archive_read_by_its_bytes();
    void temp_files_go_when_the_opening_settles_data();
    void temp_files_go_when_the_opening_settles();
    void only_the_current_scan_answers();
    void page_kind_texts_data();
    void page_kind_texts();
    void text_member_over_the_cap_is_never_read_data();
    void text_member_over_the_cap_is_never_read();

private:
    // Shared by all slots for the life of the test object, so a file written by one slot is still
    // there for the next, and file names must not clash between slots.
    QTemporaryDir dir;
};

// A failed check here keeps Qt Test from running the other slots, so they may take these files for
// granted.
void TestBook::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(write_file(dir.filePath(QStringLiteral("a.png")), png()));
    QVERIFY(write_file(dir.filePath(QStringLiteral("notes.txt")), "first line\n\nsecond line"));
    QVERIFY(write_file(dir.filePath(QStringLiteral("clip.mp4")), "not really a video"));
    const QString inner = dir.filePath(QStringLiteral("inner.zip"));
    QVERIFY(write_zip(inner, {{QStringLiteral("1.png"), png()}}));
    QVERIFY(write_zip(dir.filePath(QStringLiteral("outer.zip")), {{QStringLiteral("inner.zip"), file_bytes(inner)}}));

    // Inner archives whose names say another kind than their bytes.
    const Entries two_pages{{QStringLiteral("01.png"), "one"}, {QStringLiteral("02.png"), "two"}};
    // Both archives hold the same two words under image names, so one pair of expected bytes
    // serves each format and shows which page was read.
    const QString zip = dir.filePath(QStringLiteral("two.zip"));
    const QString seven = dir.filePath(QStringLiteral("two.7z"));
    QVERIFY(write_zip(zip, two_pages));
    QVERIFY(write_7z(seven, two_pages));
    QVERIFY(
        write_zip(dir.filePath(QStringLiteral("mislabelled.zip")),
                  {{QStringLiteral("zip_bytes.7z"), file_bytes(zip)},
                   {QStringLiteral("rar_bytes.cb7"), rar_fixtures::stored_rar5({{"01.png", "one"}, {"02.png", "two"}})},
                   {QStringLiteral("7z_bytes.cbz"), file_bytes(seven)}}));
}

// The two flags are separate expectations: main_thread_reads says whether the main thread gets
// bytes, expands whether that read replaces the page in the list. The video row expects neither.
void TestBook::read_page_by_thread_data()
{
    QTest::addColumn<PageNode>("node");
    QTest::addColumn<bool>("main_thread_reads");
    QTest::addColumn<bool>("expands");

    auto local = [this](const QString &name) {
        PageNode n;
        n.type = page_kind::local_file;
        n.display_name = name;
        n.file_path = dir.filePath(name);
        return n;
    };
    // Its content lies in page_text and it has no file path, so a read has to produce bytes from
    // the text alone.
    PageNode text_page;
    text_page.type = page_kind::text_page;
    text_page.display_name = QStringLiteral("notes.txt [Page 1/1]");
    text_page.page_text = QStringLiteral("text");
    // file_path names the outer archive and internal_path the member inside it; is_unextracted
    // marks an entry that still stands for pages not yet listed.
    PageNode placeholder;
    placeholder.type = page_kind::root_rar_nested;
    placeholder.display_name = QStringLiteral("outer.zip / inner.zip [Nested Archive]");
    placeholder.file_path = dir.filePath(QStringLiteral("outer.zip"));
    placeholder.internal_path = QStringLiteral("inner.zip");
    placeholder.sub_ext = QStringLiteral(".zip");
    placeholder.is_unextracted = true;

    // Off the Book's own thread only a stored page is read; the others need the page list
    // changed or a page drawn, which only the main thread does.
    QTest::newRow("image file") << local(QStringLiteral("a.png")) << true << false;
    QTest::newRow("text file") << local(QStringLiteral("notes.txt")) << true << true;
    QTest::newRow("text page") << text_page << true << false;
    QTest::newRow("inner archive") << placeholder << true << true;
    QTest::newRow("video") << local(QStringLiteral("clip.mp4")) << false << false;
}

void TestBook::read_page_by_thread()
{
    QFETCH(PageNode, node);
    QFETCH(bool, main_thread_reads);
    QFETCH(bool, expands);

    Book book;
    book.install_pages({node});
    // Of the five rows only a.png passes: notes.txt drops out by expands, clip.mp4 by
    // main_thread_reads, and the other two by their type.
    const bool is_stored_page = node.type == page_kind::local_file && !expands && main_thread_reads;

    QByteArray off_thread;
    // This read must come before the main thread's, which may replace page 0 by another kind.
    // Joining at once keeps the two reads from overlapping and makes off_thread readable here.
    std::thread other([&] { off_thread = book.read_page(0); });
    other.join();
    QCOMPARE(!off_thread.isEmpty(), is_stored_page);
    QCOMPARE(book.pages().size(), 1);  // nothing expanded off the main thread

    // Created after the first read, so it counts only what the main thread's read emits.
    QSignalSpy expanded(&book, &Book::pages_expanded);
    QCOMPARE(!book.read_page(0).isEmpty(), main_thread_reads);
    QCOMPARE(expanded.count(), expands ? 1 : 0);
    if (expands) {
        // The signal's first argument is the index of the page that was expanded.
        QCOMPARE(expanded.at(0).at(0).toInt(), 0);
        QVERIFY(book.pages().at(0).type != node.type);
    }
}

void TestBook::inner_archive_read_by_its_bytes_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("expanded_on_opening");  // else by the first read of its page
    // Three members, each expanded in two ways, give six rows.
    for (const char *member : {"zip_bytes.7z", "rar_bytes.cb7", "7z_bytes.cbz"}) {
        QTest::addRow("%s, opening", member) << QString::fromLatin1(member) << true;
        QTest::addRow("%s, reading", member) << QString::fromLatin1(member) << false;
    }
}

// An inner archive is read by what its bytes are, whether the book's opening or the reading of
// its page expands it; every page then reads its own bytes, on every visit.
void TestBook::inner_archive_read_by_its_bytes()
{
    QFETCH(QString, member);
    QFETCH(bool, expanded_on_opening);
    PageNode placeholder;
    placeholder.type = page_kind::root_rar_nested;
    placeholder.display_name = QStringLiteral("mislabelled.zip / %1 [Nested Archive]").arg(member);
    placeholder.file_path = dir.filePath(QStringLiteral("mislabelled.zip"));
    placeholder.internal_path = member;
    // Taken from the last dot, so zip_bytes.7z gives .7z although its bytes are a zip: the Book is
    // handed the misleading extension on purpose.
    placeholder.sub_ext = member.mid(member.lastIndexOf(u'.'));
    placeholder.is_unextracted = true;

    Book book;
    book.install_pages({placeholder});
    if (expanded_on_opening)
        QVERIFY(book.expand_nested_archive_at(0));
    // The size is checked after page 0 is read, since in the reading rows the list holds one entry
    // until then. The second round shows that a page already expanded is not expanded again.
    for (int visit = 0; visit < 2; ++visit) {
        QCOMPARE(book.read_page(0), QByteArray("one"));
        QCOMPARE(book.pages().size(), 2);
        QCOMPARE(book.read_page(1), QByteArray("two"));
    }
}

void TestBook::temp_files_go_when_the_opening_settles_data()
{
    QTest::addColumn<QString>("settled_by");
    QTest::addColumn<bool>("removed");
    QTest::newRow("folder opened") << "open_folder" << true;
    QTest::newRow("scan's list taken") << "end_scan" << true;
    // The book comes back with its pages, and a video of it is still cut from its file.
    QTest::newRow("scan failed") << "reopen_previous" << false;
    QTest::newRow("another opening while scanning, which fails") << "second_opening, reopen_previous" << false;
    QTest::newRow("window closed while scanning") << "remove_temp_files" << true;
}

// The temporary files of the book that was open go once the next book is open, each path once;
// until then the book is kept aside with them.
void TestBook::temp_files_go_when_the_opening_settles()
{
    QFETCH(QString, settled_by);
    QFETCH(bool, removed);
    QTemporaryDir temp;
    const QString made = temp.filePath(QStringLiteral("temp_vpage_1.mp4"));
    const QString own = temp.filePath(QStringLiteral("own.mp4"));
    QVERIFY(write_file(made, "x"));
    QVERIFY(write_file(own, "y"));
    PageNode video;
    video.type = page_kind::root_zip;
    video.display_name = QStringLiteral("clip.mp4");
    PageNode mine;
    mine.type = page_kind::local_file;
    mine.file_path = own;
    Book book;
    book.install_pages({video, mine, video});
    book.set_target_path(QStringLiteral("/books/clips.cbz"));
    QVERIFY(book.set_page_temp_file(0, made));
    QVERIFY(book.set_page_temp_file(2, made));  // one path named twice is removed once
    QVERIFY(!book.set_page_temp_file(3, made));

    QVERIFY(book.close_for(temp.path(), 2));
    QVERIFY(book.pages().isEmpty());
    QCOMPARE(book.target_path(), temp.path());
    QVERIFY(QFileInfo::exists(made));
    if (settled_by.startsWith(QLatin1String("second_opening"))) {
        // A scan is pending: the book before it stays the one kept.
        book.set_loading(true);
        QVERIFY(!book.close_for(dir.path(), 0));
        QVERIFY(QFileInfo::exists(made));
    }
    std::optional<int> reopened;
    if (settled_by == QLatin1String("open_folder"))
        QVERIFY(book.open_folder(temp.path()));
    else if (settled_by == QLatin1String("end_scan"))
        book.end_scan();
    else if (settled_by.endsWith(QLatin1String("reopen_previous")))
        reopened = book.reopen_previous();
    else
        book.remove_temp_files();
    QCOMPARE(!QFileInfo::exists(made), removed);
    QVERIFY(QFileInfo::exists(own));  // a page's own file is never a temporary file
    if (reopened) {
        QCOMPARE(*reopened, 2);
        QCOMPARE(book.target_path(), QStringLiteral("/books/clips.cbz"));
        QCOMPARE(book.pages().size(), 3);
        QCOMPARE(book.pages().at(2).temp_file_path, made);
    }
}

void TestBook::only_the_current_scan_answers()
{
    const QString first = dir.filePath(QStringLiteral("first.cbz"));
    const QString second = dir.filePath(QStringLiteral("second.cbz"));
    // One page against two: the size of the delivered list tells which scan answered.
    QVERIFY(write_zip(first, {{QStringLiteral("1.png"), png()}}));
    QVERIFY(write_zip(second, {{QStringLiteral("1.png"), png()}, {QStringLiteral("2.png"), png()}}));

    Book book;
    QSignalSpy finished(&book, &Book::scan_finished);
    book.start_scan(first, 1000);
    // No event is handled meanwhile: the first scan's list waits in the queue when the second
    // scan starts, and is no longer current.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The wait above blocks this thread instead of using QTest::qWait, which would run the event
    // loop and deliver the first list too early.
    book.start_scan(second, 1000);
    QTRY_COMPARE(finished.count(), 1);
    // Keeps handling events a little longer, so that a late answer from the first scan would show
    // up in the count.
    QTest::qWait(50);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).value<PageList>().size(), 2);
    QVERIFY(book.scan_list_wanted());
    book.end_scan();
    QTRY_VERIFY(!book.scan_thread()->isRunning());
}

void TestBook::page_kind_texts_data()
{
    QTest::addColumn<PageKind>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("local_file") << PageKind::local_file << QStringLiteral("local_file");
    QTest::newRow("root_zip") << PageKind::root_zip << QStringLiteral("root_zip");
    QTest::newRow("root_7z") << PageKind::root_7z << QStringLiteral("root_7z");
    QTest::newRow("root_rar") << PageKind::root_rar << QStringLiteral("root_rar");
    QTest::newRow("root_rar_nested") << PageKind::root_rar_nested << QStringLiteral("root_rar_nested");
    QTest::newRow("zip_data") << PageKind::zip_data << QStringLiteral("zip_data");
    // A C++ name cannot begin with a digit, so here the enumerator and its text differ.
    QTest::newRow("7z_data") << PageKind::seven_zip_data << QStringLiteral("7z_data");
    QTest::newRow("rar_data") << PageKind::rar_data << QStringLiteral("rar_data");
    QTest::newRow("cli_7z") << PageKind::cli_7z << QStringLiteral("cli_7z");
    QTest::newRow("pdf") << PageKind::pdf << QStringLiteral("pdf");
    QTest::newRow("text_page") << PageKind::text_page << QStringLiteral("text_page");
    QTest::newRow("none") << PageKind::none << QString();
}

void TestBook::page_kind_texts()
{
    QFETCH(PageKind, kind);
    QFETCH(QString, text);
    QCOMPARE(page_kind_name(kind), text);
    QCOMPARE(page_kind_from_name(text), kind);
    // An altered text must not match: pdf becomes PDFx, and the empty text of the last row becomes
    // x.
    QCOMPARE(page_kind_from_name(text.toUpper() + QStringLiteral("x")), PageKind::none);
}

void TestBook::text_member_over_the_cap_is_never_read_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("zip") << QStringLiteral("huge.cbz");
    QTest::newRow("7z") << QStringLiteral("huge.cb7");
}

void TestBook::text_member_over_the_cap_is_never_read()
{
    QFETCH(QString, name);
    // One byte over the text cap, of one repeated byte: the archive itself stays small.
    const QString path = dir.filePath(name);
    const Entries entries = {{QStringLiteral("01.png"), png()},
                             {QStringLiteral("huge.txt"), QByteArray(kTextSizeCap + 1, 'y')},
                             {QStringLiteral("note.txt"), "a short note"}};
    QVERIFY(name.endsWith(QLatin1String(".cbz")) ? write_zip(path, entries) : write_7z(path, entries));
    // The file is under a sixteenth of the cap, so its size on disk cannot be the reason for
    // refusing the member.
    QVERIFY(QFileInfo(path).size() < kTextSizeCap / 16);

    Book book;
    QStringList read_ahead;
    // Set before the scan starts, so that the observer is in place for the first member read
    // ahead.
    book.scan_setup = [&read_ahead](ArchiveLoadWorker &worker) {
        worker.read_ahead_observer = [&read_ahead](const PageNode &node) { read_ahead << node.display_name; };
    };
    // A budget that the huge member would fit in: only the text cap keeps it out.
    QVERIFY(book.scan_now(path, 1000, nullptr));
    QCOMPARE(book.pages().size(), 3);
    // A copy, not a reference: the later reads can change the page list, and the type is compared
    // with this one afterwards.
    const PageNode huge = book.pages().at(1);
    QCOMPARE(huge.display_name, QStringLiteral("huge.txt"));
    // huge.txt is listed between these two, yet the read-ahead passes over it and goes on to the
    // next member.
    QCOMPARE(read_ahead, (QStringList{"01.png", "note.txt"}));
    QVERIFY(huge.cached_bytes.isEmpty());
    QVERIFY(book.read_ahead_bytes(huge).isEmpty());

    // Shown, it is refused for its size as recorded, and stays one blank page; the other text
    // member is made into pages as before.
    // Asked for with the general cap, it is refused all the same.
    bool too_large = false;
    // Empty bytes alone could mean any failed read; the flag pins the reason down to the size.
    QVERIFY(book.read_node(huge, kDefaultMemberSizeCap, {}, &too_large).isEmpty());
    QVERIFY(too_large);
    QVERIFY(book.read_page(1).isEmpty());
    QCOMPARE(book.pages().size(), 3);
    QCOMPARE(book.pages().at(1).type, huge.type);
    // Index 2 still means note.txt because the refused page before it was not split. Reading it
    // replaces the archive member by a text page.
    QVERIFY(!book.read_page(2).isEmpty());
    QCOMPARE(book.pages().at(2).type, page_kind::text_page);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it.
QTEST_MAIN(TestBook)
#include "tst_book.moc"
