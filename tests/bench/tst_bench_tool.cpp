// varnock-bench run as its users run it, on books the window refuses or reads with care.
#include "containers/book_fixtures.h"
#include "containers/special_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace book_fixtures;
using namespace special_files;

namespace {

struct BenchRun {
    int status = -1;
    QString out, err;
};

// varnock-bench run with `args`; nothing when it did not start or end normally within a minute.
std::optional<BenchRun> run_bench(const QStringList &args)
{
    QProcess bench;
    bench.start(QStringLiteral(VARNOCK_BENCH), args);
    if (!bench.waitForStarted())
        return std::nullopt;
    if (!bench.waitForFinished(60000)) {
        bench.kill();
        bench.waitForFinished();
        return std::nullopt;
    }
    if (bench.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return BenchRun{bench.exitCode(), QString::fromUtf8(bench.readAllStandardOutput()),
                    QString::fromUtf8(bench.readAllStandardError())};
}

}  // namespace

class TestBenchTool : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void books_data();
    void books();
    void turn_data();
    void turn();
    void made_books_list_their_pages_data();
    void made_books_list_their_pages();
    void name_not_utf8_is_told();

private:
    QTemporaryDir dir;
};

void TestBenchTool::initTestCase()
{
    const QDir d(dir.path());
    QVERIFY(make_fifo(d.filePath(QStringLiteral("fifo.cbz"))));
    QVERIFY(make_fifo(d.filePath(QStringLiteral("fifo.txt"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), d.filePath(QStringLiteral("zero.cbz"))));
    QVERIFY(write_file(d.filePath(QStringLiteral("noise.cbz")), QByteArray(3000, '\x5a')));
    QVERIFY(write_file(d.filePath(QStringLiteral("locked.cbz")), QByteArray(3000, '\x5a')));
    QFile::setPermissions(d.filePath(QStringLiteral("locked.cbz")), QFileDevice::Permissions());
    QVERIFY(d.mkdir(QStringLiteral("folder")));
    QVERIFY(write_file(d.filePath(QStringLiteral("folder/a.png")), png()));
    QVERIFY(write_file(d.filePath(QStringLiteral("folder/b.png")), png(6, 5)));
    QVERIFY(make_fifo(d.filePath(QStringLiteral("folder/c.png"))));
    QVERIFY(make_link(QStringLiteral("/dev/zero"), d.filePath(QStringLiteral("folder/d.png"))));
    QVERIFY(write_zip(d.filePath(QStringLiteral("one.cbz")), {{QStringLiteral("1.png"), png()}}));
    QVERIFY(write_zip(d.filePath(QStringLiteral("none.cbz")), {{QStringLiteral("Thumbs.db"), "x"}}));
}

void TestBenchTool::books_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("lines");  // standard output, line by line
    QTest::addColumn<QString>("error");  // standard error, when the book cannot be opened

    const auto line = [](int index, const QByteArray &bytes, const char *size) {
        return QStringLiteral("%1\t%2\t%3\t%4")
            .arg(index)
            .arg(bytes.size())
            .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16)))
            .arg(QLatin1String(size));
    };
    // A book that cannot be opened is answered with why, on standard error, and a failing exit.
    QTest::newRow("pages of a FIFO named like a book")
        << "pages"
        << "fifo.cbz" << QStringList() << "fifo.cbz: a named pipe (FIFO), not a file";
    QTest::newRow("pages of bytes of no ZIP")
        << "pages"
        << "noise.cbz" << QStringList() << "noise.cbz: the file is not a ZIP archive";
    QTest::newRow("pages of a file without permission")
        << "pages"
        << "locked.cbz" << QStringList() << "locked.cbz: permission denied";
    QTest::newRow("read of a FIFO named like a text file")
        << "read"
        << "fifo.txt" << QStringList() << "fifo.txt: a named pipe (FIFO), not a file";
    QTest::newRow("read of a link to /dev/zero") << "read"
                                                 << "zero.cbz" << QStringList() << "zero.cbz: a device, not a file";
    QTest::newRow("read of a folder beside special files")
        << "read"
        << "folder" << QStringList{line(0, png(), "4x3"), line(1, png(6, 5), "6x5"), "2 pages, 2 readable"}
        << QString();
}

void TestBenchTool::books()
{
    QFETCH(QString, command);
    QFETCH(QString, book);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    if (book == QLatin1String("locked.cbz") && QFile(QDir(dir.path()).filePath(book)).open(QIODevice::ReadOnly))
        QSKIP("this process reads files whatever their mode");
    const std::optional<BenchRun> run = run_bench({command, QDir(dir.path()).filePath(book)});
    QVERIFY2(run, "varnock-bench did not end");
    QCOMPARE(run->status, error.isEmpty() ? 0 : 1);
    QCOMPARE(run->out.split(u'\n', Qt::SkipEmptyParts), lines);
    if (!error.isEmpty())
        QVERIFY(run->err.split(u'\n').contains(error));
}

void TestBenchTool::turn_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // a line of standard output
    QTest::addColumn<QString>("error");  // a line of standard error
    // A book the window refuses, or one without a page, has nothing to turn: the tool says why
    // and fails.
    QTest::newRow("bytes of no ZIP") << "noise.cbz" << 1 << QString() << "noise.cbz: the file is not a ZIP archive";
    QTest::newRow("FIFO named like a book")
        << "fifo.cbz" << 1 << QString() << "fifo.cbz: a named pipe (FIFO), not a file";
    QTest::newRow("no page") << "none.cbz" << 1 << QString() << "the book has no page: none.cbz";
    // One page is shown and none turned to.
    QTest::newRow("one page") << "one.cbz" << 0 << "turns 0" << QString();
}

void TestBenchTool::turn()
{
    QFETCH(QString, book);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, error);
    const std::optional<BenchRun> run =
        run_bench({QStringLiteral("turn"), QDir(dir.path()).filePath(book), QStringLiteral("--pages"),
                   QStringLiteral("3"), QStringLiteral("--every"), QStringLiteral("0")});
    QVERIFY2(run, "varnock-bench did not end");
    QCOMPARE(run->status, status);
    const QStringList out_lines = run->out.split(u'\n');
    const QStringList err_lines = QString(run->err).replace(dir.path() + u'/', QString()).split(u'\n');
    if (!out.isEmpty())
        QVERIFY2(out_lines.contains(out), qPrintable(run->out));
    if (!error.isEmpty())
        QVERIFY2(err_lines.contains(error), qPrintable(run->err));
}

void TestBenchTool::made_books_list_their_pages_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("cbz") << "made.cbz" << QStringList();
    QTest::newRow("solid cb7") << "made.cb7" << QStringList();
    QTest::newRow("cb7 not solid") << "made-open.cb7" << QStringList{u"--not-solid"_qs};
    QTest::newRow("pdf") << "made.pdf" << QStringList();
}

// make-book writes each kind of book with the pages asked for, and the reader lists them all.
void TestBenchTool::made_books_list_their_pages()
{
    QFETCH(QString, book);
    QFETCH(QStringList, options);
    // Only the row with --not-solid depends on the external 7z program; the others run without it.
    if (options.contains(u"--not-solid"_qs) && QStandardPaths::findExecutable(u"7z"_qs).isEmpty())
        QSKIP("no 7z tool to write an archive that is not solid");
    const QString path = QDir(dir.path()).filePath(book);
    // Gives the output lines, or the single line "failed" when the tool does not start, takes over
    // a minute or exits with an error. No expected output equals that word, so the comparisons
    // below then fail and show it.
    const auto run = [](const QStringList &args) {
        QProcess bench;
        bench.start(QStringLiteral(VARNOCK_BENCH), args);
        if (!bench.waitForFinished(60000) || bench.exitCode() != 0)
            return QStringList{QStringLiteral("failed")};
        return QString::fromUtf8(bench.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    };
    // Must run before the listing, as it creates the book at the path that is read next. Its whole
    // output is one line, "pages 3".
    QCOMPARE(run(QStringList{u"make-book"_qs, path, u"--pages"_qs, u"3"_qs, u"--size"_qs, u"60x80"_qs} + options),
             QStringList{u"pages 3"_qs});
    const QStringList listed = run({u"pages"_qs, path});
    // Guards last(), which must not be called on an empty list.
    QVERIFY(!listed.isEmpty());
    QCOMPARE(listed.last(), u"3 pages"_qs);
}

// A file whose name is not UTF-8 exists, but the toolkit cannot name it: the tool says that
// rather than that there is no such file.
void TestBenchTool::name_not_utf8_is_told()
{
    // In UTF-8 the byte E9 opens a three-byte sequence, but a plain dot follows, so the name
    // cannot be decoded. The dot also ends the hex escape in the literal.
    const QByteArray name = QFile::encodeName(dir.path()) + "/caf\xE9.cbz";
    // Plain POSIX calls take the name as bytes, with no conversion through QString.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);
    // Qt cannot name the file either, so the temporary folder could not remove it.
    const auto remove = qScopeGuard([&name] { ::unlink(name.constData()); });
    // The raw bytes go through the shell: a QProcess argument is text, which cannot hold them.
    QProcess bench;
    // The shell gets the tool as $0 and the folder as $1, so neither needs quoting inside the
    // script. printf turns octal 351 into the byte E9, and exec replaces the shell, so the exit
    // code below is the tool's own.
    bench.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), QStringLiteral("exec \"$0\" pages \"$1/caf$(printf '\\351').cbz\""),
                 QStringLiteral(VARNOCK_BENCH), dir.path()});
    QVERIFY(bench.waitForFinished(60000));
    QCOMPARE(bench.exitCode(), 1);
    const QString err = QString::fromUtf8(bench.readAllStandardError());
    // U+FFFD is the replacement character that decoding puts in place of the bad byte, so the
    // message still shows the readable part of the name.
    QVERIFY2(err.contains(QStringLiteral("caf\uFFFD.cbz: the name is not valid UTF-8")), qPrintable(err));
    QVERIFY(!err.contains(QStringLiteral("no such file")));
}

QTEST_MAIN(TestBenchTool)
#include "tst_bench_tool.moc"
