// varnock-bench make-book OUT.cbz|OUT.cb7|OUT.cbr|OUT.pdf --pages N --size WxH [--stored-backwards] [--not-solid]
#include "bench_commands.h"

#include "containers/rar_fixtures.h"
#include "containers/seven_zip_tool.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <algorithm>
#include <cmath>

namespace {

// A page that compresses like a photograph: soft gradients, overlapping translucent shapes,
// fine grain, different on every page.
QImage photo_like_page(int number, QSize size)
{
    // The seed depends on the page number alone, so the same number and size give the same page on
    // every run; adding 1 keeps page 0 off a seed of 0.
    QRandomGenerator rng(quint32(0x9e3779b9u * quint32(number + 1)));
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, size.width() * 0.3, size.height());
    sky.setColorAt(0, QColor::fromHsv(rng.bounded(360), 120, 230));
    sky.setColorAt(1, QColor::fromHsv(rng.bounded(360), 160, 90));
    // QImage leaves its pixels uninitialised; this fill covers them all before anything
    // translucent is blended on top.
    p.fillRect(image.rect(), sky);
    for (int i = 0; i < 90; ++i) {
        const QPointF centre(rng.bounded(size.width()), rng.bounded(size.height()));
        // For a width of 900 the radius runs from 20 to 319.
        const qreal radius = 20 + rng.bounded(size.width() / 3);
        QRadialGradient blob(centre, radius);
        QColor c = QColor::fromHsv(rng.bounded(360), 60 + rng.bounded(180), 40 + rng.bounded(215));
        c.setAlpha(40 + rng.bounded(120));
        blob.setColorAt(0, c);
        // The rim keeps the centre's colour with alpha 0, so each blob fades out instead of
        // darkening towards its edge.
        c.setAlpha(0);
        blob.setColorAt(1, c);
        p.setPen(Qt::NoPen);
        p.setBrush(blob);
        // The height factor runs from 0.4 to just under 1.6 while the gradient stays circular: a
        // flat ellipse cuts the glow off, and a tall one shows no more than the circle, as the
        // colour past the radius is transparent.
        p.drawEllipse(centre, radius, radius * (0.4 + rng.bounded(1.2)));
    }
    p.setPen(QPen(QColor(20, 20, 20, 180), 3));
    for (int i = 0; i < 40; ++i)
        p.drawLine(QPointF(rng.bounded(size.width()), rng.bounded(size.height())),
                   QPointF(rng.bounded(size.width()), rng.bounded(size.height())));
    p.end();
    // The shifts and xors below would keep a state of 0 at 0 for ever, a flat grain of -16; the
    // added 1 starts page 0 at 1 instead.
    quint32 x = quint32(number) * 2654435761u + 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int col = 0; col < size.width(); ++col) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            // The low five bits give -16 to 15. One value goes to all three channels, so the grain
            // changes brightness rather than hue, and the clamp stops a channel wrapping: 250 + 15
            // becomes 255.
            const int grain = int(x & 31) - 16;
            const QRgb px = line[col];
            line[col] = qRgb(qBound(0, qRed(px) + grain, 255), qBound(0, qGreen(px) + grain, 255),
                             qBound(0, qBlue(px) + grain, 255));
        }
    }
    return image;
}

QByteArray jpeg_page(int number, QSize size)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo_like_page(number, size).save(&buffer, "JPEG", 85);
    return jpeg;
}

// A RAR5 archive with the pages stored, as comic books are usually packed (JPEG does not shrink);
// written member by member, never whole in memory.
bool write_stored_rar(const QString &path, const QList<QPair<QString, QByteArray>> &pages)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // After the first failed write `ok` stays false and the later writes are skipped.
    bool ok = file.write(rar_fixtures::rar5_start()) > 0;
    for (const auto &[name, data] : pages)
        ok = ok && file.write(rar_fixtures::rar5_stored_member({name.toUtf8(), data})) > 0;
    ok = ok && file.write(rar_fixtures::rar5_end()) > 0;
    // QFile buffers its writes, so an error such as a full disk may show only at this flush; it
    // stands first so that it runs even after a failure.
    return file.flush() && ok;
}

// A solid 7z (libarchive writes one stream for all members) with the pages in the order given.
bool write_solid_7z(const QString &path, const QList<QPair<QString, QByteArray>> &pages)
{
    archive *a = archive_write_new();
    archive_write_set_format_7zip(a);
    bool ok = archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    for (const auto &[name, data] : pages) {
        if (!ok)
            break;
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, name.toUtf8().constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size has to be set before the header is written, because libarchive takes no more
        // data for a member than its entry declares.
        archive_entry_set_size(e, data.size());
        ok = archive_write_header(a, e) == ARCHIVE_OK
             && archive_write_data(a, data.constData(), size_t(data.size())) == data.size();
        // Freed in each round, a failed one included, since the loop ends only at the next check
        // of `ok`.
        archive_entry_free(e);
    }
    // Closing writes the 7z's own index, so it can fail after every member went well. It comes
    // before `&& ok` so that it runs in any case, and an earlier failure still counts.
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// A 7z with every member in its own stream, written by the external 7z tool (libarchive writes
// solid archives only); the members are added in the order given.
bool write_non_solid_7z(const QString &path, const QList<QPair<QString, QByteArray>> &pages)
{
    const QString tool = find_7z_exe();
    QTemporaryDir staging;
    if (tool.isEmpty() || !staging.isValid())
        return false;
    QStringList names;
    for (const auto &[name, data] : pages) {
        // The file closes at the end of its round, so its buffered bytes are out before the tool
        // reads it.
        QFile f(staging.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            return false;
        names.append(name);
    }
    // The tool's `a` command adds to an archive that already exists, so members of an old file
    // would stay in the new book.
    QFile::remove(path);
    QProcess p;
    // Running inside the staging folder lets the members be named without a path; the output path
    // must then be absolute, or it would land in that folder and be deleted with it.
    p.setWorkingDirectory(staging.path());
    // With no input to read, a question from the tool meets end of file instead of waiting for an
    // answer.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(tool, QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), QStringLiteral("-ms=off"),
                              QStringLiteral("-bd"), QStringLiteral("--"), QFileInfo(path).absoluteFilePath()}
                      + names);
    // The -1 lifts the default limit of 30 seconds, which a large book could exceed.
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A PDF of one page per picture, each page the picture's size in points.
bool write_pdf(const QString &path, int pages, QSize size)
{
    QPdfWriter writer(path);
    writer.setResolution(72);  // one device pixel a point
    writer.setPageSize(QPageSize(QSizeF(size), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Declared after the writer, so that an early return destroys the painter first, while its
    // device still exists.
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int n = 0; n < pages; ++n) {
        // begin() has already opened the first page, so three pictures need two calls; one more
        // would leave a blank page.
        if (n > 0 && !writer.newPage())
            return false;
        painter.drawImage(QRect(QPoint(0, 0), size), photo_like_page(n, size));
    }
    return painter.end();
}

}  // namespace

int bench_make_book(const QStringList &args)
{
    QTextStream out(stdout), err(stderr);
    QString path;
    int pages = 0;
    QSize size;
    bool reverse = false, not_solid = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--not-solid")) {
            not_solid = true;
            continue;
        }
        if (args[i] == QLatin1String("--stored-backwards")) {
            reverse = true;
            continue;
        }
        if (args[i] == QLatin1String("--pages") && i + 1 < args.size()) {
            // A word that is not a number becomes 0, which the check after the loop rejects.
            pages = args[++i].toInt();
        } else if (args[i] == QLatin1String("--size") && i + 1 < args.size()) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            // Without exactly two parts `size` keeps its default of -1 by -1 and is rejected below
            // as well.
            if (wh.size() == 2)
                size = QSize(wh[0].toInt(), wh[1].toInt());
        } else if (path.isEmpty()) {
            path = args[i];
        }
    }
    if (path.isEmpty() || pages <= 0 || size.width() <= 0 || size.height() <= 0 || size.width() > 20000
        || size.height() > 20000) {
        err << "usage: varnock-bench make-book OUT.cbz|OUT.cb7|OUT.cbr|OUT.pdf --pages N --size WxH "
               "[--stored-backwards] "
               "[--not-solid]\n";
        return 2;
    }
    // Zero padding makes text order match page order: 1000 pages give four digits, page_0001.jpg
    // to page_1000.jpg, while 20 pages still get three. The logarithm relies on `pages` being
    // above 0.
    const int digits = int(std::log10(pages)) + 1;
    const auto page_name = [&](int n) {
        return QStringLiteral("page_%1.jpg").arg(n + 1, qMax(3, digits), 10, QLatin1Char('0'));
    };
    if (path.endsWith(QLatin1String(".pdf"))) {
        if (!write_pdf(path, pages, size)) {
            err << "cannot write " << path << "\n";
            return 1;
        }
        out << "pages " << pages << "\n";
        return 0;
    }
    // Suffixes are compared with their case, and a name that matches none of them gets a zip.
    const bool rar = path.endsWith(QLatin1String(".cbr")) || path.endsWith(QLatin1String(".rar"));
    if (rar || path.endsWith(QLatin1String(".cb7")) || path.endsWith(QLatin1String(".7z"))) {
        // --stored-backwards stores the pages last to first: a stored order unlike the page order.
        // (Not "--reverse": the toolkit takes that option for itself.)
        QList<QPair<QString, QByteArray>> members;
        for (int n = 0; n < pages; ++n)
            members.append({page_name(n), jpeg_page(n, size)});
        // Only the stored order turns round; the names stay with their pictures, so three pages
        // are stored as 003, 002, 001.
        if (reverse)
            std::reverse(members.begin(), members.end());
        const bool written = rar         ? write_stored_rar(path, members)
                             : not_solid ? write_non_solid_7z(path, members)
                                         : write_solid_7z(path, members);
        if (!written) {
            err << "cannot write " << path << "\n";
            return 1;
        }
        out << "pages " << pages << "\n";
        return 0;
    }
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        err << "cannot create " << path << "\n";
        return 1;
    }
    for (int n = 0; n < pages; ++n) {
        const QByteArray jpeg = jpeg_page(n, size);
        // libzip frees the copy once the archive is written.
        void *copy = malloc(size_t(jpeg.size()));
        // libzip reads the data only in zip_close, long after `jpeg` is gone, so each page needs a
        // copy that outlives its round; the 1 passed below hands that copy over.
        memcpy(copy, jpeg.constData(), size_t(jpeg.size()));
        zip_source_t *source = zip_source_buffer(archive, copy, zip_uint64_t(jpeg.size()), 1);
        const QString name = page_name(n);
        const zip_int64_t index = source ? zip_file_add(archive, name.toUtf8().constData(), source, 0) : -1;
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds; after a failure it still
            // belongs to the caller.
            zip_source_free(source);
            zip_discard(archive);
            err << "cannot add " << name << "\n";
            return 1;
        }
        zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(archive) != 0) {
        err << "cannot write " << path << "\n";
        // A failed zip_close leaves the archive open, so it has to be discarded to release it.
        zip_discard(archive);
        return 1;
    }
    out << "pages " << pages << "\n";
    return 0;
}
