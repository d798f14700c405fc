#pragma once

#include "pdf_worker_protocol.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Up to `max_workers` worker processes of `program`, started as requests need them and kept
// running between requests. Any thread may ask; each request takes one idle worker (waiting while
// all are busy), so as many pages are drawn at once as there are workers. A worker that does not
// answer within the time limit is killed, one that dies is dropped; either request fails, and the
// next one starts a new worker.
class PdfWorkerPool {
public:
    PdfWorkerPool(const QString &program, const QStringList &arguments, int max_workers, int timeout_ms);
    ~PdfWorkerPool();
    PdfWorkerPool(const PdfWorkerPool &) = delete;
    PdfWorkerPool &operator=(const PdfWorkerPool &) = delete;

    struct Reply {
        bool started = true;  // false: no worker process could be started
        bool answered = false;  // false: the worker hung or died (and is gone)
        bool ok = false;
        bool opened = false;  // the worker opened a document for it
        int value = 0;  // the page count
        QByteArray body;  // the page's bytes
        QString error;  // when not ok
        int opened_elsewhere = 0;  // documents other workers opened (request_everywhere)
    };
    // Blocks until the reply, the worker's end or the time limit.
    Reply request(const pdf_worker::Request &request);
    // The same request to every idle worker and to new ones up to the limit, at once; the first
    // one's reply. Waits like `request` when every worker is busy.
    Reply request_everywhere(const pdf_worker::Request &request);

    // Every worker drops its documents before its next request.
    void drop_documents();

    int max_workers() const { return max_workers_; }
    // Processes started so far, and how many run now.
    int started_count();
    int running_count();
    // Workers idle now with a document open since the last drop_documents.
    int idle_with_documents();

private:
    struct Worker;
    std::unique_ptr<Worker> acquire(const QString &path);
    void release(std::unique_ptr<Worker> worker);
    Reply exchange(Worker &worker, pdf_worker::Request request);
    std::unique_ptr<Worker> spawn();

    const QString program_;
    const QStringList arguments_;
    const int max_workers_;
    const int timeout_ms_;

    // Standard ones, which the thread sanitizer follows through a wait.
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Worker>> idle_;
    int running_ = 0;  // idle, busy and being started
    int started_ = 0;
    quint64 generation_ = 0;
};
