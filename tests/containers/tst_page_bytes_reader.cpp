/*
 * Checks how the bytes of one page are fetched, whatever the page comes from: a file on disk, a
 * member of a ZIP, 7z or RAR archive, an archive held in memory, or a PDF page. The tests build a
 * page node by hand or by a real scan, give it to a reader bound to a pool registry, and compare
 * the bytes that return. Hooks on the reader stand in for the RAR layer, the external tool and the
 * PDF renderer, and record whether they were asked. The pool's count of opened archives shows
 * whether an open archive was reused.
 */
#include "containers/page_bytes_reader.h"

#include "containers/archive_load_worker.h"
#include "containers/nested_expansion.h"
#include "containers/rar_member_cache.h"
#include "core/file_kinds.h"

#include "book_fixtures.h"
#include "rar_fixtures.h"

#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace book_fixtures;

namespace {

// Builds the least a node needs for a read: kind, archive path and member name. The kind goes
// through its text name, so the data rows can also pass an empty or unknown one.
PageNode member_node(const QString &type, const QString &path, const QString &member)
{
    PageNode n;
    n.type = page_kind_from_name(type);
    n.file_path = path;
    n.internal_path = member;
    n.display_name = member_base_name(member);
    return n;
}

}  // namespace

class TestPageBytesReader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void roads_data();
    void roads();
    void cached_bytes_win_over_the_archive();
    void size_cap_for_one_read_data();
    void size_cap_for_one_read();
    void one_open_per_archive_and_thread();
    void detected_format_serves_every_kind();
    void seven_zip_positioned_and_tool_fallback();
    void rar_layer_first_then_reader();
    void pdf_pages_by_number();
    void inner_archive_in_memory();
    void members_of_one_name_read_their_own_bytes_data();
    void members_of_one_name_read_their_own_bytes();

private:
    QTemporaryDir dir;
    // Both archives are written once in initTestCase and read by several tests, so a test that
    // changes or deletes an archive has to write its own.
    QString zip_path;
    QString seven_path;
};

void TestPageBytesReader::initTestCase()
{
    zip_path = dir.filePath(QStringLiteral("book.cbz"));
    QVERIFY(write_zip(zip_path, {{QStringLiteral("Ch1/01.jpg"), "one"}, {QStringLiteral("Ch1/02.jpg"), "two"}}));
    seven_path = dir.filePath(QStringLiteral("book.cb7"));
    Entries entries;
    // Each member is 5000 bytes of its own letter, p0 all 'a' up to p19 all 't', so bytes taken
    // from a wrong member or a wrong offset show up in a comparison.
    for (int i = 0; i < 20; ++i)
        entries.append({QStringLiteral("p%1.png").arg(i), QByteArray(5000, char('a' + i))});
    QVERIFY(write_7z(seven_path, entries));
}

void TestPageBytesReader::roads_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("zip member") << "root_zip"
                                << "Ch1/02.jpg" << QByteArray("two");
    QTest::newRow("missing member") << "root_zip"
                                    << "Ch1/99.jpg" << QByteArray();
    // This row and the three after it name a member that does exist in the ZIP. They come back
    // empty because of the node's kind, not because the member is missing.
    QTest::newRow("placeholder") << "root_rar_nested"
                                 << "Ch1/01.jpg" << QByteArray();
    QTest::newRow("text page") << "text_page"
                               << "Ch1/01.jpg" << QByteArray();
    QTest::newRow("no kind") << ""
                             << "Ch1/01.jpg" << QByteArray();
    QTest::newRow("unknown kind") << "mystery"
                                  << "Ch1/01.jpg" << QByteArray();
}

void TestPageBytesReader::roads()
{
    QFETCH(QString, type);
    QFETCH(QString, member);
    QFETCH(QByteArray, expected);
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    QCOMPARE(reader.read(member_node(type, zip_path, member)), expected);

    // A file on disk is read whole, whatever other keys its node carries.
    PageNode local = member_node(QStringLiteral("local_file"), zip_path, member);
    // For a file on disk the cached bytes do not win, unlike for the archive member in
    // cached_bytes_win_over_the_archive.
    local.cached_bytes = "ignored";
    QCOMPARE(reader.read(local), file_bytes(zip_path));
    local.file_path = dir.filePath(QStringLiteral("gone.jpg"));
    QVERIFY(reader.read(local).isEmpty());
}

void TestPageBytesReader::cached_bytes_win_over_the_archive()
{
    const QString path = dir.filePath(QStringLiteral("temporary.zip"));
    QVERIFY(write_zip(path, {{QStringLiteral("a.jpg"), "from archive"}}));
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    PageNode node = member_node(QStringLiteral("root_zip"), path, QStringLiteral("a.jpg"));
    QCOMPARE(reader.read(node), QByteArray("from archive"));
    // The cached bytes differ from the member's own, so the comparison tells which source
    // answered, even if the pool still holds the archive open after the file is removed.
    node.cached_bytes = "read ahead";
    QVERIFY(QFile::remove(path));
    QCOMPARE(reader.read(node), QByteArray("read ahead"));
}

void TestPageBytesReader::size_cap_for_one_read_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("size");
    QTest::newRow("zip member") << "root_zip"
                                << "Ch1/01.jpg" << 3;
    QTest::newRow("7z member") << "root_7z"
                               << "p3.png" << 5000;
    QTest::newRow("file on disk") << "local_file"
                                  << "" << 3;
}

// The cap is inclusive. For the three-byte member a cap of 2 gives nothing, while a cap of 3 gives
// all three bytes. A member over the cap is refused as a whole, not cut short.
void TestPageBytesReader::size_cap_for_one_read()
{
    QFETCH(QString, type);
    QFETCH(QString, member);
    QFETCH(int, size);
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    const QString path = type == QLatin1String("root_7z")      ? seven_path
                         : type == QLatin1String("local_file") ? dir.filePath(QStringLiteral("three.jpg"))
                                                               : zip_path;
    QVERIFY(write_file(dir.filePath(QStringLiteral("three.jpg")), "abc"));
    const PageNode node = member_node(type, path, member);
    QVERIFY(reader.read(node, size - 1).isEmpty());
    // The cap held for that read alone: the same open archive reads the member whole again.
    QCOMPARE(reader.read(node).size(), size);
    QCOMPARE(reader.read(node, size).size(), size);
}

void TestPageBytesReader::one_open_per_archive_and_thread()
{
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    QCOMPARE(reader.read(member_node(QStringLiteral("root_zip"), zip_path, QStringLiteral("Ch1/01.jpg"))),
             QByteArray("one"));
    QCOMPARE(reader.read(member_node(QStringLiteral("root_zip"), zip_path, QStringLiteral("Ch1/02.jpg"))),
             QByteArray("two"));
    // Two members were read but the archive was opened once: the second read used the handle this
    // thread's pool had kept.
    QCOMPARE(pools.local_pool().opened_count.load(), 1);
    QCOMPARE(pools.pool_count(), 1);

    // Another thread opens the same archive once more, in a pool of its own, registered while
    // the thread runs; when it ends, its pool goes with it.
    QByteArray other;
    // The two semaphores keep the other thread alive between its read and its end. Without may_end
    // it could finish before the count is taken, and its pool would no longer be there to count.
    QSemaphore read_done;
    QSemaphore may_end;
    std::thread t([&] {
        other = reader.read(member_node(QStringLiteral("root_zip"), zip_path, QStringLiteral("Ch1/02.jpg")));
        read_done.release();
        may_end.acquire();
    });
    // Waiting here also makes it valid to look at other, which the thread writes before it
    // releases read_done.
    read_done.acquire();
    QCOMPARE(other, QByteArray("two"));
    QCOMPARE(pools.pool_count(), 2);

    // After a clear every thread's next read opens the archive again; the pools stay registered.
    pools.clear_all();
    QCOMPARE(pools.pool_count(), 2);
    may_end.release();
    t.join();
    QCOMPARE(pools.pool_count(), 1);
    QCOMPARE(reader.read(member_node(QStringLiteral("root_zip"), zip_path, QStringLiteral("Ch1/01.jpg"))),
             QByteArray("one"));
    // The count is 2 for the open before the clear and the one after it. The other thread's open
    // was counted in its own pool and does not appear here.
    QCOMPARE(pools.local_pool().opened_count.load(), 2);
}

void TestPageBytesReader::detected_format_serves_every_kind()
{
    // A ZIP under a ".cbr" name read through a root_rar node: the layer gives nothing, and the
    // archive opens as the ZIP it is.
    const QString path = dir.filePath(QStringLiteral("zip_named.cbr"));
    QVERIFY(write_zip(path, {{QStringLiteral("x.png"), "zip bytes"}}));
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    int layer_calls = 0;
    reader.rar_layer = [&layer_calls](const QString &, const QString &, int, qint64) {
        ++layer_calls;
        return QByteArray();
    };
    QCOMPARE(reader.read(member_node(QStringLiteral("root_zip"), path, QStringLiteral("x.png"))),
             QByteArray("zip bytes"));
    QCOMPARE(reader.read(member_node(QStringLiteral("root_rar"), path, QStringLiteral("x.png"))),
             QByteArray("zip bytes"));
    // The root_zip read did not ask the layer, so the one call comes from the root_rar read.
    QCOMPARE(layer_calls, 1);
    // Both kinds of node shared one open archive, because they name the same path.
    QCOMPARE(pools.local_pool().opened_count.load(), 1);
}

void TestPageBytesReader::seven_zip_positioned_and_tool_fallback()
{
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    QStringList tool_asked;
    qint64 tool_cap = 0;
    reader.tool_extract = [&tool_asked, &tool_cap](const QString &, const QString &member, qint64 cap) {
        tool_asked << member;
        tool_cap = cap;
        return QByteArray("from tool");
    };
    for (int i = 0; i < 20; ++i) {
        const QByteArray bytes =
            reader.read(member_node(QStringLiteral("root_7z"), seven_path, QStringLiteral("p%1.png").arg(i)));
        QCOMPARE(bytes, QByteArray(5000, char('a' + i)));
    }
    QCOMPARE(pools.local_pool().opened_count.load(), 1);
    QVERIFY(tool_asked.isEmpty());
    // A member refused for its recorded size is not handed to the tool to be read whole.
    bool too_large = false;
    // The member is 5000 bytes, so a cap of 4999 is one too few. The flag lets a caller tell this
    // refusal from a member that could not be read, since the bytes are empty in both cases.
    QVERIFY(
        reader.read(member_node(QStringLiteral("root_7z"), seven_path, QStringLiteral("p3.png")), 4999, {}, &too_large)
            .isEmpty());
    QVERIFY(too_large);
    QVERIFY(tool_asked.isEmpty());

    // A member the reader does not produce goes to the tool; so does every member without
    // the in-process reader. A cli_7z node always asks the tool.
    QCOMPARE(reader.read(member_node(QStringLiteral("root_7z"), seven_path, QStringLiteral("nope.png"))),
             QByteArray("from tool"));
    // p1.png was read in process in the loop above, so what sends it to the tool now is this
    // answer alone.
    reader.seven_zip_available = [] { return false; };
    QCOMPARE(reader.read(member_node(QStringLiteral("root_7z"), seven_path, QStringLiteral("p1.png"))),
             QByteArray("from tool"));
    QCOMPARE(reader.read(member_node(QStringLiteral("cli_7z"), seven_path, QStringLiteral("p2.png")), 4000),
             QByteArray("from tool"));
    QCOMPARE(tool_cap, 4000);  // the tool stops at the read's cap
    // p3.png is not in the list, which confirms that the refused member never reached the tool.
    QCOMPARE(tool_asked, (QStringList{"nope.png", "p1.png", "p2.png"}));

    // A member name that climbs out of any folder is read in memory: nothing is written.
    const QString climbing = dir.filePath(QStringLiteral("climb.7z"));
    QVERIFY(write_7z(climbing, {{QStringLiteral("../../escape.png"), "escaped"}}));
    // An empty hook puts the reader back to its own check for the 7z reader, as it was in the loop
    // above. Left at false, the next read would be answered by the tool.
    reader.seven_zip_available = nullptr;
    QCOMPARE(reader.read(member_node(QStringLiteral("root_7z"), climbing, QStringLiteral("../../escape.png"))),
             QByteArray("escaped"));
    QVERIFY(!QFileInfo::exists(QDir(dir.path()).absoluteFilePath(QStringLiteral("../../escape.png"))));
}

void TestPageBytesReader::rar_layer_first_then_reader()
{
    const QString rar = fixture(QStringLiteral("rar5_stored.rar"));
    // The name and bytes of the fixture's first file member, from the reader itself.
    Result<ArchiveReaderPtr> opened = open_archive_reader(rar);
    QVERIFY(opened.ok());
    QString first;
    QByteArray expected;
    // Directories are skipped because they have no bytes to compare.
    for (const MemberInfo &m : opened.value->list()) {
        if (!m.is_dir) {
            first = m.name;
            expected = opened.value->read_member(m.index).value;
            break;
        }
    }
    QVERIFY(!first.isEmpty());
    // An empty expected value would also match a read that failed, so the comparison below would
    // prove nothing.
    QVERIFY(!expected.isEmpty());

    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    reader.rar_layer = [](const QString &, const QString &, int, qint64) { return QByteArray("from layer"); };
    QCOMPARE(reader.read(member_node(QStringLiteral("root_rar"), rar, first)), QByteArray("from layer"));
    // The layer answered, so the pool opened no archive. The reader opened above to learn the
    // expected bytes does not go through the pool.
    QCOMPARE(pools.local_pool().opened_count.load(), 0);
    // Empty bytes from the layer mean it has nothing to give, and the read goes on to the pooled
    // reader.
    reader.rar_layer = [](const QString &, const QString &, int, qint64) { return QByteArray(); };
    QCOMPARE(reader.read(member_node(QStringLiteral("root_rar"), rar, first)), expected);
    QCOMPARE(pools.local_pool().opened_count.load(), 1);
}

void TestPageBytesReader::pdf_pages_by_number()
{
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    QList<int> asked;
    reader.pdf_page = [&asked](const QString &, int page, QSize) {
        asked << page;
        return QByteArray("P6");
    };
    PageNode first = member_node(QStringLiteral("pdf"), dir.filePath(QStringLiteral("d.pdf")), QString());
    // A PDF node carries its page number in internal_path, counted here as the integer 0. The file
    // itself is never created, as the hook answers without it.
    first.internal_path = 0;
    QCOMPARE(reader.read(first), QByteArray("P6"));
    PageNode no_number = first;
    // An invalid QVariant converts to 0, which is a real page number. The missing number therefore
    // has to be noticed before conversion, or the node would show page 0. The single entry in
    // asked proves the hook was not called for it.
    no_number.internal_path = QVariant();
    QVERIFY(reader.read(no_number).isEmpty());
    QCOMPARE(asked, QList<int>{0});
}

void TestPageBytesReader::inner_archive_in_memory()
{
    const QString inner_path = dir.filePath(QStringLiteral("inner.zip"));
    QVERIFY(write_zip(inner_path, {{QStringLiteral("a.png"), "inner a"}, {QStringLiteral("b.png"), "inner b"}}));
    // Both nodes point to this one buffer, so the second read finds the archive already open and
    // the count stays at 1.
    auto buffer = std::make_shared<const QByteArray>(file_bytes(inner_path));
    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    PageNode a;
    a.type = page_kind::zip_data;
    a.internal_path = QStringLiteral("a.png");
    a.raw_bytes_source = buffer;
    PageNode b = a;
    b.internal_path = QStringLiteral("b.png");
    QCOMPARE(reader.read(a), QByteArray("inner a"));
    QCOMPARE(reader.read(b), QByteArray("inner b"));
    QCOMPARE(pools.local_pool().opened_count.load(), 1);

    // An inner 7z without the 7z reader gives nothing (no tool for archives in memory).
    const QString inner7 = dir.filePath(QStringLiteral("inner.7z"));
    QVERIFY(write_7z(inner7, {{QStringLiteral("c.png"), "inner c"}}));
    PageNode c;
    c.type = page_kind::seven_zip_data;
    c.internal_path = QStringLiteral("c.png");
    c.raw_bytes_source = std::make_shared<const QByteArray>(file_bytes(inner7));
    QCOMPARE(reader.read(c), QByteArray("inner c"));
    reader.seven_zip_available = [] { return false; };
    // The tool is set so that a wrong call to it would return bytes and fail the check below.
    reader.tool_extract = [](const QString &, const QString &, qint64) { return QByteArray("tool"); };
    QVERIFY(reader.read(c).isEmpty());

    // A rar_data page that the RAR layer delivers never opens a reader.
    PageNode r = a;
    r.type = page_kind::rar_data;
    reader.nested_rar_layer = [](const std::shared_ptr<const QByteArray> &, const QString &, int, qint64) {
        return QByteArray("layer");
    };
    // The reads above have already opened archives in this pool, so the count is compared with its
    // value just before the read, not with a fixed number.
    const int opened_before = pools.local_pool().opened_count.load();
    QCOMPARE(reader.read(r), QByteArray("layer"));
    QCOMPARE(pools.local_pool().opened_count.load(), opened_before);
}

// The test functions defined after this line still run: moc takes the slots from the class
// declaration, not from where their bodies stand.
QTEST_GUILESS_MAIN(TestPageBytesReader)
#include "tst_page_bytes_reader.moc"

void TestPageBytesReader::members_of_one_name_read_their_own_bytes_data()
{
    QTest::addColumn<QString>("book");  // rar, zip, or rar inside a zip
    QTest::addColumn<bool>("rar_library");  // the RAR layer first (else the pooled reader only)
    QTest::newRow("rar, library") << QStringLiteral("rar") << true;
    QTest::newRow("rar, reader") << QStringLiteral("rar") << false;
    QTest::newRow("zip") << QStringLiteral("zip") << false;
    QTest::newRow("inner rar, library") << QStringLiteral("inner rar") << true;
    QTest::newRow("inner rar, reader") << QStringLiteral("inner rar") << false;
}

// Two members stored under one name are two pages, and each page reads its own member, in any
// order, from a fresh walk or from what an earlier walk kept.
void TestPageBytesReader::members_of_one_name_read_their_own_bytes()
{
    QFETCH(QString, book);
    QFETCH(bool, rar_library);
    QTemporaryDir tmp;
    // The first and third members share a name and differ in content, with another member stored
    // between them, so picking by name alone gives the wrong bytes for one of the two.
    const QByteArray rar = rar_fixtures::stored_rar5(
        {{"p/001.jpg", "first of the name"}, {"p/002.jpg", "between"}, {"p/001.jpg", "second of the name"}});
    QString path = tmp.filePath(QStringLiteral("book.cbr"));
    if (book == QLatin1String("rar")) {
        QVERIFY(write_file(path, rar));
    } else if (book == QLatin1String("zip")) {
        // libzip writes no two members of one name: the third is renamed in place.
        path = tmp.filePath(QStringLiteral("book.cbz"));
        QVERIFY(write_zip(path, {{QStringLiteral("p/001.jpg"), "first of the name"},
                                 {QStringLiteral("p/002.jpg"), "between"},
                                 {QStringLiteral("p/003.jpg"), "second of the name"}}));
        QByteArray raw = file_bytes(path);
        // Both names have the same length, so the sizes and offsets recorded in the ZIP stay
        // valid. The replacement changes each place where the name occurs, which covers the
        // member's local header as well as the central directory.
        QVERIFY(write_file(path, raw.replace("p/003.jpg", "p/001.jpg")));
    } else {
        path = tmp.filePath(QStringLiteral("outer.cbz"));
        QVERIFY(write_zip(path, {{QStringLiteral("inner.cbr"), rar}}));
    }
    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    PageList pages;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&pages](const PageList &scanned) { pages = scanned; });
    // Called directly, the scan runs on this thread, and the connected lambda has filled pages by
    // the time run returns.
    worker.run();

    ArchivePoolRegistry pools;
    PageBytesReader reader(pools);
    RarMemberCache library(viewable_extensions());
    if (rar_library) {
        // The hook passes the int on together with the name, since the name alone cannot tell the
        // two members apart.
        reader.rar_layer = [&library](const QString &p, const QString &m, int i, qint64 cap) {
            return library._extract_rar_bytes_via_dll(p, m, i, cap);
        };
        reader.nested_rar_layer = [&library](const std::shared_ptr<const QByteArray> &b, const QString &m, int i,
                                             qint64 cap) {
            return library._extract_nested_rar_bytes_via_dll(b, m, i, cap);
        };
    }
    if (book == QLatin1String("inner rar")) {
        QCOMPARE(pages.size(), 1);
        // The scan lists the inner archive as one placeholder page. Expanding it reads the inner
        // RAR's bytes through the same reader and gives the pages that replace the placeholder.
        const ExpansionResult expanded = expand_placeholder(
            pages[0], ExpansionKind::general, [&reader](const PageNode &n) { return reader.read(n); }, false);
        pages = expanded.pages;
    }
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages[0].internal_name(), QStringLiteral("p/001.jpg"));
    QCOMPARE(pages[1].internal_name(), QStringLiteral("p/001.jpg"));
    for (PageNode &p : pages)
        p.cached_bytes.clear();  // read from the archive, not from the scan's read-ahead
    // The expected bytes follow the page order, not the stored order: both p/001.jpg pages sort
    // before p/002.jpg and keep their stored order between themselves.
    const QList<QByteArray> expected{"first of the name", "second of the name", "between"};
    // Starting with page 1 asks for the second of the two equal names first, which a lookup by
    // name would answer with the first one's bytes. The repeated 1 and 0 at the end read again
    // what the earlier reads may have kept.
    for (const int i : {1, 0, 2, 1, 0}) {
        QCOMPARE(reader.read(pages[i]), expected[i]);
        // By the time page 0 is read, page 1 has been read as well, so the cache has to hold both
        // members of the one name as separate entries.
        if (rar_library && i == 0)
            QVERIFY(library.cached_members() >= 2);
    }
}
