#pragma once

#include "pdf_worker_protocol.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Up to `max_workers` worker processes of `program`, started as requests need them and kept
// running between requests. Any thread may ask; each request takes one idle worker (waiting while
// all are busy), so as many pages are drawn at once as there are workers. A worker that does not
// answer within the time limit is killed, one that dies is dropped; either request fails, and the
// next one starts a new worker. Workers opened in the background (request_everywhere) are killed
// when the pool goes, so that its end never waits for a file that hangs the library.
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
    };
    // Blocks until the reply, the worker's end or the time limit.
    Reply request(const pdf_worker::Request &request);
    // The request to one worker, as `request`; once it has answered, the other idle workers and
    // new ones up to the limit get the same request in the background, so that they hold the
    // document by the time several pages are asked for. The reply does not wait for them: the
    // first page's request goes to the worker that already holds the document.
    Reply request_everywhere(const pdf_worker::Request &request);

    // Starts workers in the background, up to `count` running in all (within the limit), that
    // wait idle for requests: the first book's pages then wait for no process start.
    void start_idle(int count);

    // Every worker drops its documents before its next request.
    void drop_documents();

    // Idle workers, once the background starts and requests under way have ended.
    int idle_count();

    int max_workers() const { return max_workers_; }
    // Processes started so far, and how many run now.
    int started_count();
    int running_count();
    // Workers idle with a document open since the last drop_documents, once the background
    // requests under way have ended.
    int idle_with_documents();
    // Documents the background requests opened so far.
    int opened_in_background() const { return opened_in_background_.load(); }

private:
    struct Worker;
    std::unique_ptr<Worker> acquire(const QString &path);
    void release(std::unique_ptr<Worker> worker);
    Reply exchange(Worker &worker, pdf_worker::Request request);
    std::unique_ptr<Worker> spawn();
    // Holding lock_: `worker` (null: a new one, counted in running_ already) answers `request` on
    // a thread of its own; without a request a new worker only starts and goes idle.
    void send_in_background(std::unique_ptr<Worker> worker, const std::optional<pdf_worker::Request> &request);

    const QString program_;
    const QStringList arguments_;
    const int max_workers_;
    const int timeout_ms_;

    // Standard ones, which the thread sanitizer follows through a wait.
    std::mutex lock_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Worker>> idle_;
    std::condition_variable settled_;
    int running_ = 0;  // idle, busy and being started
    int started_ = 0;
    quint64 generation_ = 0;
    // Background requests: their threads (joined once done, at the latest when the pool goes),
    // how many are under way and the processes they talk to now.
    struct Sender {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Sender> senders_;
    int sending_ = 0;
    std::vector<pid_t> sending_to_;
    bool stopping_ = false;
    std::atomic<int> opened_in_background_{0};
};
