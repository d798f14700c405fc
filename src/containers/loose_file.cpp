#include "containers/loose_file.h"

#include "core/reason_texts.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Result<QByteArray> failure(ReadError error, const QString &detail)
{
    Result<QByteArray> out;
    out.error = error;
    out.detail = detail;
    return out;
}

// Sole owner of one descriptor, with -1 meaning none. Copying is deleted because two owners would
// close the same number twice, the second time perhaps hitting a file opened since.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) { }
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    // The source is set to -1 so that its destructor does not close the descriptor that now
    // belongs here.
    FileDescriptor(FileDescriptor &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor &operator=(FileDescriptor &&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Why a file of mode `mode` is no book: what stands there instead of a regular file.
Reason special_file_reason(mode_t mode)
{
    if (S_ISDIR(mode))
        return Reason::folder_not_file;
    if (S_ISFIFO(mode))
        return Reason::fifo_not_file;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return Reason::device_not_file;
    if (S_ISSOCK(mode))
        return Reason::socket_not_file;
    return Reason::not_regular_file;
}

// Opens the regular file at `path` for reading. Its type is learnt from the name first (links
// followed), so that a FIFO, socket or device is never opened at all: opening alone can block,
// or act, on a device. The opening is non-blocking and the type is tested again on what was
// opened, for a FIFO put in the file's place meanwhile. On failure the descriptor is -1 and
// `problem` says why, in `language`.
FileDescriptor open_regular(const QString &path, struct stat &st, QString *problem = nullptr,
                            Language language = Language::english)
{
    const auto fail = [&](const QString &why) {
        if (problem)
            *problem = why;
        return FileDescriptor(-1);
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return fail(error_text(errno, language));
    if (!S_ISREG(st.st_mode))
        return fail(reason_text(special_file_reason(st.st_mode), language));
    FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return fail(error_text(errno, language));
    if (::fstat(fd.get(), &st) != 0)
        return fail(error_text(errno, language));
    if (!S_ISREG(st.st_mode))
        return fail(reason_text(special_file_reason(st.st_mode), language));
    return fd;
}

}  // namespace

bool is_regular_file(const QString &path)
{
    struct stat st { };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<QByteArray> read_loose_file(const QString &path, qint64 cap)
{
    if (!is_regular_file(path))
        return failure(ReadError::not_found, path);
    // A FIFO swapped in after the test above is refused on what was opened.
    struct stat st { };
    const FileDescriptor fd = open_regular(path, st);
    if (fd.get() < 0)
        return failure(ReadError::io, path);
    const qint64 limit = qMax<qint64>(cap, 0);
    if (st.st_size > limit)
        return failure(ReadError::too_large, path);

    // Room for one byte past the recorded size, so that growth is seen; the cap holds whatever
    // the recorded size said.
    Result<QByteArray> out;
    QByteArray &bytes = out.value;
    // A 100-byte file under a cap of 1000 gets 101 bytes: the data leaves one free, so the next
    // read can report the end without the buffer growing.
    bytes.resize(qsizetype(qMin<qint64>(st.st_size, limit) + 1));
    qint64 got = 0;
    for (;;) {
        // A full buffer means the file outgrew its recorded size. With a cap of 1000, 101 bytes
        // grow to 202, 404, 808 and then 1001; filling that last size proves the file too large.
        if (got == bytes.size()) {
            if (got > limit)
                return failure(ReadError::too_large, path);
            bytes.resize(qsizetype(qMin<qint64>(got * 2, limit + 1)));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(ReadError::io, path);
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit)
        return failure(ReadError::too_large, path);
    bytes.resize(qsizetype(got));
    return out;
}

QString file_open_problem(const QString &path, Language language)
{
    struct stat st { };
    QString problem;
    const FileDescriptor fd = open_regular(path, st, &problem, language);
    return fd.get() < 0 ? problem : QString();
}

QByteArray read_file_head(const QString &path, qint64 count)
{
    struct stat st { };
    const FileDescriptor fd = open_regular(path, st);
    if (fd.get() < 0 || count <= 0)
        return {};
    QByteArray head(qsizetype(count), Qt::Uninitialized);
    qint64 got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd.get(), head.data() + got, size_t(count - got));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file and a read error both stop the loop, and the bytes gathered so far are
        // returned.
        if (n <= 0)
            break;
        got += n;
    }
    head.resize(qsizetype(got));
    return head;
}
