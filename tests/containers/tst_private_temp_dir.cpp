/*
 * Checks how private temporary folders are claimed by a running process and cleaned up once their
 * owner is gone. One test looks at this process's own folder, and a table-driven one builds a
 * single candidate in a fresh base folder, runs the clean-up there and compares both the returned
 * count and what is left on disk. The last test needs a real owner that dies, so it starts this
 * same executable again with an environment variable that makes main act as the child. Parent and
 * child meet through one line on standard output, which must arrive before the parent looks at the
 * folder.
 */
#include "containers/private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A process id no process can have: above the kernel's largest.
qint64 dead_pid()
{
    QFile f(QStringLiteral("/proc/sys/kernel/pid_max"));
    // Where the limit cannot be read, 4194304 is used, so the id returned is 4194305.
    const qint64 max = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 4194304;
    return max + 1;
}

bool make_file(const QString &path, const QByteArray &bytes = "x")
{
    // Empty bytes succeed too: the write gives 0, which equals the size. The empty lock files
    // below are made that way.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

constexpr const char *kHoldEnv = "VARNOCK_TEST_HOLD_TEMP_DIR";

}  // namespace

class TestPrivateTempDir : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void own_folder_is_named_and_locked();
    void abandoned_folders_data();
    void abandoned_folders();
    void folder_of_a_killed_process_is_removed();
};

void TestPrivateTempDir::own_folder_is_named_and_locked()
{
    const QString path = PrivateTempDir::path();
    QVERIFY(!path.isEmpty());
    QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("varnock-%1-").arg(::getpid())));
    QVERIFY(QFileInfo::exists(path + u'/' + QLatin1String(PrivateTempDir::kOwnerLockName)));
    // A start-up clean-up beside a running owner leaves its folder alone.
    PrivateTempDir::remove_abandoned(QFileInfo(path).absolutePath());
    QVERIFY(QFileInfo(path).isDir());
}

void TestPrivateTempDir::abandoned_folders_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");  // dir, file, link
    // "free" is a lock file that nobody has locked; "held" is one the test itself keeps locked
    // during the clean-up.
    QTest::addColumn<QString>("lock");  // none, free, held
    QTest::addColumn<bool>("removed");
    const QString dead = QString::number(dead_pid());
    const QString alive = QString::number(::getpid());
    QTest::newRow("owner gone, no lock file") << "varnock-" + dead + "-a1B2c3"
                                              << "dir"
                                              << "none" << true;
    QTest::newRow("owner gone, lock free") << "varnock-" + dead + "-a1B2c3"
                                           << "dir"
                                           << "free" << true;
    // A lock file outranks the id in the name: the id is that of this running test, yet the
    // unlocked file shows the owner is gone.
    QTest::newRow("id reused, lock free") << "varnock-" + alive + "-a1B2c3"
                                          << "dir"
                                          << "free" << true;
    // The reverse case: the id belongs to no process, but the held lock alone must keep the
    // folder.
    QTest::newRow("owner running, lock held") << "varnock-" + dead + "-a1B2c3"
                                              << "dir"
                                              << "held" << false;
    // Without a lock file only the id can tell, which covers an owner caught between making its
    // folder and its lock file.
    QTest::newRow("owner running, no lock file yet") << "varnock-" + alive + "-a1B2c3"
                                                     << "dir"
                                                     << "none" << false;
    QTest::newRow("another naming") << QStringLiteral("varnock-test-a1B2c3") << "dir"
                                    << "none" << false;
    // Three characters after the last dash where the removable names have six.
    QTest::newRow("another suffix") << "varnock-" + dead + "-abc"
                                    << "dir"
                                    << "none" << false;
    QTest::newRow("another program") << "other-" + dead + "-a1B2c3"
                                     << "dir"
                                     << "none" << false;
    QTest::newRow("a file of the naming") << "varnock-" + dead + "-a1B2c3"
                                          << "file"
                                          << "none" << false;
    QTest::newRow("a link of the naming") << "varnock-" + dead + "-a1B2c3"
                                          << "link"
                                          << "none" << false;
}

// Only real folders of this program's naming whose owner is gone are removed; what a link in
// one points to is never touched.
void TestPrivateTempDir::abandoned_folders()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, lock);
    QFETCH(bool, removed);
    QTemporaryDir base;
    QTemporaryDir outside;
    QVERIFY(make_file(outside.filePath(QStringLiteral("keep.txt"))));
    const QString path = base.filePath(name);
    if (kind == QLatin1String("dir")) {
        // Nested content makes the folder impossible to remove with a plain rmdir, so the removal
        // has to recurse.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inner")));
        QVERIFY(make_file(path + QStringLiteral("/inner/f-123456.rar")));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("keep.txt")), path + QStringLiteral("/to-outside")));
    } else if (kind == QLatin1String("file")) {
        QVERIFY(make_file(path));
    } else {
        QVERIFY(QFile::link(outside.path(), path));
    }
    int held = -1;
    if (lock != QLatin1String("none")) {
        const QString lock_path = path + u'/' + QLatin1String(PrivateTempDir::kOwnerLockName);
        QVERIFY(make_file(lock_path, {}));
        if (lock == QLatin1String("held")) {
            // An flock lock belongs to the open file description, so a separate open of the file
            // conflicts with it even within one process. The descriptor must stay open until the
            // clean-up has returned.
            held = ::open(QFile::encodeName(lock_path).constData(), O_RDWR | O_CLOEXEC);
            QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        }
    }
    QCOMPARE(PrivateTempDir::remove_abandoned(base.path()), removed ? 1 : 0);
    if (held >= 0)
        ::close(held);
    // exists() follows links and is false for a dangling one, so isSymLink() is asked as well.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
    QVERIFY(QFileInfo::exists(outside.filePath(QStringLiteral("keep.txt"))));
}

// A process that made its folder and was then killed leaves it; the next start removes it.
void TestPrivateTempDir::folder_of_a_killed_process_is_removed()
{
    QTemporaryDir base;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kHoldEnv), QStringLiteral("1"));
    // Puts the child's folder inside base, so the clean-up here meets no other folders.
    env.insert(QStringLiteral("TMPDIR"), base.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForReadyRead(20000));
    const QString folder = QString::fromLocal8Bit(child.readLine().trimmed());
    QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
    QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(base.path()).absoluteFilePath());
    // Still running: its folder stays.
    QCOMPARE(PrivateTempDir::remove_abandoned(base.path()), 0);
    ::kill(pid_t(child.processId()), SIGKILL);
    // Until the killed child is reaped its id still exists, and the clean-up could take the owner
    // for running.
    QVERIFY(child.waitForFinished(10000));
    // SIGKILL cannot be caught, so no exit code of the child had a chance to delete the folder.
    QVERIFY(QFileInfo(folder).isDir());
    QCOMPARE(PrivateTempDir::remove_abandoned(base.path()), 1);
    QVERIFY(!QFileInfo::exists(folder));
}

int main(int argc, char *argv[])
{
    if (std::getenv(kHoldEnv)) {
        // The child of folder_of_a_killed_process_is_removed: make the folder, say where, wait.
        const QString path = PrivateTempDir::write_file("inner archive", QStringLiteral(".rar"));
        std::printf("%s\n", QFile::encodeName(QFileInfo(path).absolutePath()).constData());
        // Standard output to a pipe is fully buffered: unflushed, the line would sit in the child
        // during the sleep and the parent's 20-second wait would fail.
        std::fflush(stdout);
        ::sleep(60);
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPrivateTempDir test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_private_temp_dir.moc"
