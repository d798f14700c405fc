#include "containers/loose_file.h"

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
    int get() const { return fd_; }

private:
    int fd_;
};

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
    // Non-blocking, so that a FIFO swapped in after the test above opens at once instead of
    // waiting for a writer; the type is tested again on what was opened.
    const QByteArray native = QFile::encodeName(path);
    const FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return failure(ReadError::io, path);
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return failure(ReadError::not_found, path);
    const qint64 limit = qMax<qint64>(cap, 0);
    if (st.st_size > limit)
        return failure(ReadError::too_large, path);

    // Room for one byte past the recorded size, so that growth is seen; the cap holds whatever
    // the recorded size said.
    Result<QByteArray> out;
    QByteArray &bytes = out.value;
    bytes.resize(qsizetype(qMin<qint64>(st.st_size, limit) + 1));
    qint64 got = 0;
    for (;;) {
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
