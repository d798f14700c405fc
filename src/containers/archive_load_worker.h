#pragma once

#include "containers/page_node.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>

// Lets page lists travel through queued signals.
Q_DECLARE_METATYPE(PageNode)

// Catalogues one archive or PDF on a scan thread of its own and hands back the whole page list.
class ArchiveLoadWorker : public QObject {
    Q_OBJECT
public:
    ArchiveLoadWorker(const QString &path, const QSet<QString> &valid_exts,
                      int solid_mem_limit_mb = 1000, QObject *parent = nullptr);

    // Any thread: asks a running scan to end without emitting.
    void stop();
    bool is_stopped() const { return _stop_requested.load(); }

    QString path;
    QSet<QString> valid_exts;
    int solid_mem_limit_mb = 1000;

public Q_SLOTS:
    // Scan thread: catalogues `path` and emits `finished` or `error_occurred`.
    void run();

Q_SIGNALS:
    void finished(const PageList &file_entries_map);
    void error_occurred(const QString &message);

private:
    std::atomic<bool> _stop_requested{false};
};

// Registers the page list for queued connections; called before the first scan connects.
void register_page_list_metatype();
