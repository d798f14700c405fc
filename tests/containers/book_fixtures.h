#pragma once

// Small books made inside the tests: ZIP through libzip, 7z through libarchive's writer, and
// page images.

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include "support/page_pictures.h"

namespace book_fixtures {

using Entries = QList<QPair<QString, QByteArray>>;

// A PNG of w x h filled with one colour.
inline QByteArray png(int w = 4, int h = 3, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return page_pictures::encoded(image, "PNG");
}

// Members are added in the given order (the stored order); a name ending in "/" is a directory.
inline bool write_zip(const QString &path, const Entries &entries)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const auto &[name, data] : entries) {
        const QByteArray utf8 = name.toUtf8();
        if (name.endsWith(u'/')) {
            if (zip_dir_add(z, utf8.constData(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(z);
                return false;
            }
            continue;
        }
        zip_source_t *s = zip_source_buffer(z, data.constData(), zip_uint64_t(data.size()), 0);
        if (!s || zip_file_add(z, utf8.constData(), s, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(s);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

// A solid 7z (one LZMA2 stream over all members) in the given order; a name ending in "/" is a
// directory (stored without the "/").
inline bool write_7z(const QString &path, const Entries &entries)
{
    archive *a = archive_write_new();
    archive_write_set_format_7zip(a);
    if (archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    for (const auto &[name, data] : entries) {
        const bool is_dir = name.endsWith(u'/');
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname_utf8(e, (is_dir ? name.chopped(1) : name).toUtf8().constData());
        archive_entry_set_filetype(e, is_dir ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(e, is_dir ? 0755 : 0644);
        archive_entry_set_size(e, is_dir ? 0 : data.size());
        archive_write_header(a, e);
        archive_write_data(a, data.constData(), size_t(data.size()));
        archive_entry_free(e);
    }
    const bool ok = archive_write_close(a) == ARCHIVE_OK;
    archive_write_free(a);
    return ok;
}

inline bool write_file(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray file_bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes of a ZIP archive of `entries`.
inline QByteArray zip_bytes(const Entries &entries)
{
    QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("a.zip"));
    return write_zip(path, entries) ? book_fixtures::file_bytes(path) : QByteArray();
}

inline QString fixture(const QString &name)
{
    return QStringLiteral(VARNOCK_FIXTURES_DIR "/") + name;
}

}  // namespace book_fixtures
