#include "containers/blake2sp.h"
#include "containers/rar_member_checks.h"

#include "rar_fixtures.h"
#include "test_files.h"

#include <QTest>

namespace {

QByteArray counting_bytes(int size, int mul, int add, int mod)
{
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * mul + add) % mod);
    return out;
}

QByteArray hex(const std::array<std::uint8_t, 32> &d)
{
    return QByteArray(reinterpret_cast<const char *>(d.data()), 32).toHex();
}

}  // namespace

class TestRarMemberChecks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blake2sp_known_values_data();
    void blake2sp_known_values();
    void records_of_real_archives_data();
    void records_of_real_archives();
    void hash_record_and_damage();
    void hostile_headers_end_the_list();
};

void TestRarMemberChecks::blake2sp_known_values_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // Values from Python's hashlib.blake2s with the BLAKE2sp tree parameters (eight leaves of
    // fanout 8, depth 2, inner length 32, the last leaf and the root marked last, the root at
    // node depth 1), the leaves fed the input's 64-byte blocks in turn.
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("dd0e891776933f43c7d032b08a917e25741f8aa9a12c12e1cac8801500f2ca4f");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("70f75b58f1fecab821db43c88ad84edde5a52600616cd22517b7bb14d440a7d5");
    QTest::newRow("1000 bytes") << counting_bytes(1000, 1, 0, 251)
                                << QByteArray("611f1af6610cdaf674ec2c9178f6376ebe234ef50998a3be3f1fa698fb779274");
    QTest::newRow("4161 bytes, past eight leaves")
        << counting_bytes(4161, 7, 3, 256)
        << QByteArray("5a09953cf4e8cbf768cf734673ba20f1c0f5f2eca0a5f02c3eaafb74fd260ec4");
}

void TestRarMemberChecks::blake2sp_known_values()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    QCOMPARE(hex(Blake2sp::digest(input)), expected);
    // Fed in uneven pieces, the same.
    Blake2sp pieces;
    for (qsizetype at = 0, step = 1; at < input.size(); at += step, step = step * 3 % 97 + 1)
        pieces.update(input.mid(at, step));
    QCOMPARE(hex(pieces.final()), expected);
    // Plain BLAKE2s (RFC 7693, appendix B).
    if (input == "abc") {
        Blake2s plain;
        plain.update(reinterpret_cast<const std::uint8_t *>("abc"), 3);
        QCOMPARE(hex(plain.final()), QByteArray("508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982"));
    }
}

void TestRarMemberChecks::records_of_real_archives_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("checkable");
    // rar.rar holds a unix link (its data is the target: not checked) and two folders.
    QTest::newRow("rar4 stored with link and folders") << QStringLiteral("rar.rar") << 5 << 2;
    QTest::newRow("rar4 with a comment block") << QStringLiteral("rar_subblock.rar") << 1 << 1;
    QTest::newRow("rar4 unicode names") << QStringLiteral("rar_unicode.rar") << 6 << 3;
    QTest::newRow("rar4 encrypted data") << QStringLiteral("rar_encryption_data.rar") << 2 << 0;
    QTest::newRow("rar4 encrypted headers") << QStringLiteral("rar_encryption_header.rar") << 0 << 0;
    QTest::newRow("rar5 stored") << QStringLiteral("rar5_stored_manyfiles.rar") << 3 << 3;
    QTest::newRow("rar5 solid") << QStringLiteral("rar5_solid.rar") << 7 << 7;
    QTest::newRow("rar5 with a folder") << QStringLiteral("rar5_win32.rar") << 8 << 7;
    QTest::newRow("not rar") << QStringLiteral("zip.zip") << 0 << 0;
}

// One record per file header of a real archive, the same from the file and from memory; members
// that cannot be checked (folders, links, encrypted data) carry no value to check.
void TestRarMemberChecks::records_of_real_archives()
{
    QFETCH(QString, file);
    QFETCH(int, records);
    QFETCH(int, checkable);
    const QList<RarMemberCheck> checks = RarMemberChecks::read_file(fixture(file));
    QCOMPARE(checks.size(), records);
    QCOMPARE(int(std::count_if(checks.begin(), checks.end(), [](const RarMemberCheck &c) { return c.checkable(); })),
             checkable);
    const QByteArray bytes = file_bytes(fixture(file));
    const QList<RarMemberCheck> from_memory = RarMemberChecks::read_memory(bytes);
    QCOMPARE(from_memory.size(), checks.size());
    for (qsizetype i = 0; i < checks.size(); ++i)
        QCOMPARE(from_memory[i].crc32, checks[i].crc32);
}

// A RAR5 member with a BLAKE2sp record and one with only a CRC32: the right data matches, one
// byte changed does not.
void TestRarMemberChecks::hash_record_and_damage()
{
    const QByteArray page = counting_bytes(5000, 13, 1, 256);
    const QByteArray archive = rar_fixtures::stored_rar5(
        {{"hashed.jpg", page, false, true}, {"both.jpg", page + "x", true, true}, {"crc.jpg", page + "yz"}});
    const QList<RarMemberCheck> checks = RarMemberChecks::read_memory(archive);
    QCOMPARE(checks.size(), 3);
    QVERIFY(!checks[0].has_crc32 && checks[0].has_blake2sp);
    QVERIFY(checks[1].has_crc32 && checks[1].has_blake2sp);
    QVERIFY(checks[2].has_crc32 && !checks[2].has_blake2sp);
    QCOMPARE(checks[2].size, page.size() + 2);
    const QList<QByteArray> datas{page, page + "x", page + "yz"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(RarDataCheck::matches(checks[i], datas[i]));
        QByteArray damaged = datas[i];
        damaged[4321] = char(damaged[4321] ^ 0x01);
        QVERIFY2(!RarDataCheck::matches(checks[i], damaged), qPrintable(QString::number(i)));
        QVERIFY(!RarDataCheck::matches(checks[i], datas[i].chopped(1)));
    }
    // Only regular files of the recorded size are checked against a record.
    QVERIFY(RarMemberChecks::usable(checks, 2, true, page.size() + 2, true));
    QVERIFY(!RarMemberChecks::usable(checks, 2, false, page.size() + 2, true));
    QVERIFY(!RarMemberChecks::usable(checks, 2, true, page.size(), true));
    QVERIFY(!RarMemberChecks::usable(checks, 3, true, page.size(), true));
}

// Damaged or hostile headers: the list ends where the headers stop making sense, never past the
// end of the bytes.
void TestRarMemberChecks::hostile_headers_end_the_list()
{
    const QByteArray archive = rar_fixtures::stored_rar5({{"a.jpg", "aaaa"}, {"b.jpg", "bbbb"}});
    QCOMPARE(RarMemberChecks::read_memory(archive).size(), 2);
    // A header whose own CRC is wrong ends the list before it.
    QByteArray bad_header = archive;
    bad_header[archive.indexOf("b.jpg")] = 'c';
    QCOMPARE(RarMemberChecks::read_memory(bad_header).size(), 1);
    for (int cut = 0; cut < archive.size(); ++cut)
        QVERIFY(RarMemberChecks::read_memory(archive.left(cut)).size() <= 2);
    SeededNoise noise(0x1234567u);
    const QByteArray rar4 = file_bytes(fixture(QStringLiteral("rar_unicode.rar")));
    for (int round = 0; round < 200; ++round) {
        QVERIFY(RarMemberChecks::read_memory(noise.damaged(archive, 2)).size() <= 2);
        QVERIFY(RarMemberChecks::read_memory(noise.damaged(rar4, 2)).size() <= 6);
    }
    // A huge size field neither allocates nor seeks outside.
    QByteArray huge("Rar!\x1a\x07\x01\x00", 8);
    huge += QByteArray("\0\0\0\0\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 14);
    QCOMPARE(RarMemberChecks::read_memory(huge).size(), 0);
}

QTEST_GUILESS_MAIN(TestRarMemberChecks)
#include "tst_rar_member_checks.moc"
