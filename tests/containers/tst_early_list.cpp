// A book opens on its listing: the page list and the opening page come before the read-ahead,
// whatever the kind of book, and a solid 7z is read in one pass shared by every reading thread.
#include "containers/archive_load_worker.h"
#include "containers/book.h"
#include "containers/libarchive_reader.h"
#include "containers/seven_zip_header.h"
#include "containers/seven_zip_tool.h"
#include "containers/solid_stream.h"

#include "book_fixtures.h"
#include "pdf_fixtures.h"

#include <QDir>
#include <QProcess>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace book_fixtures;

namespace {

Entries numbered_pages(int count, const QString &ext = QStringLiteral(".png"))
{
    Entries entries;
    for (int i = 0; i < count; ++i)
        entries.append({QStringLiteral("p%1").arg(i + 1, 2, 10, QLatin1Char('0')) + ext,
                        png(4 + i, 3, QColor::fromHsv(i * 30 % 360, 255, 255))});
    return entries;
}

// A 7z whose members are packed one by one (no solid stream), through the 7z tool.
bool write_separate_7z(const QString &path, const Entries &entries)
{
#ifdef VARNOCK_NO_CHILD_PROCESSES
    Q_UNUSED(path);
    Q_UNUSED(entries);
    return false;
#endif
    if (find_7z_exe().isEmpty())
        return false;
    QTemporaryDir src;
    QStringList names;
    for (const auto &[name, data] : entries) {
        if (!write_file(QDir(src.path()).filePath(name), data))
            return false;
        names << name;
    }
    QProcess tool;
    tool.setWorkingDirectory(src.path());
    tool.start(find_7z_exe(), QStringList{"a", "-t7z", "-ms=off", "-mx=1", "--", path} + names);
    return tool.waitForFinished(30000) && tool.exitCode() == 0;
}

QByteArray cut(const QByteArray &bytes, qsizetype keep)
{
    return bytes.left(keep);
}

}  // namespace

class TestEarlyList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void packing_from_the_header_data();
    void packing_from_the_header();
    void list_and_opening_page_before_the_read_ahead_data();
    void list_and_opening_page_before_the_read_ahead();
    void damaged_books_end_in_an_outcome_data();
    void damaged_books_end_in_an_outcome();
    void walk_keeps_only_what_it_decodes_anyway_data();
    void walk_keeps_only_what_it_decodes_anyway();
    void walk_over_members_packed_apart_decodes_none();
    void solid_stream_is_one_pass();
    void solid_stream_shared_by_threads();
    void solid_stream_decodes_ahead_of_the_reader();
    void solid_stream_holds_a_stretch_of_the_book_data();
    void solid_stream_holds_a_stretch_of_the_book();
    void read_ahead_through_the_shared_pass();

private:
    QTemporaryDir dir;
    QString zip_book, solid_book, separate_book, pdf_book;
    Entries pages = numbered_pages(8);
};

void TestEarlyList::initTestCase()
{
    QVERIFY(dir.isValid());
    // Stored out of reading order, so the list's order is the sort's, not the archive's.
    Entries stored = pages;
    std::swap(stored[0], stored[5]);
    zip_book = dir.filePath(QStringLiteral("book.cbz"));
    QVERIFY(write_zip(zip_book, stored));
    solid_book = dir.filePath(QStringLiteral("book.cb7"));
    QVERIFY(write_7z(solid_book, stored));
    separate_book = dir.filePath(QStringLiteral("separate.cb7"));
    if (!write_separate_7z(separate_book, stored))
        separate_book.clear();
    pdf_book = dir.filePath(QStringLiteral("book.pdf"));
    QVERIFY(write_file(pdf_book, hand_made_pdf(3, 3, true)));
}

void TestEarlyList::packing_from_the_header_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("solid");
    QTest::addColumn<int>("folders");

    QTest::newRow("solid") << solid_book << true << true << 1;
    if (!separate_book.isEmpty())
        QTest::newRow("members packed apart") << separate_book << true << false << 8;
    QTest::newRow("one member") << fixture(QStringLiteral("7zip_lzma1.7z")) << true << false << 1;
    QTest::newRow("no members") << fixture(QStringLiteral("7zip_empty_archive.7z")) << true << false << 0;
    QTest::newRow("encrypted header") << fixture(QStringLiteral("7zip_encryption_header.7z")) << false << false << 0;
    QTest::newRow("zip") << zip_book << false << false << 0;

    const QByteArray whole = file_bytes(solid_book);
    const QString truncated = dir.filePath(QStringLiteral("truncated.cb7"));
    QVERIFY(write_file(truncated, cut(whole, whole.size() - 20)));
    QTest::newRow("header cut off") << truncated << false << false << 0;
    QByteArray scrambled = whole;
    for (qsizetype i = 32; i < scrambled.size(); ++i)
        scrambled[i] = char(0xFF);
    const QString garbage = dir.filePath(QStringLiteral("garbage.cb7"));
    QVERIFY(write_file(garbage, scrambled));
    QTest::newRow("header garbage") << garbage << false << false << 0;
    // Found by the fuzzer: the packed header's stream is not all there; the probe says nothing
    // and gives liblzma's memory back (the leak check of the test build fails otherwise).
    const QString short_stream = dir.filePath(QStringLiteral("short-header-stream.cb7"));
    QVERIFY(write_file(
        short_stream,
        QByteArray::fromBase64(
            "N3q8ryccAARpW5GjSwEAAAAAAAAiAAAAAAAAAOc+/SEBAEiJUE5HDQoaCgAAAA1JSERSAAAAAgAAAAIIAgAAAP3UmnMAAAAQSURB"
            "VHicY2hwUAAiBggFABoOA4GcDjnHAAAAAElFTkSuQmCCAAEASIlQTkcNChoKAAAADUlIRFIAAABVAAAAAggCAAAA/dSacwAAABBJ"
            "REFUeJxjaHBQACIGCAUAGg4DgZwOOccAAAAASUVORK5CYIIAAQBIiVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAA"
            "EElEQVR4nGNocFAAIgYIBQAaDgOBnA45xwAAAABJRU5ErkJgggAAAIEzB65Por/ZJSjpf3J+tXxhUlF3K5j6jvWDf2b/ZvMNabSQ"
            "R4Dx5OHQv1KhoNRVk75fXwY4vwlsiDR6na3S7fWGgKQHTfo1kBwQs4u+f9DZ/UMHN+b59gBZdgOGMR4fgAAAFwaF5wEJZAAHCwEA"
            "ASMDAQEFXQAQAAAMgKIKAdxctwMAAA==")));
    QTest::newRow("header stream cut short") << short_stream << false << false << 0;
}

void TestEarlyList::packing_from_the_header()
{
    QFETCH(QString, path);
    QFETCH(bool, known);
    QFETCH(bool, solid);
    QFETCH(int, folders);
    const std::optional<SevenZipPacking> packing = read_seven_zip_packing(path);
    QCOMPARE(packing.has_value(), known);
    const std::optional<SevenZipPacking> in_memory = read_seven_zip_packing(file_bytes(path));
    QCOMPARE(in_memory.has_value(), known);
    if (!known)
        return;
    QCOMPARE(packing->solid(), solid);
    QCOMPARE(packing->folders, folders);
    QCOMPARE(in_memory->folders, folders);
}

void TestEarlyList::list_and_opening_page_before_the_read_ahead_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("opening");
    QTest::addColumn<int>("parallel_reads");
    QTest::addColumn<bool>("rereads_cheaply");

    QTest::newRow("zip") << zip_book << 0 << Book::kSeveralReads << true;
    QTest::newRow("zip, opened further on") << zip_book << 6 << Book::kSeveralReads << true;
    QTest::newRow("solid 7z") << solid_book << 0 << 1 << false;
    QTest::newRow("solid 7z, opened further on") << solid_book << 6 << 1 << false;
    if (!separate_book.isEmpty())
        QTest::newRow("7z packed apart") << separate_book << 3 << Book::kSeveralReads << false;
    QTest::newRow("rar") << fixture(QStringLiteral("rar.rar")) << 0 << 1 << false;
    QTest::newRow("pdf") << pdf_book << 1 << 1 << false;
}

void TestEarlyList::list_and_opening_page_before_the_read_ahead()
{
    QFETCH(QString, path);
    QFETCH(int, opening);
    QFETCH(int, parallel_reads);
    QFETCH(bool, rereads_cheaply);

    // Every member read ahead waits here until the test lets it go (or 20 s pass).
    QSemaphore gate;
    std::atomic<int> read_ahead{0};
    Book book;
    book.scan_setup = [&](ArchiveLoadWorker &worker) {
        worker.read_ahead_observer = [&](const PageNode &) {
            ++read_ahead;
            gate.tryAcquire(1, 20000);
        };
    };
    QSignalSpy listed(&book, &Book::scan_finished);
    book.start_scan(path, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
    const PageList list = listed.at(0).at(0).value<PageList>();
    QVERIFY(read_ahead.load() <= 1);  // at most the member in hand when the list went out
    QVERIFY(!list.isEmpty());
    book.install_pages(list);
    QCOMPARE(book.max_parallel_reads(), parallel_reads);
    QCOMPARE(book.rereads_cheaply(), rereads_cheaply);
    QVERIFY(opening < list.size());

    // The opening page reads while the read-ahead still waits.
    const QByteArray bytes = book.read_page(opening);
    QVERIFY(!bytes.isEmpty());
    if (path == zip_book || path == solid_book || path == separate_book) {
        QCOMPARE(list.at(opening).display_name, pages.at(opening).first);
        QCOMPARE(bytes, pages.at(opening).second);
        for (const PageNode &node : list)
            QVERIFY(node.cached_bytes.isEmpty());
    }

    gate.release(100);
    book.end_scan();
    QTRY_VERIFY_WITH_TIMEOUT(!book.scan_thread()->isRunning(), 20000);
    // The read-ahead's bytes reach the Book although its list was already installed, and the
    // complete list that followed installs nothing a second time.
    QCOMPARE(listed.count(), 1);
    if (path == zip_book || path == solid_book || path == separate_book) {
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(book.read_ahead_bytes(list.at(i)), pages.at(i).second);
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(book.read_page(i), pages.at(i).second);
    }
}

void TestEarlyList::damaged_books_end_in_an_outcome_data()
{
#ifdef VARNOCK_NO_CHILD_PROCESSES
    QSKIP("damaged archives are handed to the 7z tool, a child process");
#endif
    QTest::addColumn<QString>("path");

    const QByteArray zip = file_bytes(zip_book);
    const QByteArray seven = file_bytes(solid_book);
    const auto add = [this](const char *row, const char *name, const QByteArray &bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QVERIFY(write_file(path, bytes));
        QTest::newRow(row) << path;
    };
    add("zip cut in half", "half.cbz", cut(zip, zip.size() / 2));
    add("zip without its directory", "nodir.cbz", cut(zip, zip.size() - 30));
    add("7z cut in half", "half.cb7", cut(seven, seven.size() / 2));
    add("7z without its header", "nohead.cb7", cut(seven, seven.size() - 10));
    QByteArray scrambled = seven;
    for (qsizetype i = 40; i < scrambled.size() / 2; ++i)
        scrambled[i] = char(i * 7);
    add("7z stream scrambled", "scrambled.cb7", scrambled);
    add("rar cut short", "short.cbr", cut(file_bytes(fixture(QStringLiteral("rar5_multiple_files.rar"))), 200));
    add("pdf cut short", "short.pdf", cut(file_bytes(pdf_book), 100));
    add("empty file", "empty.cbz", QByteArray());
}

void TestEarlyList::damaged_books_end_in_an_outcome()
{
    QFETCH(QString, path);
    Book book;
    QSignalSpy listed(&book, &Book::scan_finished);
    QSignalSpy failed(&book, &Book::scan_failed);
    book.start_scan(path, 1000);
    QTRY_VERIFY_WITH_TIMEOUT(listed.count() + failed.count() == 1, 20000);
    if (!listed.isEmpty()) {
        book.install_pages(listed.at(0).at(0).value<PageList>());
        // Every page gives its bytes or none, never a hang or a crash, also while the
        // read-ahead still runs on the same damaged data.
        for (int i = 0; i < book.pages().size(); ++i)
            book.read_page(i);
    }
    book.end_scan();
    QTRY_VERIFY_WITH_TIMEOUT(!book.scan_thread()->isRunning(), 20000);
    QTest::qWait(20);
    QCOMPARE(listed.count() + failed.count(), 1);
}

void TestEarlyList::walk_keeps_only_what_it_decodes_anyway_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("solid");
    QTest::newRow("solid") << solid_book << true;
    if (!separate_book.isEmpty())
        QTest::newRow("members packed apart") << separate_book << false;
}

void TestEarlyList::walk_keeps_only_what_it_decodes_anyway()
{
    QFETCH(QString, path);
    QFETCH(bool, solid);
    Result<ArchiveReaderPtr> opened = open_archive_reader(path);
    QVERIFY(opened.ok());
    auto *reader = dynamic_cast<LibarchiveReader *>(opened.value.get());
    QVERIFY(reader);
    const auto bytes_of = [this, reader](int member) {
        for (const auto &[name, bytes] : pages)
            if (name == reader->list().at(member).name)
                return bytes;
        return QByteArray();
    };
    QCOMPARE(reader->read_member(5).value, bytes_of(5));
    const int passes = reader->passes_started();
    // A solid walk decoded the members before the target on its way and kept some; a walk over
    // members packed apart skipped them undecoded, so a step back walks again.
    QCOMPARE(reader->read_member(4).value, bytes_of(4));
    QCOMPARE(reader->passes_started(), solid ? passes : passes + 1);
}

void TestEarlyList::walk_over_members_packed_apart_decodes_none()
{
    if (separate_book.isEmpty())
        QSKIP("no 7z tool to write a 7z packed member by member");
    // Where each member's packed stream lies: one after the other behind the 32-byte start
    // header, in stored order.
    QProcess tool;
    tool.start(find_7z_exe(), QStringList{"l", "-slt", "--", separate_book});
    QVERIFY(tool.waitForFinished(30000) && tool.exitCode() == 0);
    QList<qint64> packed;
    for (const QByteArray &line : tool.readAllStandardOutput().split('\n'))
        if (line.startsWith("Packed Size = "))
            packed.append(line.mid(14).trimmed().toLongLong());
    QCOMPARE(packed.size(), pages.size());

    // Members 1 to 4 cannot be decoded: a walk from member 0 to member 5 that decoded what it
    // passes fails (and costs their decoding on a real book).
    QByteArray bytes = file_bytes(separate_book);
    qint64 at = 32;
    for (int member = 0; member < 5; ++member) {
        if (member > 0)
            bytes.replace(at, packed[member], QByteArray(packed[member], char(0x03)));
        at += packed[member];
    }
    const QString damaged = dir.filePath(QStringLiteral("separate_damaged.cb7"));
    QVERIFY(write_file(damaged, bytes));

    Result<ArchiveReaderPtr> opened = open_archive_reader(damaged);
    QVERIFY(opened.ok());
    ArchiveReader &reader = *opened.value;
    const auto bytes_of = [this, &reader](int member) {
        for (const auto &[name, data] : pages)
            if (name == reader.list().at(member).name)
                return data;
        return QByteArray();
    };
    QCOMPARE(reader.read_member(0).value, bytes_of(0));
    QCOMPARE(reader.read_member(5).value, bytes_of(5));
    QCOMPARE(reader.read_member(7).value, bytes_of(7));
    QVERIFY(!reader.read_member(2).ok());
    QCOMPARE(reader.read_member(6).value, bytes_of(6));
}

void TestEarlyList::solid_stream_is_one_pass()
{
    SolidMemberStream stream(solid_book);
    // Members in stored order: 6, 2, 3, 4, 5, 1, 7, 8 (see initTestCase).
    const Result<QByteArray> far = stream.read(5, QStringLiteral("p01.png"));
    QVERIFY(far.ok());
    QCOMPARE(far.value, pages.at(0).second);
    const int passes = stream.passes_started();
    // Every member on the way was kept: stepping back costs no new pass.
    for (int i = 0; i < 5; ++i)
        QVERIFY(stream.holds(i));
    QCOMPARE(stream.read(1, QStringLiteral("p02.png")).value, pages.at(1).second);
    QCOMPARE(stream.read(0, QStringLiteral("p06.png")).value, pages.at(5).second);
    // The name decides when the index names another member; forward from where the pass stands.
    QCOMPARE(stream.read(-1, QStringLiteral("p08.png")).value, pages.at(7).second);
    QCOMPARE(stream.read(3, QStringLiteral("p07.png")).value, pages.at(6).second);
    QCOMPARE(stream.passes_started(), passes);
    QCOMPARE(stream.read(2, QStringLiteral("missing.png")).error, ReadError::not_found);
    QCOMPARE(stream.read(5, QStringLiteral("p01.png"), 10).error, ReadError::too_large);

    // With no room to keep anything, a step back walks the stream again from its start.
    SolidMemberStream tight(solid_book, 1);
    QVERIFY(tight.read(7, QStringLiteral("p08.png")).ok());
    const int tight_passes = tight.passes_started();
    QCOMPARE(tight.read(0, QStringLiteral("p06.png")).value, pages.at(5).second);
    QCOMPARE(tight.passes_started(), tight_passes + 1);
}

void TestEarlyList::solid_stream_shared_by_threads()
{
    const Entries many = numbered_pages(40);
    const QString path = dir.filePath(QStringLiteral("many.cb7"));
    QVERIFY(write_7z(path, many));
    SolidMemberStream stream(path);
    std::atomic<int> wrong{0};
    // A reader and a preload thread ahead of it, each reading forward.
    const auto read_from = [&](int first, int step) {
        for (int i = first; i < many.size(); i += step) {
            const Result<QByteArray> r = stream.read(i, many.at(i).first);
            if (!r.ok() || r.value != many.at(i).second)
                ++wrong;
        }
    };
    std::thread ahead(read_from, 3, 1);
    std::thread reader(read_from, 0, 1);
    std::thread skipping(read_from, 1, 3);
    ahead.join();
    reader.join();
    skipping.join();
    QCOMPARE(wrong.load(), 0);
    // The listing and one pass, whatever the order in which the threads came.
    QVERIFY2(stream.passes_started() <= 2, qPrintable(QString::number(stream.passes_started())));
}

void TestEarlyList::solid_stream_decodes_ahead_of_the_reader()
{
    const Entries many = numbered_pages(20);
    const QString path = dir.filePath(QStringLiteral("ahead.cb7"));
    QVERIFY(write_7z(path, many));
    SolidMemberStream stream(path);
    // The read-ahead alone never sets the stream decoding ahead; a page read does.
    QVERIFY(stream.read(0, many.at(0).first, kDefaultMemberSizeCap, SolidMemberStream::Priority::read_ahead).ok());
    QTest::qWait(50);
    QVERIFY(!stream.holds(1));
    QCOMPARE(stream.read(0, many.at(0).first).value, many.at(0).second);
    const int ahead = SolidMemberStream::kDecodeAhead;
    QTRY_VERIFY(stream.holds(ahead));
    QTest::qWait(50);
    QVERIFY(!stream.holds(ahead + 1));
    // Each page read moves the mark on, a page already decoded included.
    QCOMPARE(stream.read(3, many.at(3).first).value, many.at(3).second);
    QTRY_VERIFY(stream.holds(3 + ahead));
    for (int i = 4; i < many.size(); ++i)
        QCOMPARE(stream.read(i, many.at(i).first).value, many.at(i).second);
    QCOMPARE(stream.passes_started(), 2);  // the listing and one pass
    // A step back stops it: it never starts the pass again by itself.
    QCOMPARE(stream.read(1, many.at(1).first).value, many.at(1).second);
}

void TestEarlyList::solid_stream_holds_a_stretch_of_the_book_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::newRow("stored in reading order") << false;
    // The first page is the last member: reading it decodes the whole stream, and the pages
    // after it are held ahead of the reader.
    QTest::newRow("stored backwards") << true;
}

void TestEarlyList::solid_stream_holds_a_stretch_of_the_book()
{
    QFETCH(bool, backwards);
    Entries book;
    for (int i = 0; i < 320; ++i)
        book.append({QStringLiteral("p%1.jpg").arg(i + 1, 3, 10, QLatin1Char('0')),
                     QByteArray(4096, char('a' + i % 26)) + QByteArray::number(i)});
    Entries stored = book;
    if (backwards)
        std::reverse(stored.begin(), stored.end());
    const QString path = dir.filePath(backwards ? QStringLiteral("backwards.cb7") : QStringLiteral("forwards.cb7"));
    QVERIFY(write_7z(path, stored));
    SolidMemberStream stream(path);
    const int size = int(book.size());
    const auto read_page = [&](int page) {
        const int member = backwards ? size - 1 - page : page;
        return stream.read(member, book.at(page).first).value == book.at(page).second;
    };
    // The book read through twice, a spread at a time, as the window reads it: the preload asks
    // for the pages of the ten spreads ahead (inside the book) it has not asked for yet, the
    // reader for the spread it shows; after the last spread the first comes again.
    const int turns = size;
    const int ahead = 21;
    int preloaded = -1;
    qint64 peak_at_quarter = 0, peak = 0;
    for (int turn = 0; turn < turns; ++turn) {
        const int page = 2 * turn % size;
        if (page == 0)
            preloaded = -1;
        for (; preloaded < std::min(page + ahead, size - 1); ++preloaded)
            QVERIFY(read_page(preloaded + 1));
        QVERIFY(read_page(page));
        QVERIFY(read_page(page + 1));
        peak = qMax(peak, stream.kept_bytes());
        if (turn + 1 == turns / 4)
            peak_at_quarter = peak;
    }
    // What is held stops growing a stretch into the book...
    QVERIFY2(double(peak) <= 1.2 * double(peak_at_quarter),
             qPrintable(QStringLiteral("%1 bytes after a quarter, %2 at the end").arg(peak_at_quarter).arg(peak)));
    // ...and the readers never went past it: the listing and at most one pass each time
    // through.
    QVERIFY2(stream.passes_started() <= 3, qPrintable(QString::number(stream.passes_started())));
}

void TestEarlyList::read_ahead_through_the_shared_pass()
{
    // The read-ahead and the pages read meanwhile share the solid stream: the first pages are
    // decoded once, whichever thread asks first.
    Book book;
    QSignalSpy listed(&book, &Book::scan_finished);
    book.start_scan(solid_book, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(listed.count(), 1, 10000);
    book.install_pages(listed.at(0).at(0).value<PageList>());
    std::atomic<int> wrong{0};
    std::thread preload([&] {
        for (int i = 0; i < book.page_count_copy(); ++i)
            if (book.read_page(i) != pages.at(i).second)
                ++wrong;
    });
    for (int i = 0; i < book.pages().size(); ++i)
        QCOMPARE(book.read_page(i), pages.at(i).second);
    preload.join();
    QCOMPARE(wrong.load(), 0);
    book.end_scan();
    QTRY_VERIFY_WITH_TIMEOUT(!book.scan_thread()->isRunning(), 20000);
}

QTEST_MAIN(TestEarlyList)
#include "tst_early_list.moc"
