#pragma once

#include "display/preload_queue.h"

#include <QImage>
#include <QSize>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Book;

// What the page display needs of the open book. Made from the Book by book_page_source; tests
// hand in their own.
struct PreloadPageSource {
    // Any thread: the page count and a copy of the node at the index (nullopt outside the book).
    std::function<int()> page_count;
    std::function<std::optional<PageNode>(int)> page_at;
    // Main thread: the page gives bytes on the main thread only (text, inner archives still to
    // expand) or none at all (video).
    std::function<bool(int)> main_thread_only;
    // Preload thread: the page's bytes (empty when this thread may not or cannot read it); a page
    // that is drawn (PDF) is drawn reduced to fit the box (page_decoder::draw_box) when one is given.
    std::function<QByteArray(int, QSize)> page_bytes;
    // Preload thread: whether the page at the index is an AVIF page (read under the page-list
    // lock).
    std::function<bool(int)> is_avif_page;
    // Preload thread: page_tag_of the page now at the index (0 when there is none).
    std::function<quint64(int)> page_tag_at;
    // Preload threads: how many of them may read pages of the open book at once (at least 1;
    // unset: 1, and one job in all). That many jobs read; with 1, the same thread reads every
    // page, so that the reader's per-thread state (a solid stream's position, an open document)
    // serves again. The jobs that do not read decode pages the reading jobs have read.
    std::function<int()> max_parallel_reads;
    // Main thread: whether a page is read again at little cost (unset: when reads run side by
    // side). Otherwise the bytes the view reads for a page are also decoded whole, for the
    // magnifier, by a job that only decodes; elsewhere the pages on screen are read again whole
    // when the canvas is pressed.
    std::function<bool()> rereads_cheaply;
};

// The page functions of `book` (its thread-safe reads).
PreloadPageSource book_page_source(Book &book);

// The background page decoder: reads and decodes pages ahead of the reader, oldest request
// first, and hands back images (never pixmaps). Results carry the tag of the page they were
// requested for; a page whose tag changed meanwhile is not decoded or reported, and the window
// drops a result that arrives after the change.
//
// The worker is the first of its job threads. When the page source may allow parallel reads, the
// first request also starts helper jobs (job_count() in all); as many of them as the source
// allows at the moment take requests, each the oldest when a read slot is free, so that pages
// are read in request order, and the others decode the pages those have read.
class PreloadWorker : public QThread {
    Q_OBJECT
public:
    explicit PreloadWorker(QObject *parent = nullptr);
    ~PreloadWorker() override;

    // Main thread. An empty node queues nothing. Starts the thread at low priority when it is
    // not running.
    void request_preload(int index, const PageNode &node, quint64 page_tag = 0,
                         std::optional<int> max_dimension = std::nullopt);
    // The same with every field of the request (the fit, a whole-size page for the screen);
    // `first`: before the requests already queued.
    void request_page(const PreloadRequest &request, bool first = false);
    // Main thread: whether some jobs only decode (the book allows fewer reads at once than there
    // are jobs); then decode_read_page hands them pages read elsewhere.
    bool has_decoding_jobs() const;
    // Main thread: `bytes`, read already for `request`'s page (by the view), decoded and reported
    // as for a request, by a job that does not read, so the page is not read twice.
    void decode_read_page(const PreloadRequest &request, const QByteArray &bytes);
    bool is_queued(int index) const;
    bool is_queued_full(int index) const;
    // Queued, or taken by a job and not finished yet, for the page with this tag: a pass need not
    // ask for it again.
    bool is_pending(int index, quint64 page_tag, bool full_size = false) const;
    void remove_queued_task(int index);
    void clear_queue();
    // How far behind and ahead of the current page queued requests are kept (at least 2 / 12).
    void set_purge_reach(int behind, int ahead);
    // Ends the threads for good and waits for them (the requests in hand finish, unreported).
    void stop();
    QList<int> queued_indexes() const;
    // Threads that decode pages: min(4, ideal thread count - 1), at least 1; 1 while the page
    // source sets no max_parallel_reads.
    int job_count() const;
    // Pages decoded so far by each job thread, the worker's own first.
    QList<int> decoded_per_job() const;

    void set_page_source(const PreloadPageSource &source);
    // Main thread: the page the reader is on, told whenever the view moves.
    void set_current_index(int index) { _current_index = index; }

Q_SIGNALS:
    void data_ready(int index, const QImage &image, quint64 page_tag);
    // A page asked for at its whole size (full_size requests); failures are not reported.
    void full_page_ready(int index, const QImage &image, quint64 page_tag);
    // The page gave no image: empty bytes (a page only the main thread can make, or one that
    // cannot be read) or bytes that do not decode.
    void page_failed(int index, quint64 page_tag);

protected:
    void run() override;

private:
    QByteArray _extract_node_bytes(const PreloadRequest &request);
    bool _still_wanted(const PreloadRequest &request) const;
    int _read_slots() const;
    void _decode_and_report(int job, const PreloadRequest &request, const QByteArray &bytes);
    // One job thread's loop; `job` numbers it (0: this thread).
    void _run_jobs(int job);
    void _start_helpers();

    mutable std::mutex _mutex;  // guards _queue, its purge state and _reading
    std::condition_variable _wake;  // a new request, a free read slot, or stop
    PreloadQueue _queue;
    int _reading = 0;  // jobs reading a page now
    // Pages read and waiting for a job that does not read (books read one page at a time).
    struct ReadPage {
        PreloadRequest request;
        QByteArray bytes;
    };
    QList<ReadPage> _read_pages;
    struct InHand {
        int index;
        quint64 page_tag;
        bool full_size;
        bool operator==(const InHand &) const = default;
    };
    QList<InHand> _in_hand;  // taken from the queue, not finished
    std::vector<std::unique_ptr<QThread>> _helpers;  // main thread only
    std::unique_ptr<std::atomic<int>[]> _decoded;  // per job
    std::atomic<bool> _running{true};
    std::atomic<int> _current_index{0};
    PreloadPageSource _source;  // set on the main thread before the thread starts
};

// Stops the window's preload worker when the window's fields go, so that the thread never reads
// a field already destroyed. Declared after the fields the thread reads.
class PreloadWorkerGuard {
public:
    explicit PreloadWorkerGuard(PreloadWorker *const &worker) : worker_(worker) { }
    ~PreloadWorkerGuard();
    PreloadWorkerGuard(const PreloadWorkerGuard &) = delete;
    PreloadWorkerGuard &operator=(const PreloadWorkerGuard &) = delete;

private:
    PreloadWorker *const &worker_;
};
