#include "core/app_constants.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPdfDocument>

#include <archive.h>
#include <avif/avif.h>

#include <mutex>

namespace {
OptionalReaders g_readers;
std::once_flag g_probed;

bool libarchive_reads_7z()
{
    archive *a = archive_read_new();
    if (!a)
        return false;
    const bool ok = archive_read_support_format_7zip(a) == ARCHIVE_OK;
    archive_read_free(a);
    return ok;
}
}  // namespace

QString CURRENT_DIR()
{
    // Fixed once known; asked before the application object exists it is still empty. Any
    // thread may ask.
    static QMutex lock;
    static QString dir;
    const QMutexLocker locker(&lock);
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath();
    return dir;
}

static OptionalReaders probe_readers()
{
    OptionalReaders r;
    // Qt PDF is linked in; a document object that can be made means the renderer is usable.
    {
        QPdfDocument probe;
        r.pdf = probe.status() == QPdfDocument::Status::Null;
    }
    r.seven_zip = libarchive_reads_7z();
    r.image_library = avifVersion() != nullptr;
    r.avif_decoder = avifCodecName(AVIF_CODEC_CHOICE_AUTO, AVIF_CODEC_FLAG_CAN_DECODE) != nullptr;
    return r;
}

// Probed once per process, by start-up or by whoever asks first.
static void probe_once()
{
    std::call_once(g_probed, [] { g_readers = probe_readers(); });
}

const OptionalReaders &optional_readers()
{
    probe_once();
    return g_readers;
}

void probe_optional_readers()
{
    probe_once();
}

void set_optional_readers(const OptionalReaders &readers)
{
    probe_once();
    g_readers = readers;
}
