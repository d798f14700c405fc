#pragma once

#include "display/preload_queue.h"

#include <QImage>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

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
    // Preload thread: the page's bytes (empty when this thread may not or cannot read it).
    std::function<QByteArray(int)> page_bytes;
    // Preload thread: whether the page at the index is an AVIF page (read under the page-list
    // lock).
    std::function<bool(int)> is_avif_page;
    // Preload thread: page_tag_of the page now at the index (0 when there is none).
    std::function<quint64(int)> page_tag_at;
};

// The page functions of `book` (its thread-safe reads).
PreloadPageSource book_page_source(Book &book);

// The background page decoder: reads and decodes pages ahead of the reader, oldest request
// first, and hands back images (never pixmaps). Results carry the tag of the page they were
// requested for; a page whose tag changed meanwhile is not decoded or reported, and the window
// drops a result that arrives after the change.
class PreloadWorker : public QThread {
    Q_OBJECT
public:
    explicit PreloadWorker(QObject *parent = nullptr);
    ~PreloadWorker() override;

    // Main thread. An empty node queues nothing. Starts the thread at low priority when it is
    // not running.
    void request_preload(int index, const PageNode &node, quint64 page_tag = 0,
                         std::optional<int> max_dimension = std::nullopt);
    bool is_queued(int index) const;
    void remove_queued_task(int index);
    void clear_queue();
    // How far behind and ahead of the current page queued requests are kept (at least 2 / 12).
    void set_purge_reach(int behind, int ahead);
    // Ends the thread for good and waits for it (the request in hand finishes, unreported).
    void stop();
    QList<int> queued_indexes() const;

    void set_page_source(const PreloadPageSource &source);
    // Main thread: the page the reader is on, told whenever the view moves.
    void set_current_index(int index) { _current_index = index; }

Q_SIGNALS:
    void data_ready(int index, const QImage &image, quint64 page_tag);
    // The page gave no image: empty bytes (a page only the main thread can make, or one that
    // cannot be read) or bytes that do not decode.
    void page_failed(int index, quint64 page_tag);

protected:
    void run() override;

private:
    QByteArray _extract_node_bytes(int index, const PageNode &node);
    bool _still_wanted(const PreloadRequest &request) const;

    mutable std::mutex _mutex;  // guards _queue and its purge state
    std::condition_variable _wake;  // a new request, or stop
    PreloadQueue _queue;
    std::atomic<bool> _running{true};
    std::atomic<int> _current_index{0};
    PreloadPageSource _source;  // set on the main thread before the thread starts
};

// Stops the window's preload worker when the window's fields go, so that the thread never reads
// a field already destroyed. Declared after the fields the thread reads.
class PreloadWorkerGuard {
public:
    explicit PreloadWorkerGuard(PreloadWorker *const &worker) : worker_(worker) {}
    ~PreloadWorkerGuard();
    PreloadWorkerGuard(const PreloadWorkerGuard &) = delete;
    PreloadWorkerGuard &operator=(const PreloadWorkerGuard &) = delete;

private:
    PreloadWorker *const &worker_;
};
