#include "containers/archive_reader.h"
#include "containers/private_temp_dir.h"
#include "containers/rar_member_cache.h"
#include "containers/unrar_layer.h"
#include "rar_fixtures.h"
#include "support/stdout_capture.h"
#include "test_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

#include <unistd.h>
#include <zlib.h>

namespace {

const QSet<QString> kPages{QStringLiteral(".bin"), QStringLiteral(".txt"), QStringLiteral(".html"),
                           QStringLiteral(".lnk")};

// Every member with bytes, as the RAR reader (the fall-back road) reads them.
QList<QPair<QString, QByteArray>> reference_members(const QString &path)
{
    QList<QPair<QString, QByteArray>> out;
    auto r = open_archive_reader(path);
    if (!r.ok())
        return out;
    for (const MemberInfo &m : r.value->list()) {
        const Result<QByteArray> b = r.value->read_member(m.index);
        if (!m.is_dir && b.ok() && !b.value.isEmpty())
            out.append({m.name, b.value});
    }
    return out;
}

quint32 crc32(const QByteArray &bytes)
{
    return quint32(::crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

struct CloseArchive {
    void operator()(void *h) const { unrar_layer::RARCloseArchive(h); }
};
using OpenArchive = std::unique_ptr<void, CloseArchive>;

}  // namespace

class TestRarMemberCache : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void members_through_the_library_data();
    void members_through_the_library();
    void library_switched_off_leaves_it_to_the_reader();
    void walk_keeps_the_members_it_passes();
    void names_match_exactly_after_backslashes_turn();
    void budget_and_non_page_members();
    void refused_archives_give_empty_bytes_data();
    void refused_archives_give_empty_bytes();
    void mutated_archives_never_crash_data();
    void mutated_archives_never_crash();
    void damaged_stored_members_are_refused_data();
    void damaged_stored_members_are_refused();
    void walk_started_before_an_emptying_stores_nothing();
    void a_throw_inside_the_walk_closes_the_archive();
    void inner_archive_temp_file();
    void layer_walk_reports_results();
    void unconvertible_name_after_failed_allocation();
    void two_threads_and_clearing();
};

void TestRarMemberCache::members_through_the_library_data()
{
    QTest::addColumn<QString>("file");
    for (const char *f :
         {"rar.rar", "rar5_compressed.rar", "rar5_multiple_files.rar", "rar5_multiple_files_solid.rar",
          "rar5_solid.rar", "rar5_stored.rar", "rar5_stored_manyfiles.rar", "rar5_win32.rar", "rar_compress_best.rar",
          "rar_compress_normal.rar", "rar_subblock.rar", "rar_unicode.rar", "rar_windows.rar"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// RAR4 and RAR5, solid and not: the library gives the bytes the reader gives, members asked
// for from last to first (every one a fresh walk or a cache hit).
void TestRarMemberCache::members_through_the_library()
{
    QFETCH(QString, file);
    const QString path = fixture(file);
    const auto expected = reference_members(path);
    QVERIFY(!expected.isEmpty());
    RarMemberCache cache(kPages);
    for (qsizetype i = expected.size() - 1; i >= 0; --i)
        QCOMPARE(cache._extract_rar_bytes_via_dll(path, expected[i].first), expected[i].second);
    QVERIFY(cache._unrarlib_initialized());
    // Over a copy in memory, through an inner-archive temporary file, the same.
    const auto buffer = std::make_shared<const QByteArray>(file_bytes(path));
    RarMemberCache nested(kPages);
    for (const auto &[name, bytes] : expected)
        QCOMPARE(nested._extract_nested_rar_bytes_via_dll(buffer, name), bytes);
}

void TestRarMemberCache::library_switched_off_leaves_it_to_the_reader()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));
    RarMemberCache cache(kPages);
    cache.set_library_available(false);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test3.bin")), QByteArray());
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(std::make_shared<const QByteArray>(file_bytes(path)),
                                                     QStringLiteral("test3.bin")),
             QByteArray());
    QVERIFY(!cache._unrarlib_initialized());
    QCOMPARE(cache.walks_started(), 0);
    QVERIFY(cache.temp_files().isEmpty());
    // The road the caller takes next.
    auto r = open_archive_reader(path);
    QVERIFY(r.ok());
    QCOMPARE(r.value->read_member(3).value.size(), 4096);
}

void TestRarMemberCache::walk_keeps_the_members_it_passes()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));  // test.bin, test1.bin .. test6.bin
    const auto expected = reference_members(path);
    RarMemberCache cache(kPages);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test3.bin")), expected[3].second);
    QCOMPARE(cache.walks_started(), 1);
    QCOMPARE(cache.cached_members(), 4);  // the target and the three before it
    QVERIFY(!cache.is_cached(path, QStringLiteral("test4.bin")));
    QCOMPARE(cache.cached_bytes(), qint64(1200 + 3 * 4096));
    // Earlier members now come from memory; a later one walks again, skipping the kept ones.
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test1.bin")), expected[1].second);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test3.bin")), expected[3].second);
    QCOMPARE(cache.walks_started(), 1);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test5.bin")), expected[5].second);
    QCOMPARE(cache.walks_started(), 2);
    QCOMPARE(cache.cached_members(), 6);
    // A name the archive does not hold walks to the end and keeps the rest.
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("missing.bin")), QByteArray());
    QCOMPARE(cache.cached_members(), 7);
    cache.clear();
    QCOMPARE(cache.cached_members(), 0);
    QCOMPARE(cache.cached_bytes(), 0);
}

void TestRarMemberCache::names_match_exactly_after_backslashes_turn()
{
    const QString path = fixture(QStringLiteral("rar_windows.rar"));
    RarMemberCache cache(kPages);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("testdir\\test.txt")).size(), 16);
    QVERIFY(cache.is_cached(path, QStringLiteral("testdir/test.txt")));
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("TESTDIR/test.txt")), QByteArray());
}

void TestRarMemberCache::budget_and_non_page_members()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));
    const auto expected = reference_members(path);
    // 5000 bytes: test.bin (1200) fits; test1.bin (4096) would pass the budget and is skipped,
    // as is every later member but the target, which is returned and not kept.
    RarMemberCache cache(kPages, 5000);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test6.bin")), expected[6].second);
    QCOMPARE(cache.cached_members(), 1);
    QCOMPARE(cache.cached_bytes(), 1200);
    QVERIFY(!cache.is_cached(path, QStringLiteral("test6.bin")));

    // Only page members are kept: here only ".bin" members are pages.
    const QString many = fixture(QStringLiteral("rar5_stored_manyfiles.rar"));  // make_uue.tcl, cebula.txt, test.bin
    RarMemberCache bins({QStringLiteral(".bin")});
    QCOMPARE(bins._extract_rar_bytes_via_dll(many, QStringLiteral("test.bin")).size(), 1200);
    QCOMPARE(bins.cached_members(), 1);
    // A non-page member asked for is still read, and not kept.
    QCOMPARE(bins._extract_rar_bytes_via_dll(many, QStringLiteral("cebula.txt")).size(), 814);
    QCOMPARE(bins.cached_members(), 1);

    // A target larger than the member cap is refused without decompressing it.
    RarMemberCache capped(kPages);
    capped.set_member_size_cap(4095);
    QCOMPARE(capped._extract_rar_bytes_via_dll(path, QStringLiteral("test2.bin")), QByteArray());
    QCOMPARE(capped._extract_rar_bytes_via_dll(path, QStringLiteral("test.bin")).size(), 1200);
}

void TestRarMemberCache::refused_archives_give_empty_bytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("member");
    const QByteArray solid = file_bytes(fixture(QStringLiteral("rar5_solid.rar")));
    QTest::newRow("encrypted data") << file_bytes(fixture(QStringLiteral("rar_encryption_data.rar")))
                                    << QStringLiteral("foo.txt");
    QTest::newRow("encrypted headers") << file_bytes(fixture(QStringLiteral("rar_encryption_header.rar")))
                                       << QStringLiteral("foo.txt");
    QTest::newRow("cut inside the last member") << solid.left(solid.size() - 200) << QStringLiteral("test6.bin");
    QTest::newRow("cut early") << solid.left(100) << QStringLiteral("test.bin");
    QTest::newRow("not a RAR") << QByteArray("PK\x03\x04 not at all", 16) << QStringLiteral("a.jpg");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("a.jpg");
}

void TestRarMemberCache::refused_archives_give_empty_bytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, member);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.cbr"));
    QVERIFY(write_bytes(path, bytes));
    RarMemberCache cache(kPages);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, member), QByteArray());
    QCOMPARE(cache._extract_rar_bytes_via_dll(dir.filePath(QStringLiteral("gone.rar")), member), QByteArray());
    QVERIFY(!cache.is_cached(path, member));
}

void TestRarMemberCache::mutated_archives_never_crash_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("rar4") << QStringLiteral("rar_compress_best.rar");
    QTest::newRow("rar5 solid") << QStringLiteral("rar5_solid.rar");
}

// Copies with a few bytes changed (fixed seed): every member read ends, with bytes or none.
void TestRarMemberCache::mutated_archives_never_crash()
{
    QFETCH(QString, file);
    const QByteArray original = file_bytes(fixture(file));
    const auto names = reference_members(fixture(file));
    SeededNoise noise(0x2545F491u);
    RarMemberCache cache(kPages);
    cache.set_member_size_cap(1 << 22);
    for (int round = 0; round < 40; ++round) {
        const auto buffer = std::make_shared<const QByteArray>(noise.damaged(original, 3));
        for (const auto &member : names)
            QVERIFY(cache._extract_nested_rar_bytes_via_dll(buffer, member.first).size() <= (1 << 22));
        cache.clear();
    }
}

void TestRarMemberCache::damaged_stored_members_are_refused_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("neighbour");  // another member, left intact
    const auto real = [](const char *file) { return file_bytes(fixture(QString::fromLatin1(file))); };
    QTest::newRow("rar5 stored, crc32") << real("rar5_stored_manyfiles.rar") << QStringLiteral("cebula.txt")
                                        << QStringLiteral("test.bin");
    QTest::newRow("rar4 stored") << real("rar_windows.rar") << QStringLiteral("testdir/test.txt")
                                 << QStringLiteral("testshortcut.lnk");
    QTest::newRow("rar4 stored, first member")
        << real("rar.rar") << QStringLiteral("test.txt") << QStringLiteral("testdir/test.txt");
    const QByteArray page(3000, 'p');
    QTest::newRow("rar5 stored, blake2sp only")
        << rar_fixtures::stored_rar5({{"001.jpg", page, false, true}, {"002.jpg", page + "2", false, true}})
        << QStringLiteral("001.jpg") << QStringLiteral("002.jpg");
}

// A stored member whose data was changed after archiving (its header, and the header's own CRC,
// intact) is refused by the library and by the RAR reader; its neighbours still read.
void TestRarMemberCache::damaged_stored_members_are_refused()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, member);
    QFETCH(QString, neighbour);
    QTemporaryDir dir;
    const QString intact_path = dir.filePath(QStringLiteral("intact.rar"));
    QVERIFY(write_bytes(intact_path, archive));
    const auto expected = reference_members(intact_path);
    const auto bytes_of = [&expected](const QString &name) {
        for (const auto &[n, b] : expected)
            if (n == name || QString(n).replace(u'\\', u'/') == name)
                return b;
        return QByteArray();
    };
    const QByteArray good = bytes_of(member);
    QVERIFY(!good.isEmpty());
    QVERIFY(!bytes_of(neighbour).isEmpty());
    const qsizetype at = archive.indexOf(good);
    QVERIFY(at > 0);
    QByteArray damaged = archive;
    damaged[at + good.size() / 2] = char(damaged[at + good.size() / 2] ^ 0x20);
    const QString path = dir.filePath(QStringLiteral("damaged.cbr"));
    QVERIFY(write_bytes(path, damaged));

    // The library: on disk and in memory.
    RarMemberCache cache(kPages);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, member), QByteArray());
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, neighbour), bytes_of(neighbour));
    QVERIFY(!cache.is_cached(path, member));
    const auto buffer = std::make_shared<const QByteArray>(damaged);
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(buffer, member), QByteArray());
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(buffer, neighbour), bytes_of(neighbour));

    // The RAR reader, on disk and in memory.
    for (const bool in_memory : {false, true}) {
        const auto opened = in_memory ? open_archive_reader(damaged) : open_archive_reader(path);
        QVERIFY(opened.ok());
        for (const MemberInfo &m : opened.value->list()) {
            const QString name = QString(m.name).replace(u'\\', u'/');
            const Result<QByteArray> r = opened.value->read_member(m.index);
            if (name == member)
                QCOMPARE(r.error, ReadError::damaged);
            else if (name == neighbour)
                QCOMPARE(r.value, bytes_of(neighbour));
        }
    }
}

// A failed allocation in the middle of a walk: the line is printed, the archive is closed, the
// result is empty, and the next read walks again as usual.
void TestRarMemberCache::a_throw_inside_the_walk_closes_the_archive()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));
    const auto expected = reference_members(path);
    RarMemberCache cache(kPages);
    bool fail = true;
    cache.set_walk_observer([&fail](const QString &) {
        if (fail)
            throw std::bad_alloc();
    });
    const int open_before = unrar_layer::open_archive_count();
    QByteArray got("not called");
    const QByteArray printed = stdout_of([&] { got = cache._extract_rar_bytes_via_dll(path, expected[3].first); });
    QCOMPARE(got, QByteArray());
    QVERIFY2(printed.contains("❌ extract_rar_bytes_via_dll で例外発生: "), printed.constData());
    QCOMPARE(unrar_layer::open_archive_count(), open_before);
    fail = false;
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, expected[3].first), expected[3].second);
    QCOMPARE(unrar_layer::open_archive_count(), open_before);
}

void TestRarMemberCache::walk_started_before_an_emptying_stores_nothing()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));
    const auto expected = reference_members(path);
    RarMemberCache cache(kPages);
    int seen = 0;
    cache.set_walk_observer([&](const QString &) {
        if (++seen == 2)
            cache.clear();  // the book changed while the walk was on its third member
    });
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test4.bin")), expected[4].second);
    QCOMPARE(cache.cached_members(), 0);
    QCOMPARE(cache.cached_bytes(), 0);
    cache.set_walk_observer(nullptr);
    QCOMPARE(cache._extract_rar_bytes_via_dll(path, QStringLiteral("test4.bin")), expected[4].second);
    QCOMPARE(cache.cached_members(), 5);
}

void TestRarMemberCache::inner_archive_temp_file()
{
    const auto buffer = std::make_shared<const QByteArray>(file_bytes(fixture(QStringLiteral("rar5_solid.rar"))));
    RarMemberCache cache(kPages);
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(buffer, QStringLiteral("test1.bin")).size(), 4096);
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(buffer, QStringLiteral("test5.bin")).size(), 4096);
    const QStringList files = cache.temp_files();
    QCOMPARE(files.size(), 1);
    const QString first = files.first();
    QVERIFY(first.endsWith(QLatin1String(".rar")));
    QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(PrivateTempDir::path()).absoluteFilePath());
    // Deleted behind the program's back: the next read writes a new one, under a new name.
    QVERIFY(QFile::remove(first));
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(buffer, QStringLiteral("test6.bin")).size(), 4096);
    QCOMPARE(cache.temp_files().size(), 1);
    QVERIFY(cache.temp_files().first() != first);
    const QString second = cache.temp_files().first();
    cache.clear();
    QVERIFY(cache.temp_files().isEmpty());
    QVERIFY(!QFileInfo::exists(second));

    // A new buffer at the address of a freed one is a different archive: it gets its own file.
    QByteArray slot = file_bytes(fixture(QStringLiteral("rar5_solid.rar")));
    auto first_owner = std::make_shared<int>(1);
    std::shared_ptr<const QByteArray> old_buffer(first_owner, &slot);
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(old_buffer, QStringLiteral("test.bin")).size(), 1200);
    old_buffer.reset();
    first_owner.reset();
    slot = file_bytes(fixture(QStringLiteral("rar5_stored.rar")));
    auto second_owner = std::make_shared<int>(2);
    const std::shared_ptr<const QByteArray> new_buffer(second_owner, &slot);
    QCOMPARE(cache._extract_nested_rar_bytes_via_dll(new_buffer, QStringLiteral("helloworld.txt")).size(), 29);
    QCOMPARE(cache.temp_files().size(), 1);
    const QString third = cache.temp_files().first();
    cache.clear();
    QVERIFY(!QFileInfo::exists(third));
}

void TestRarMemberCache::layer_walk_reports_results()
{
    using namespace unrar_layer;
    const std::wstring path = fixture(QStringLiteral("rar5_multiple_files_solid.rar")).toStdWString();
    RAROpenArchiveDataEx open_data;
    open_data.ArcNameW = path.c_str();
    open_data.OpenMode = RAR_OM_EXTRACT;
    OpenArchive owner(RAROpenArchiveEx(&open_data));
    ArchiveHandle h = owner.get();
    QVERIFY(h);
    QCOMPARE(open_data.OpenResult, 0u);
    QByteArray data;
    RARSetCallback(
        h,
        [](unsigned msg, LPARAM user, LPARAM p1, LPARAM p2) {
            if (msg == UCM_PROCESSDATA)
                reinterpret_cast<QByteArray *>(user)->append(reinterpret_cast<const char *>(p1), qsizetype(p2));
            return 1;
        },
        reinterpret_cast<LPARAM>(&data));
    RARHeaderDataEx header;
    QStringList names;
    int op = 0;
    while (RARReadHeaderEx(h, &header) == ERAR_SUCCESS) {
        names << QString::fromWCharArray(header.FileNameW);
        QCOMPARE(RARProcessFile(h, (op++ % 2) ? RAR_TEST : RAR_SKIP, nullptr, nullptr), ERAR_SUCCESS);
    }
    QCOMPARE(RARReadHeaderEx(h, &header), ERAR_END_ARCHIVE);
    // Processing twice, or without a header, is refused.
    QVERIFY(RARProcessFile(h, RAR_TEST, nullptr, nullptr) != ERAR_SUCCESS);
    owner.reset();
    QCOMPARE(names, (QStringList{"test1.bin", "test2.bin", "test3.bin", "test4.bin"}));
    QCOMPARE(data.size(), 2 * 4096);  // the second and fourth, tested

    // Over a memory buffer; and an open that fails says so.
    const QByteArray bytes = file_bytes(fixture(QStringLiteral("rar.rar")));
    RAROpenArchiveDataEx mem;
    mem.ArcData = &bytes;
    mem.OpenMode = RAR_OM_EXTRACT;
    owner.reset(RAROpenArchiveEx(&mem));
    QVERIFY(owner);
    QCOMPARE(RARReadHeaderEx(owner.get(), &header), ERAR_SUCCESS);
    QCOMPARE(QString::fromWCharArray(header.FileNameW), QStringLiteral("test.txt"));
    QCOMPARE(header.UnpSize, 20u);
    owner.reset();
    const std::wstring missing = L"/nonexistent/x.rar";
    RAROpenArchiveDataEx bad;
    bad.ArcNameW = missing.c_str();
    bad.OpenMode = RAR_OM_EXTRACT;
    QVERIFY(!RAROpenArchiveEx(&bad));
    QVERIFY(bad.OpenResult != 0);
}

// A member name that does not convert, read while errno still says ENOMEM from an allocation
// that failed before: libarchive ended the process on it.
void TestRarMemberCache::unconvertible_name_after_failed_allocation()
{
    using namespace unrar_layer;
    // rar.rar (RAR 4) with its first member renamed "t\xffst.txt" in the local code page, and
    // the header's check value made again.
    QByteArray bytes = file_bytes(fixture(QStringLiteral("rar.rar")));
    const qsizetype name_at = bytes.indexOf("test.txt");
    const qsizetype header_at = 7 + 13;  // after the signature and the archive header
    QVERIFY(name_at > header_at);
    QCOMPARE(quint8(bytes[header_at + 2]), quint8(0x74));  // a file header
    bytes[name_at + 1] = char(0xFF);
    const int header_size = quint8(bytes[header_at + 5]) | quint8(bytes[header_at + 6]) << 8;
    const quint32 crc = crc32(bytes.mid(header_at + 2, header_size - 2));
    bytes[header_at] = char(crc & 0xFF);
    bytes[header_at + 1] = char((crc >> 8) & 0xFF);

    RAROpenArchiveDataEx mem;
    mem.ArcData = &bytes;
    mem.OpenMode = RAR_OM_EXTRACT;
    errno = ENOMEM;
    OpenArchive owner(RAROpenArchiveEx(&mem));
    QVERIFY(owner);
    RARHeaderDataEx header;
    int members = 0;
    for (;;) {
        errno = ENOMEM;
        if (RARReadHeaderEx(owner.get(), &header) != ERAR_SUCCESS)
            break;
        ++members;
        RARProcessFile(owner.get(), RAR_SKIP, nullptr, nullptr);
    }
    QCOMPARE(members, 5);
}

// THREADED: the main thread and the preload thread read pages of one book through one cache
// while the book changes under them; every result is the member or empty, never another's.
void TestRarMemberCache::two_threads_and_clearing()
{
    const QString path = fixture(QStringLiteral("rar5_solid.rar"));
    const auto expected = reference_members(path);
    const auto buffer = std::make_shared<const QByteArray>(file_bytes(path));
    RarMemberCache cache(kPages, 9000);
    std::atomic<int> wrong{0}, delivered{0};
    auto reader = [&](int offset) {
        for (int round = 0; round < 40; ++round) {
            const auto &[name, bytes] = expected[(round + offset) % expected.size()];
            const QByteArray got = round % 3 ? cache._extract_rar_bytes_via_dll(path, name)
                                             : cache._extract_nested_rar_bytes_via_dll(buffer, name);
            if (!got.isEmpty() && got != bytes)
                ++wrong;
            if (!got.isEmpty())
                ++delivered;
        }
    };
    QThread *a = QThread::create(reader, 0);
    QThread *b = QThread::create(reader, 3);
    a->start();
    b->start();
    while (!a->isFinished() || !b->isFinished()) {
        cache.clear();
        QThread::msleep(1);
    }
    a->wait();
    b->wait();
    delete a;
    delete b;
    QCOMPARE(wrong.load(), 0);
    QVERIFY(delivered.load() > 0);
    QVERIFY(cache.cached_bytes() <= 9000);
}

QTEST_GUILESS_MAIN(TestRarMemberCache)
#include "tst_rar_member_cache.moc"
