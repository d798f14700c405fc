#include "containers/archive_load_worker.h"

#include <QMetaType>

ArchiveLoadWorker::ArchiveLoadWorker(const QString &path, const QSet<QString> &valid_exts,
                                     int solid_mem_limit_mb, QObject *parent)
    : QObject(parent), path(path), valid_exts(valid_exts), solid_mem_limit_mb(solid_mem_limit_mb)
{
}

void ArchiveLoadWorker::stop()
{
    _stop_requested.store(true);
}

void ArchiveLoadWorker::run()
{
}

void register_page_list_metatype()
{
    qRegisterMetaType<PageNode>("PageNode");
    qRegisterMetaType<PageList>("PageList");
}
