#include "private_temp_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPrefix = QStringLiteral("varnock-");

// Takes the owner lock in `folder` and keeps it (the descriptor stays open, not inherited by
// child programs) until the process ends, whichever way it ends. The file is locked under a
// passing name and then renamed, so that no one ever finds it unlocked while its owner runs.
void hold_owner_lock(const QString &folder)
{
    const QString final_path = folder + u'/' + QLatin1String(PrivateTempDir::kOwnerLockName);
    const QByteArray passing = QFile::encodeName(final_path + QStringLiteral(".new"));
    const int fd = ::open(passing.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0
        || ::rename(passing.constData(), QFile::encodeName(final_path).constData()) != 0) {
        ::unlink(passing.constData());
        ::close(fd);
    }
}

QTemporaryDir &process_dir()
{
    // Made once, thread-safely; QTemporaryDir creates it with owner-only permissions.
    static QTemporaryDir dir(QDir::tempPath() + u'/' + kPrefix + QString::number(::getpid())
                             + QStringLiteral("-XXXXXX"));
    static const bool locked = [] {
        if (dir.isValid())
            hold_owner_lock(dir.path());
        return true;
    }();
    Q_UNUSED(locked);
    return dir;
}

enum class Owner { running, gone, unknown };

Owner owner_of(const QString &folder, qint64 pid)
{
    const QByteArray lock_path = QFile::encodeName(folder + u'/' + QLatin1String(PrivateTempDir::kOwnerLockName));
    const int fd = ::open(lock_path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st { };
        // A lock is taken only on the owner's own regular file.
        Owner owner = Owner::unknown;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
            if (::flock(fd, LOCK_SH | LOCK_NB) == 0)
                owner = Owner::gone;  // the owner's lock went with its process
            else if (errno == EWOULDBLOCK)
                owner = Owner::running;
        }
        ::close(fd);
        return owner;
    }
    if (errno != ENOENT)
        return Owner::unknown;
    // No lock file: a folder being made right now, or one whose owner stopped before locking.
    if (pid <= 0 || pid > INT32_MAX)
        return Owner::unknown;
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        return Owner::running;
    return errno == ESRCH ? Owner::gone : Owner::unknown;
}

}  // namespace

QString PrivateTempDir::path()
{
    QTemporaryDir &dir = process_dir();
    return dir.isValid() ? dir.path() : QString();
}

std::unique_ptr<QTemporaryDir> PrivateTempDir::make_folder()
{
    const QString root = path();
    if (root.isEmpty())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/x-XXXXXX"));
    if (!dir->isValid())
        return nullptr;
    return dir;
}

QString PrivateTempDir::write_file(const QByteArray &bytes, const QString &suffix)
{
    const QString root = path();
    if (root.isEmpty())
        return {};
    QTemporaryFile file(root + QStringLiteral("/f-XXXXXX") + suffix);
    if (!file.open())
        return {};
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        return {};  // autoRemove deletes the partial file
    }
    file.setAutoRemove(false);
    const QString written = file.fileName();
    file.close();
    return written;
}

int PrivateTempDir::remove_abandoned(const QString &base)
{
    static const QRegularExpression naming(QStringLiteral("^varnock-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    const QDir dir(base.isEmpty() ? QDir::tempPath() : base);
    int removed = 0;
    const QStringList names =
        dir.entryList({kPrefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = naming.match(name);
        if (!m.hasMatch())
            continue;
        const QString folder = dir.filePath(name);
        struct stat st { };
        if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (owner_of(folder, m.captured(1).toLongLong()) != Owner::gone)
            continue;
        if (QDir(folder).removeRecursively())
            ++removed;
    }
    return removed;
}
