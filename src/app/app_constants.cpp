/*
 * Keeps two process-wide values, the set of usable optional readers and the path of the unrar
 * program, and finds out what they should hold. Neither is guarded by a lock.
 */
#include "app/app_constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>

#include <avif/avif.h>
#include <archive.h>

namespace {
OptionalReaders g_readers;
QString g_unrar_path;

bool libarchive_reads_7z()
{
    archive *a = archive_read_new();
    if (!a)
        return false;
    const bool ok = archive_read_support_format_7zip(a) == ARCHIVE_OK;
    archive_read_free(a);
    return ok;
}
} // namespace

QString CURRENT_DIR()
{
    // The folder is looked up once and kept, so the first call has to come after the application
    // object exists.
    static const QString dir = QCoreApplication::applicationDirPath();
    return dir;
}

const OptionalReaders &optional_readers()
{
    return g_readers;
}

void probe_optional_readers()
{
    OptionalReaders r;
    // Qt PDF is linked in; a document object that can be made means the renderer is usable.
    {
        QPdfDocument probe;
        r.pdf = probe.status() == QPdfDocument::Status::Null;
    }
    r.seven_zip = libarchive_reads_7z();
    r.image_library = avifVersion() != nullptr;
    // The name is null when no codec in the linked library can decode.
    r.avif_decoder = avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr;
    g_readers = r;
}

void set_optional_readers(const OptionalReaders &readers)
{
    g_readers = readers;
}

QString find_startup_unrar(const QString &dir)
{
    // QDir takes an empty path as the working directory, which would then be searched.
    if (dir.isEmpty())
        return {};
    const QDir folder(dir);
    // The first name that is an executable file wins.
    for (const char *name : {"unrar", "UnRAR.exe", "unrar.exe"}) {
        const QFileInfo info(folder.filePath(QString::fromLatin1(name)));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return {};
}

QString startup_unrar_executable()
{
    return g_unrar_path;
}

void set_startup_unrar_executable(const QString &path)
{
    g_unrar_path = path;
}
