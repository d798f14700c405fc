#include "capture/screenshot_file.h"

#include "core/reason_texts.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString write_screenshot_file(const QImage &image, const QString &path, const QByteArray &format, Language language)
{
    // Encoded first, so that a failure of the file itself is known by its system error.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        if (image.isNull() || !writer.write(image))
            return reason_text(Reason::image_not_encoded, language);
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Creating a file fails with "no such file" when its folder is missing.
        const int error = errno;
        return error == ENOENT ? reason_text(Reason::no_such_folder, language) : error_text(error, language);
    }
    int error = 0;
    for (qsizetype done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0)
        return {};
    ::unlink(native.constData());
    return error_text(error, language);
}
