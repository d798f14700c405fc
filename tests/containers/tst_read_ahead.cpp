#include "containers/archive_load_worker.h"
#include "core/app_constants.h"
#include "core/file_kinds.h"

#include "book_fixtures.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace book_fixtures;

namespace {

// Bytes that do not compress, so the ZIP stores them as they are and a byte of the file can
// be spoilt to fail the member's CRC check.
QByteArray noise(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.generate() & 0xff);
    return bytes;
}

}  // namespace

// The read-ahead of a ZIP reads on several threads; what it keeps must be what reading the
// members one after another keeps.
class TestReadAhead : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keeps_the_sequential_outcome_data();
    void keeps_the_sequential_outcome();
    void stopped_from_another_thread();

private:
    QTemporaryDir dir;
};

void TestReadAhead::keeps_the_sequential_outcome_data()
{
    QTest::addColumn<int>("members");
    QTest::addColumn<int>("member_kb");
    QTest::addColumn<int>("spoilt");  // member whose stored bytes fail their CRC; -1: none
    QTest::addColumn<int>("budget_mb");
    QTest::addColumn<QList<int>>("cached");
    QTest::newRow("ample budget, 30 of 40") << 40 << 8 << -1 << 1000 << [] {
        QList<int> first;
        for (int i = 0; i < 30; ++i)
            first << i;
        return first;
    }();
    QTest::newRow("budget fills after five") << 8 << 200 << -1 << 1 << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("a failed member leaves no bytes")
        << 12 << 50 << 5 << 1000 << QList<int>{0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11};
    // The failed member uses none of the budget, so the one after it still fits.
    QTest::newRow("a failed member frees its budget") << 4 << 400 << 1 << 1 << QList<int>{0, 2};
}

void TestReadAhead::keeps_the_sequential_outcome()
{
    QFETCH(int, members);
    QFETCH(int, member_kb);
    QFETCH(int, spoilt);
    QFETCH(int, budget_mb);
    QFETCH(QList<int>, cached);

    const QString path = dir.filePath(QStringLiteral("%1.zip").arg(QTest::currentDataTag()));
    Entries entries;
    for (int i = 0; i < members; ++i)
        entries.append(
            {QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), noise(member_kb * 1024, quint32(i + 1))});
    QVERIFY(write_zip(path, entries));
    if (spoilt >= 0) {
        QByteArray file = file_bytes(path);
        const qsizetype at = file.indexOf(entries[spoilt].second.left(64));
        QVERIFY(at > 0);
        file[at + 100] = char(file[at + 100] ^ 0x5a);
        QVERIFY(write_file(path, file));
    }

    ArchiveLoadWorker worker(path, viewable_extensions(), budget_mb);
    QList<int> seen;
    worker.read_ahead_observer = [&](const PageNode &node) { seen << node.internal_name().mid(1, 2).toInt(); };
    PageList pages;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&pages](const PageList &list) { pages = list; });
    worker.run();

    QCOMPARE(pages.size(), members);
    QCOMPARE(seen, cached);  // in stored order
    for (int i = 0; i < members; ++i) {
        const QByteArray expected = cached.contains(i) ? entries[i].second : QByteArray();
        QVERIFY2(pages[i].cached_bytes == expected, qPrintable(pages[i].internal_name()));
    }
}

void TestReadAhead::stopped_from_another_thread()
{
    const QString path = dir.filePath(QStringLiteral("stop.zip"));
    Entries entries;
    for (int i = 0; i < 30; ++i)
        entries.append({QStringLiteral("%1.jpg").arg(i), noise(256 * 1024, quint32(i + 100))});
    QVERIFY(write_zip(path, entries));

    ArchiveLoadWorker worker(path, viewable_extensions(), 1000);
    int emitted = 0;
    QObject::connect(&worker, &ArchiveLoadWorker::finished, [&emitted] { ++emitted; });
    std::thread stopper([&worker] { worker.stop(); });
    worker.run();
    stopper.join();
    // However far the scan got before it saw the flag, a stopped scan emits nothing.
    QCOMPARE(emitted, 0);
}

QTEST_GUILESS_MAIN(TestReadAhead)
#include "tst_read_ahead.moc"
