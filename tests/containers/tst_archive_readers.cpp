#include "containers/archive_load_worker.h"
#include "containers/archive_reader.h"
#include "containers/libarchive_reader.h"
#include "containers/zip_reader.h"
#include "core/file_kinds.h"
#include "test_files.h"

#include "book_fixtures.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <cerrno>
#include <functional>

namespace {

QString sha_prefix(const QByteArray &b)
{
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex().left(16));
}

int index_of(const ArchiveReader &r, const QString &name)
{
    for (const MemberInfo &m : r.list())
        if (m.name == name)
            return m.index;
    return -1;
}

struct ZipEntry {
    QByteArray name;
    QByteArray data;
    zip_flags_t name_encoding;
};

// A ZIP written by libzip with the names' stated encodings.
bool write_zip(const QString &path, const QList<ZipEntry> &entries)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const ZipEntry &e : entries) {
        zip_source_t *s = zip_source_buffer(z, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        if (zip_file_add(z, e.name.constData(), s, e.name_encoding) < 0) {
            qWarning() << zip_strerror(z);
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

using book_fixtures::write_7z;

QByteArray page_bytes(int i)
{
    return QByteArray(3000 + i * 7, char('a' + i % 26)) + QByteArray::number(i);
}

// A two-member ZIP (a.png, b.png holding page_bytes(1) and (2)) with a little-endian field
// of the first member rewritten in its local header and in its central directory entry.
QByteArray zip_with_first_member_patched(int local_offset, int central_offset, quint32 value, int width)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("patched.zip"));
    if (!write_zip(path, {{QByteArray("a.png"), page_bytes(1), ZIP_FL_ENC_GUESS},
                          {QByteArray("b.png"), page_bytes(2), ZIP_FL_ENC_GUESS}}))
        return {};
    QByteArray raw = file_bytes(path);
    const auto patch = [&](const QByteArray &signature, int offset) {
        const qsizetype at = raw.indexOf(signature);
        for (int i = 0; i < width; ++i)
            raw[at + offset + i] = char((value >> (8 * i)) & 0xFF);
    };
    patch(QByteArray("PK\x03\x04", 4), local_offset);
    patch(QByteArray("PK\x01\x02", 4), central_offset);
    return raw;
}

// A solid 7z of `count` members holding page_bytes(i), named by `name`; its path, or empty.
QString make_pages_7z(const QTemporaryDir &dir, int count, const std::function<QString(int)> &name)
{
    const QString path = dir.filePath(QStringLiteral("pages.cb7"));
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 0; i < count; ++i)
        entries.append({name(i), page_bytes(i)});
    return write_7z(path, entries) ? path : QString();
}

}  // namespace

class TestArchiveReaders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void zip_methods_libzip_lacks_use_fallback_data();
    void zip_methods_libzip_lacks_use_fallback();
    void zip_names_utf8_and_cp437();
    void zip_flagged_name_not_utf8_is_kept();
    void damaged_input_fails_cleanly_data();
    void damaged_input_fails_cleanly();
    void mutated_archives_never_crash_data();
    void mutated_archives_never_crash();
    void truncated_zip_keeps_members_before_the_cut();
    void zip_recorded_size_lies_data();
    void zip_recorded_size_lies();
    void zip_method_nobody_decodes_data();
    void zip_method_nobody_decodes();
    void sequential_reader_keeps_its_position();
    void pages_out_of_stored_order_data();
    void pages_out_of_stored_order();
    void for_each_member_one_pass_and_stop();
    void member_size_cap_data();
    void member_size_cap();
    void detection_by_content_not_name();
    void unconvertible_name_after_failed_allocation_data();
    void unconvertible_name_after_failed_allocation();
    void encryption_named_in_error_texts_data();
    void encryption_named_in_error_texts();
};

// Every fixture read over its path and over a memory copy: each member either gives its
// recorded number of bytes or fails with the stated reason.
void TestArchiveReaders::fixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<ReadError>("open_error");
    QTest::addColumn<QString>("member");
    QTest::addColumn<ReadError>("member_error");
    QTest::addColumn<QString>("sha");  // of the member's bytes, first 16 hex digits

    const ReadError ok = ReadError::none;
    const QString file1 = QStringLiteral("ea4bf20fca5f0768");  // the same text in every 7z method
    const QString vimrc = QStringLiteral("b16e85e457397ab2");  // the same file in every ZIPX method
    auto row = [](const char *file, ReadError open, const char *member, ReadError err, const QString &sha) {
        QTest::addRow("%s", file) << QString::fromLatin1(file) << open << QString::fromUtf8(member) << err << sha;
    };
    row("7zip_bcj2_lzma2_1.7z", ok, "x86exe", ok, {});
    row("7zip_bzip2.7z", ok, "file1", ok, file1);
    row("7zip_copy.7z", ok, "file1", ok, {});
    row("7zip_deflate.7z", ok, "file1", ok, file1);
    row("7zip_delta_lzma2.7z", ok, "file1", ok, {});
    row("7zip_empty_archive.7z", ok, "", ok, {});
    row("7zip_encryption.7z", ok, "bar.txt", ReadError::encrypted, {});
    row("7zip_encryption_header.7z", ReadError::encrypted, "", ok, {});
    row("7zip_lzma1.7z", ok, "file1", ok, file1);
    row("7zip_lzma2.7z", ok, "file1", ok, file1);
    row("7zip_ppmd.7z", ok, "ppmd_test.txt", ok, {});
    row("rar.rar", ok, "testdir/test.txt", ok, {});
    row("rar5_compressed.rar", ok, "test.bin", ok, {});
    row("rar5_multiple_files.rar", ok, "test4.bin", ok, {});
    row("rar5_multiple_files_solid.rar", ok, "test4.bin", ok, {});
    row("rar5_solid.rar", ok, "test6.bin", ok, {});
    row("rar5_stored.rar", ok, "helloworld.txt", ok, {});
    row("rar5_stored_manyfiles.rar", ok, "test.bin", ok, {});
    row("rar5_win32.rar", ok, "test6.bin", ok, {});
    row("rar_compress_best.rar", ok, "testdir/LibarchiveAddingTest.html", ok, {});
    row("rar_compress_normal.rar", ok, "testdir/LibarchiveAddingTest.html", ok, {});
    row("rar_encryption_data.rar", ok, "bar.txt", ReadError::encrypted, {});
    row("rar_encryption_header.rar", ReadError::encrypted, "", ok, {});
    row("rar_subblock.rar", ok, "test.txt", ok, {});
    row("rar_unicode.rar", ok, "表だよ/漢字長いファイル名long-filename-in-漢字.txt", ok, {});
    row("rar_windows.rar", ok, "testshortcut.lnk", ok, {});
    row("zip.zip", ok, "file2", ReadError::damaged, {});  // its CRC is wrong on purpose
    row("zip_7075_utf8_paths.zip", ok, "File 4 - å.txt", ok, {});
    row("zip_7z_deflate.zip", ok, "libxkbcommon-x11.so.0.0.0", ok, {});
    row("zip_bzip2.zipx", ok, "vimrc", ok, vimrc);
    row("zip_filename_utf8_jp.zip", ok, "表だよ/漢字.txt", ok, {});
    row("zip_lzma.zipx", ok, "vimrc", ok, vimrc);
    row("zip_mac_metadata.zip", ok, "__MACOSX/._file3", ok, {});
    row("zip_nested.zip", ok, "small.zip", ok, {});
    row("zip_ppmd8.zipx", ok, "vimrc", ok, vimrc);
    row("zip_traditional_encryption_data.zip", ok, "foo.txt", ReadError::encrypted, {});
    row("zip_winzip_aes256.zip", ok, "README", ReadError::encrypted, {});
    row("zip_xz_multi.zipx", ok, "profile", ok, {});
    row("zip_zip64a.zip", ok, "-", ok, {});
    row("zip_zstd.zipx", ok, "vimrc", ok, vimrc);
}

void TestArchiveReaders::fixtures()
{
    QFETCH(QString, file);
    QFETCH(ReadError, open_error);
    QFETCH(QString, member);
    QFETCH(ReadError, member_error);
    QFETCH(QString, sha);

    const QString path = fixture(file);
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    for (const bool in_memory : {false, true}) {
        auto opened = in_memory ? open_archive_reader(file_bytes(path)) : open_archive_reader(path);
        QCOMPARE(opened.error, open_error);
        if (!opened.ok())
            continue;
        ArchiveReader &r = *opened.value;
        QCOMPARE(r.listing_error(), ReadError::none);
        if (member.isEmpty())
            continue;
        const int index = index_of(r, member);
        QVERIFY2(index >= 0, qPrintable(member));
        // Every other member reads; directories and links give empty bytes.
        for (const MemberInfo &m : r.list()) {
            const Result<QByteArray> got = r.read_member(m.index);
            if (m.index == index) {
                QCOMPARE(got.error, member_error);
                if (!got.ok())
                    continue;
                if (!sha.isEmpty())
                    QCOMPARE(sha_prefix(got.value), sha);
            } else if (!got.ok()) {
                QCOMPARE(got.error, member_error);  // the archive's other members share its fault
                continue;
            }
            QCOMPARE(qint64(got.value.size()), m.size);
        }
    }
}

void TestArchiveReaders::zip_methods_libzip_lacks_use_fallback_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("lzma") << QStringLiteral("zip_lzma.zipx");
    QTest::newRow("ppmd") << QStringLiteral("zip_ppmd8.zipx");
    QTest::newRow("zstd") << QStringLiteral("zip_zstd.zipx");
}

void TestArchiveReaders::zip_methods_libzip_lacks_use_fallback()
{
    QFETCH(QString, file);
    auto r = ZipReader::open_file(fixture(file));
    QVERIFY(r.ok());
    QVERIFY(!r.value->used_fallback());
    const Result<QByteArray> got = r.value->read_member(0);
    QVERIFY2(got.ok(), qPrintable(got.detail));
    QCOMPARE(got.value.size(), 912);
    QVERIFY(r.value->used_fallback());
    // Read again: the fall-back reader steps back to the member.
    QCOMPARE(r.value->read_member(0).value, got.value);
}

void TestArchiveReaders::zip_names_utf8_and_cp437()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.zip"));
    // libzip writes no unflagged non-ASCII name, so ASCII stand-ins of the same length are
    // written and their bytes replaced in the local headers and the central directory.
    QVERIFY(write_zip(path, {
                                {QByteArray("Qber.jpg"), "a", ZIP_FL_ENC_GUESS},
                                {QByteArray("\xE6\x97\xA5\xE6\x9C\xAC.jpg"), "b", ZIP_FL_ENC_UTF_8},  // "日本", flagged
                                {QByteArray("QQ.jpg"), "c", ZIP_FL_ENC_GUESS},
                                {QByteArray("plain/ascii.png"), "d", ZIP_FL_ENC_GUESS},
                            }));
    QByteArray raw = file_bytes(path);
    QCOMPARE(raw.count("Qber.jpg"), 2);
    raw.replace("Qber.jpg", "\x81"
                            "ber.jpg");  // CP437 0x81 is "ü"
    raw.replace("QQ.jpg", "\xC3\xA4.jpg");  // UTF-8 bytes of "ä", yet no flag
    QVERIFY(write_bytes(path, raw));
    for (const bool in_memory : {false, true}) {
        auto r = in_memory ? open_archive_reader(file_bytes(path)) : open_archive_reader(path);
        QVERIFY(r.ok());
        QStringList names;
        for (const MemberInfo &m : r.value->list())
            names << m.name;
        // Without the flag the bytes are code page 437, even when they happen to be valid UTF-8.
        QCOMPARE(names, (QStringList{QStringLiteral("über.jpg"), QStringLiteral("日本.jpg"), QStringLiteral("├ñ.jpg"),
                                     QStringLiteral("plain/ascii.png")}));
        QCOMPARE(r.value->read_member(2).value, QByteArray("c"));
    }
}

// A member whose name is flagged UTF-8 but is not: it is listed under the name decoded with
// replacement characters, and reads like any other.
void TestArchiveReaders::zip_flagged_name_not_utf8_is_kept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("names.cbz"));
    QVERIFY(write_zip(path, {
                                {QByteArray("\xE6\x97\xA5\xE6\x9C\xAC.jpg"), "bad name", ZIP_FL_ENC_UTF_8},
                                {QByteArray("\xE6\x97\xA5.jpg"), "good name", ZIP_FL_ENC_UTF_8},
                            }));
    QByteArray raw = file_bytes(path);
    QCOMPARE(raw.count("\xE6\x97\xA5\xE6\x9C\xAC.jpg"), 2);
    raw.replace("\xE6\x97\xA5\xE6\x9C\xAC.jpg", "\xE6\x97\xA5\xFF\x9C\xAC.jpg");  // 0xFF is never UTF-8
    QVERIFY(write_bytes(path, raw));
    for (const bool in_memory : {false, true}) {
        auto r = in_memory ? open_archive_reader(file_bytes(path)) : open_archive_reader(path);
        QVERIFY(r.ok());
        const QList<MemberInfo> members = r.value->list();
        QCOMPARE(members.size(), 2);
        QCOMPARE(members[0].name, QString::fromUtf8("\xE6\x97\xA5\xFF\x9C\xAC.jpg"));
        QVERIFY(members[0].name.endsWith(QLatin1String(".jpg"))
                && members[0].name.contains(QChar::ReplacementCharacter));
        QCOMPARE(members[1].name, QStringLiteral("日.jpg"));
        QCOMPARE(r.value->read_member(0).value, QByteArray("bad name"));
        QCOMPARE(r.value->read_member(1).value, QByteArray("good name"));
    }
    // In the book: both are pages.
    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    PageList pages;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&pages](const PageList &scanned) { pages = scanned; });
    worker.run();
    QCOMPARE(pages.size(), 2);
    QStringList shown;
    for (const PageNode &p : pages)
        shown << p.display_name;
    shown.sort();
    QCOMPARE(shown, (QStringList{QStringLiteral("日.jpg"), QString::fromUtf8("\xE6\x97\xA5\xFF\x9C\xAC.jpg")}));
}

void TestArchiveReaders::damaged_input_fails_cleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray zip = file_bytes(fixture(QStringLiteral("zip_7z_deflate.zip")));
    const QByteArray seven = file_bytes(fixture(QStringLiteral("7zip_lzma2.7z")));
    const QByteArray rar5 = file_bytes(fixture(QStringLiteral("rar5_solid.rar")));
    const QByteArray rar4 = file_bytes(fixture(QStringLiteral("rar_compress_best.rar")));
    QByteArray noise(4096, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 2654435761u) >> 13);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("noise") << noise;
    QTest::newRow("zip magic then noise") << QByteArray("PK\x03\x04", 4) + noise;
    QTest::newRow("7z magic then noise") << QByteArray("7z\xBC\xAF\x27\x1C", 6) + noise;
    QTest::newRow("rar5 magic then noise") << QByteArray("Rar!\x1A\x07\x01\x00", 8) + noise;
    QTest::newRow("rar4 magic then noise") << QByteArray("Rar!\x1A\x07\x00", 7) + noise;
    for (int cut : {12, 40, 2}) {
        QTest::addRow("zip cut to 1/%d", cut) << zip.left(zip.size() / cut);
        QTest::addRow("7z cut to 1/%d", cut) << seven.left(seven.size() / cut);
        QTest::addRow("rar5 solid cut to 1/%d", cut) << rar5.left(rar5.size() / cut);
        QTest::addRow("rar4 cut to 1/%d", cut) << rar4.left(rar4.size() / cut);
    }
    QByteArray flipped = rar5;
    for (int i = 200; i < flipped.size(); i += 97)
        flipped[i] = char(flipped[i] ^ 0x5A);
    QTest::newRow("rar5 bytes flipped") << flipped;
    QByteArray flipped7 = seven;
    for (int i = 40; i < flipped7.size(); i += 31)
        flipped7[i] = char(flipped7[i] ^ 0x5A);
    QTest::newRow("7z bytes flipped") << flipped7;
}

// Opening may fail or succeed with a partial listing; every read ends with bytes or a reason.
void TestArchiveReaders::damaged_input_fails_cleanly()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.cbz"));
    QVERIFY(write_bytes(path, bytes));
    for (const bool in_memory : {false, true}) {
        auto r = in_memory ? open_archive_reader(bytes) : open_archive_reader(path);
        if (!r.ok()) {
            QVERIFY(r.error != ReadError::none);
            continue;
        }
        // Bytes reported as read are the whole member: never a part of it passed off as all.
        for (const MemberInfo &m : r.value->list()) {
            const Result<QByteArray> got = r.value->read_member(m.index);
            if (!got.ok())
                QVERIFY(got.value.isEmpty());
            else if (!m.is_dir && m.size > 0)
                QCOMPARE(qint64(got.value.size()), m.size);
        }
        r.value->for_each_member(nullptr, [](const MemberInfo &, const QByteArray &) { return true; });
    }
}

void TestArchiveReaders::mutated_archives_never_crash_data()
{
    QTest::addColumn<QString>("file");
    for (const char *f :
         {"zip_7z_deflate.zip", "zip_xz_multi.zipx", "zip_ppmd8.zipx", "7zip_lzma2.7z", "7zip_bcj2_lzma2_1.7z",
          "7zip_ppmd.7z", "rar_compress_best.rar", "rar5_solid.rar", "rar5_compressed.rar"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// Many copies of a real archive, each with a few bytes changed at places chosen by a fixed
// seed: every copy opens or is refused, and every member gives its bytes or a reason.
void TestArchiveReaders::mutated_archives_never_crash()
{
    QFETCH(QString, file);
    const QByteArray original = file_bytes(fixture(file));
    QVERIFY(!original.isEmpty());
    SeededNoise noise(0x9E3779B9u ^ quint32(original.size()));
    for (int round = 0; round < 60; ++round) {
        const QByteArray bytes = noise.damaged(original, 1 + int(noise.next() % 4));
        auto r = open_archive_reader(bytes);
        if (!r.ok())
            continue;
        r.value->set_member_size_cap(1 << 22);
        for (const MemberInfo &m : r.value->list()) {
            const Result<QByteArray> got = r.value->read_member(m.index);
            QVERIFY(got.ok() || got.value.isEmpty());
            QVERIFY(got.value.size() <= (1 << 22));
        }
    }
}

void TestArchiveReaders::truncated_zip_keeps_members_before_the_cut()
{
    QTemporaryDir dir;
    const QString full = dir.filePath(QStringLiteral("full.zip"));
    QList<ZipEntry> entries;
    for (int i = 0; i < 6; ++i)
        entries.append({QByteArray("p") + QByteArray::number(i) + ".png", page_bytes(i), ZIP_FL_ENC_GUESS});
    QVERIFY(write_zip(full, entries));
    const QByteArray whole = file_bytes(full);
    const QByteArray cut = whole.left(whole.size() * 2 / 3);  // the central directory is gone

    auto r = open_archive_reader(cut);
    QVERIFY2(r.ok(), qPrintable(r.detail));
    QVERIFY(r.value->list().size() >= 3);
    QCOMPARE(r.value->read_member(0).value, page_bytes(0));
    QCOMPARE(r.value->read_member(2).value, page_bytes(2));
}

void TestArchiveReaders::zip_recorded_size_lies_data()
{
    QTest::addColumn<quint32>("claimed");
    QTest::addColumn<ReadError>("error");
    QTest::newRow("less than stored") << quint32(100) << ReadError::damaged;
    QTest::newRow("more than stored") << quint32(5000) << ReadError::damaged;
    QTest::newRow("beyond the cap") << quint32(0xFFFFFFF0u) << ReadError::too_large;
}

// Both size fields of a member rewritten: the reader never returns the wrong amount as good.
void TestArchiveReaders::zip_recorded_size_lies()
{
    QFETCH(quint32, claimed);
    QFETCH(ReadError, error);
    auto r = open_archive_reader(zip_with_first_member_patched(22, 24, claimed, 4));
    QVERIFY(r.ok());
    r.value->set_member_size_cap(1 << 20);
    const Result<QByteArray> got = r.value->read_member(0);
    QCOMPARE(got.error, error);
    QVERIFY(got.value.isEmpty());
    QCOMPARE(r.value->read_member(1).value, page_bytes(2));
}

void TestArchiveReaders::zip_method_nobody_decodes_data()
{
    QTest::addColumn<quint32>("method");
    QTest::newRow("deflate64") << quint32(9);
    QTest::newRow("unassigned") << quint32(77);
}

// Neither libzip nor libarchive decodes it: refused as unsupported, the other member still reads.
void TestArchiveReaders::zip_method_nobody_decodes()
{
    QFETCH(quint32, method);
    auto r = open_archive_reader(zip_with_first_member_patched(8, 10, method, 2));
    QVERIFY(r.ok());
    const Result<QByteArray> got = r.value->read_member(0);
    QCOMPARE(got.error, ReadError::unsupported);
    QVERIFY(got.value.isEmpty());
    QCOMPARE(r.value->read_member(1).value, page_bytes(2));
}

void TestArchiveReaders::sequential_reader_keeps_its_position()
{
    QTemporaryDir dir;
    const QString path =
        make_pages_7z(dir, 40, [](int i) { return QStringLiteral("%1.jpg").arg(i, 3, 10, QLatin1Char('0')); });
    QVERIFY(!path.isEmpty());

    auto opened = LibarchiveReader::open_file(path, LibarchiveReader::Kind::seven_zip);
    QVERIFY(opened.ok());
    LibarchiveReader &r = *opened.value;
    QCOMPARE(r.list().size(), 40);
    QCOMPARE(r.passes_started(), 1);  // the listing
    for (int i = 0; i < 40; ++i)
        QCOMPARE(r.read_member(i).value, page_bytes(i));
    QCOMPARE(r.passes_started(), 2);
    // A step back within the last few members is served from memory; further back starts a
    // new pass, and skipping forward keeps it.
    QCOMPARE(r.read_member(37).value, page_bytes(37));
    QCOMPARE(r.read_member(39).value, page_bytes(39));
    QCOMPARE(r.passes_started(), 2);
    QCOMPARE(r.read_member(5).value, page_bytes(5));
    QCOMPARE(r.read_member(9).value, page_bytes(9));
    QCOMPARE(r.read_member(30).value, page_bytes(30));
    QCOMPARE(r.passes_started(), 3);
    // A spread read right page first: the left one was decoded on the way.
    QCOMPARE(r.read_member(33).value, page_bytes(33));
    QCOMPARE(r.read_member(32).value, page_bytes(32));
    QCOMPARE(r.read_member(31).value, page_bytes(31));
    QCOMPARE(r.passes_started(), 3);
    QCOMPARE(r.read_member(20).value, page_bytes(20));
    QCOMPARE(r.passes_started(), 4);
    QCOMPARE(r.read_member(40).error, ReadError::not_found);
    QCOMPARE(r.read_member(-1).error, ReadError::not_found);

    // The read-ahead of a solid RAR after opening (its first two members) costs no second pass.
    auto rar = LibarchiveReader::open_file(fixture(QStringLiteral("rar5_solid.rar")), LibarchiveReader::Kind::rar);
    QVERIFY(rar.ok());
    QCOMPARE(rar.value->read_member(0).value.size(), 1200);
    QCOMPARE(rar.value->read_member(1).value.size(), 4096);
    QCOMPARE(rar.value->passes_started(), 1);

    // Over a memory buffer it is the same reader.
    auto mem = LibarchiveReader::open_memory(file_bytes(path), LibarchiveReader::Kind::seven_zip);
    QVERIFY(mem.ok());
    QCOMPARE(mem.value->read_member(39).value, page_bytes(39));

    // The file replaced under the open reader: its members are refused, not mixed up.
    QVERIFY(QFile::remove(path));
    QVERIFY(write_7z(path, {{QStringLiteral("other.jpg"), QByteArray("other")}}));
    QCOMPARE(r.read_member(10).error, ReadError::damaged);
}

void TestArchiveReaders::pages_out_of_stored_order_data()
{
    // Pages read in name order from a solid 7z stored in another order: the walk to a page keeps
    // the pages that come next on its way, so the archive is not walked again at every step back.
    QTest::addColumn<int>("order");  // 0: reverse, 1: interleaved halves
    QTest::addColumn<qint64>("ahead_budget");
    QTest::addColumn<int>("most_passes");  // the listing included
    const qint64 page = 3300;  // page_bytes() is a little over 3000 bytes
    QTest::newRow("reverse, all fit") << 0 << LibarchiveReader::kAheadBytes << 2;
    QTest::newRow("interleaved, all fit") << 1 << LibarchiveReader::kAheadBytes << 2;
    QTest::newRow("reverse, ten fit") << 0 << 10 * page << 1 + 4 + 1;
    QTest::newRow("no budget: a pass per few pages") << 0 << qint64(0) << 1 + 10;
}

void TestArchiveReaders::pages_out_of_stored_order()
{
    QFETCH(int, order);
    QFETCH(qint64, ahead_budget);
    QFETCH(int, most_passes);
    const int count = 40;
    // Stored member i is page number page_of(i).
    const auto page_of = [order, count](int i) { return order == 0 ? count - 1 - i : (i % 2) * count / 2 + i / 2; };
    QTemporaryDir dir;
    const QString path = make_pages_7z(
        dir, count, [&](int i) { return QStringLiteral("p%1.jpg").arg(page_of(i), 3, 10, QLatin1Char('0')); });
    QVERIFY(!path.isEmpty());
    auto opened = LibarchiveReader::open_file(path, LibarchiveReader::Kind::seven_zip);
    QVERIFY(opened.ok());
    LibarchiveReader &r = *opened.value;
    r.set_ahead_budget(ahead_budget);
    QHash<int, int> stored_of;
    for (int i = 0; i < count; ++i)
        stored_of.insert(page_of(i), i);
    for (int p = 0; p < count; ++p) {
        const int i = stored_of.value(p);
        QCOMPARE(r.list()[i].name, QStringLiteral("p%1.jpg").arg(p, 3, 10, QLatin1Char('0')));
        QCOMPARE(r.read_member(i).value, page_bytes(i));
    }
    QVERIFY2(r.passes_started() <= most_passes, qPrintable(QString::number(r.passes_started())));
    if (ahead_budget == 0)
        QVERIFY(r.passes_started() >= most_passes - 1);  // what the budget saves
}

void TestArchiveReaders::for_each_member_one_pass_and_stop()
{
    QTemporaryDir dir;
    const QString path = make_pages_7z(dir, 10, [](int i) {
        return QStringLiteral("%1.%2").arg(i).arg(i % 2 ? QStringLiteral("txt") : QStringLiteral("png"));
    });
    QVERIFY(!path.isEmpty());
    auto opened = LibarchiveReader::open_file(path, LibarchiveReader::Kind::seven_zip);
    QVERIFY(opened.ok());
    QList<int> seen;
    const ReadError e =
        opened.value->for_each_member([](const MemberInfo &m) { return m.name.endsWith(QLatin1String(".png")); },
                                      [&](const MemberInfo &m, const QByteArray &b) {
                                          if (b != page_bytes(m.index))
                                              return false;
                                          seen.append(m.index);
                                          return seen.size() < 4;
                                      });
    QCOMPARE(e, ReadError::none);
    QCOMPARE(seen, (QList<int>{0, 2, 4, 6}));
    QCOMPARE(opened.value->passes_started(), 2);
}

void TestArchiveReaders::member_size_cap_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("member");
    QTest::newRow("zip") << QStringLiteral("zip_7z_deflate.zip") << QStringLiteral("libxkbcommon-x11.so.0.0.0");
    QTest::newRow("zip via fall-back") << QStringLiteral("zip_ppmd8.zipx") << QStringLiteral("vimrc");
    QTest::newRow("7z") << QStringLiteral("7zip_ppmd.7z") << QStringLiteral("ppmd_test.txt");
    QTest::newRow("rar") << QStringLiteral("rar5_solid.rar") << QStringLiteral("test3.bin");
}

void TestArchiveReaders::member_size_cap()
{
    QFETCH(QString, file);
    QFETCH(QString, member);
    auto r = open_archive_reader(fixture(file));
    QVERIFY(r.ok());
    const int index = index_of(*r.value, member);
    const qint64 size = r.value->list().at(index).size;
    r.value->set_member_size_cap(size - 1);
    const Result<QByteArray> refused = r.value->read_member(index);
    QCOMPARE(refused.error, ReadError::too_large);
    QVERIFY(refused.value.isEmpty());
    r.value->set_member_size_cap(size);
    QCOMPARE(qint64(r.value->read_member(index).value.size()), size);
}

void TestArchiveReaders::detection_by_content_not_name()
{
    QCOMPARE(detect_archive_format(QByteArray("PK\x03\x04rest", 8)), ArchiveFormat::zip);
    QCOMPARE(detect_archive_format(QByteArray("7z\xBC\xAF\x27\x1C", 6)), ArchiveFormat::seven_zip);
    QCOMPARE(detect_archive_format(QByteArray("Rar!\x1A\x07\x00", 7)), ArchiveFormat::rar);
    QCOMPARE(detect_archive_format(QByteArray("%PDF-1.7")), ArchiveFormat::pdf);
    QCOMPARE(detect_archive_format(QByteArray("PK")), ArchiveFormat::unknown);
    QCOMPARE(detect_archive_format(QByteArray()), ArchiveFormat::unknown);

    // A RAR named .cbz opens as RAR; a missing file is not_found.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("really_rar.cbz"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("rar5_stored.rar")), path));
    auto r = open_archive_reader(path);
    QVERIFY(r.ok());
    QCOMPARE(r.value->format(), ArchiveFormat::rar);
    QCOMPARE(open_archive_reader(dir.filePath(QStringLiteral("gone.zip"))).error, ReadError::not_found);
    QCOMPARE(open_archive_reader(dir.path()).error, ReadError::not_found);
}

// A member name that does not convert to wide characters, read while errno still says ENOMEM
// from an allocation that failed before (liblzma asked for the 4 GiB dictionary of a hostile
// header): libarchive ended the process. Found by fuzz_reader_zip; the first member is named
// "p0\xe7", the second asks for that dictionary.
void TestArchiveReaders::unconvertible_name_after_failed_allocation_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("zip streaming") << int(LibarchiveReader::Kind::zip_streaming);
    QTest::newRow("zip seekable") << int(LibarchiveReader::Kind::zip_seekable);
}

void TestArchiveReaders::unconvertible_name_after_failed_allocation()
{
    QFETCH(int, kind);
    const QByteArray bytes =
        QByteArray::fromHex("504b03043f0002022600f46d9a5daa7c01000000000000000000070000007030e70000008b0167ffff1d000050"
                            "4b03043f49000000070000007030322e706e67ffff05005dc47a27f600");
    errno = ENOMEM;
    auto r = LibarchiveReader::open_memory(bytes, LibarchiveReader::Kind(kind));
    if (!r.ok())
        return;  // the seekable reader finds no central directory: nothing read, nothing ended
    const QList<MemberInfo> members = r.value->list();
    for (qsizetype i = members.size() - 1; i >= 0; --i) {
        errno = ENOMEM;
        (void)r.value->read_member(members[i].index);
    }
    QVERIFY(!members.isEmpty());
}

// Both libarchive roads (the readers and the RAR library's stand-in) tell encrypted data from
// damage by the library's error text.
void TestArchiveReaders::encryption_named_in_error_texts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("encrypted entry") << QStringLiteral("Encrypted file is unsupported") << true;
    QTest::newRow("passphrase") << QStringLiteral("Passphrase required for this entry") << true;
    QTest::newRow("password") << QStringLiteral("Incorrect PASSWORD") << true;
    QTest::newRow("decryption") << QStringLiteral("Decryption failed") << true;
    QTest::newRow("damage") << QStringLiteral("Truncated RAR file data") << false;
    QTest::newRow("none") << QString() << false;
}

void TestArchiveReaders::encryption_named_in_error_texts()
{
    QFETCH(QString, text);
    QFETCH(bool, encrypted);
    QCOMPARE(mentions_encryption(text), encrypted);
}

QTEST_GUILESS_MAIN(TestArchiveReaders)
#include "tst_archive_readers.moc"
