#include "containers/loose_file.h"
#include "containers/page_bytes_reader.h"

#include "special_files.h"
#include "test_files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace special_files;

class TestLooseFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void reads_data();
    void reads();
    void special_files_are_not_opened_data();
    void special_files_are_not_opened();

private:
    QTemporaryDir dir;
};

Q_DECLARE_METATYPE(ReadError)

void TestLooseFile::initTestCase()
{
    QVERIFY(write_bytes(dir.filePath(QStringLiteral("page.png")), QByteArray(100, 'p')));
    QVERIFY(make_link(dir.filePath(QStringLiteral("page.png")), dir.filePath(QStringLiteral("linked.png"))));
    // gone.png is never created, so this link dangles, and the "missing" row asks for the same
    // name directly.
    QVERIFY(make_link(dir.filePath(QStringLiteral("gone.png")), dir.filePath(QStringLiteral("dangling.png"))));
    QVERIFY(make_fifo(dir.filePath(QStringLiteral("fifo.png"))));
    QVERIFY(make_link(dir.filePath(QStringLiteral("fifo.png")), dir.filePath(QStringLiteral("to_fifo.png"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), dir.filePath(QStringLiteral("zero.png"))));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.png")));
}

void TestLooseFile::reads_data()
{
    QTest::addColumn<QString>("path");  // in the test folder unless absolute
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<ReadError>("error");
    QTest::addColumn<int>("size");

    const qint64 big = kDefaultMemberSizeCap;
    QTest::newRow("regular file") << "page.png" << big << ReadError::none << 100;
    QTest::newRow("link to a regular file") << "linked.png" << big << ReadError::none << 100;
    // page.png holds 100 bytes, so a cap of 100 still passes while 99 fails with size 0: the cap
    // is inclusive and no partial data comes back.
    QTest::newRow("exactly at the cap") << "page.png" << qint64(100) << ReadError::none << 100;
    QTest::newRow("over the cap") << "page.png" << qint64(99) << ReadError::too_large << 0;
    QTest::newRow("missing") << "gone.png" << big << ReadError::not_found << 0;
    QTest::newRow("dangling link") << "dangling.png" << big << ReadError::not_found << 0;
    QTest::newRow("folder") << "folder.png" << big << ReadError::not_found << 0;
    QTest::newRow("FIFO") << "fifo.png" << big << ReadError::not_found << 0;
    QTest::newRow("link to a FIFO") << "to_fifo.png" << big << ReadError::not_found << 0;
    QTest::newRow("link to /dev/zero") << "zero.png" << big << ReadError::not_found << 0;
    // Files of /proc say 0 bytes and hold more: the cap holds while reading.
    QTest::newRow("more than its recorded size") << "/proc/self/status" << qint64(10) << ReadError::too_large << 0;
    QTest::newRow("empty path") << "" << big << ReadError::not_found << 0;
}

void TestLooseFile::reads()
{
    QFETCH(QString, path);
    QFETCH(qint64, cap);
    QFETCH(ReadError, error);
    QFETCH(int, size);
    // An empty path has to stay empty, since joining it to the folder would name the folder
    // itself.
    if (!path.isEmpty() && !QDir::isAbsolutePath(path))
        path = dir.filePath(path);
    const QString fifo = dir.filePath(QStringLiteral("fifo.png"));

    Result<QByteArray> read;
    // Opening a FIFO that has no writer can block, so a hang has to fail the row.
    QVERIFY(ends_within([&] { read = read_loose_file(path, cap); }, 10000, fifo));
    QCOMPARE(read.error, error);
    QCOMPARE(read.value.size(), size);

    // A folder book's page reads the same way, and is blank where nothing can be read.
    ArchivePoolRegistry pools;
    const PageBytesReader reader(pools);
    PageNode node;
    node.type = page_kind::local_file;
    node.file_path = path;
    QByteArray bytes;
    QVERIFY(ends_within([&] { bytes = reader.read(node); }, 10000, fifo));
    // The page reader is not given the row's cap, so sizes are only comparable where that cap is
    // the default.
    if (cap == kDefaultMemberSizeCap)
        QCOMPARE(bytes.size(), size);
}

void TestLooseFile::special_files_are_not_opened_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("problem");
    QTest::newRow("FIFO") << "fifo.png"
                          << "a named pipe (FIFO), not a file";
    QTest::newRow("link to a FIFO") << "to_fifo.png"
                                    << "a named pipe (FIFO), not a file";
    QTest::newRow("folder") << "folder.png"
                            << "a folder, not a file";
}

// What is no regular file is told by its type alone: it is never opened, not even without
// blocking (opening a device can act on it). A FIFO shows it, as any opening of it is recorded.
void TestLooseFile::special_files_are_not_opened()
{
    QFETCH(QString, path);
    QFETCH(QString, problem);
    path = dir.filePath(path);
    const OpenWatch watch(path);
    QVERIFY(watch.watching());
    QCOMPARE(file_open_problem(path), problem);
    QCOMPARE(read_file_head(path, 4), QByteArray());
    QCOMPARE(read_loose_file(path).error, ReadError::not_found);
    QVERIFY(!watch.opened());
    // The watch itself sees an opening.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(fd >= 0);
    ::close(fd);
    QVERIFY(watch.opened());
}

QTEST_MAIN(TestLooseFile)
#include "tst_loose_file.moc"
