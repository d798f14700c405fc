#include "display/preload_worker.h"

#include "containers/book.h"
#include "display/page_decoder.h"

#include <QTextStream>

#include <algorithm>
#include <exception>

PreloadPageSource book_page_source(Book &book)
{
    // Each function below holds the book by reference, so the book must outlive the source and any
    // worker that uses it.
    PreloadPageSource source;
    source.page_count = [&book] { return book.page_count_copy(); };
    source.page_at = [&book](int index) { return book.page_copy(index); };
    source.main_thread_only = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        return !node || is_video_page(*node) || Book::needs_main_thread(*node);
    };
    source.page_bytes = [&book](int index, QSize draw_box) { return book.read_page(index, draw_box); };
    // How many reads may run side by side is the Book's to say (its readers know whether a
    // stream or a lock stands behind them).
    source.max_parallel_reads = [&book] { return book.max_parallel_reads(); };
    source.rereads_cheaply = [&book] { return book.rereads_cheaply(); };
    source.is_avif_page = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        return node && page_decoder::is_avif_name(node->display_name);
    };
    source.page_tag_at = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        // Tag 0 stands for no page; page_tag_of() sets the lowest bit, so it can't match a real
        // node.
        return node ? page_tag_of(*node) : quint64(0);
    };
    return source;
}

namespace {

constexpr int kMaxJobs = 4;

}  // namespace

PreloadWorker::PreloadWorker(QObject *parent)
    : QThread(parent), _decoded(std::make_unique<std::atomic<int>[]>(kMaxJobs))
{ }

PreloadWorker::~PreloadWorker()
{
    stop();
}

void PreloadWorker::set_page_source(const PreloadPageSource &source)
{
    _source = source;
}

int PreloadWorker::job_count() const
{
    if (!_source.max_parallel_reads)
        return 1;
    // One hardware thread is left out of the count: 8 give 4 jobs, 3 give 2, and a single one
    // still gives 1.
    return std::clamp(QThread::idealThreadCount() - 1, 1, kMaxJobs);
}

QList<int> PreloadWorker::decoded_per_job() const
{
    QList<int> out;
    for (int j = 0; j < job_count(); ++j)
        out.append(_decoded[j].load());
    return out;
}

void PreloadWorker::request_preload(int index, const PageNode &node, quint64 page_tag, std::optional<int> max_dimension)
{
    request_page({index, node, page_tag, max_dimension, {}, false});
}

void PreloadWorker::request_page(const PreloadRequest &request, bool first)
{
    const PageNode &node = request.node;
    // An empty node has nothing to read, so it is dropped before it can reach the queue.
    if (node.type == PageKind::none && node.display_name.isEmpty() && node.file_path.isEmpty())
        return;
    const int current = _current_index;
    {
        std::unique_lock lock(_mutex);
        _queue.request(request, current, first);
        _wake.notify_all();
    }
    if (!isRunning())
        start(QThread::LowPriority);
    _start_helpers();
}

bool PreloadWorker::has_decoding_jobs() const
{
    // With 4 jobs and 1 read slot, 3 jobs only decode; with 4 slots each job reads for itself and
    // this is false.
    return job_count() > _read_slots();
}

void PreloadWorker::decode_read_page(const PreloadRequest &request, const QByteArray &bytes)
{
    if (bytes.isEmpty() || !_running)
        return;
    {
        // Callers need has_decoding_jobs() to be true first, as only jobs past the read slots take
        // from _read_pages. The in-hand mark is set under the same lock, so is_pending() sees the
        // page until its decoding ends.
        std::unique_lock lock(_mutex);
        _in_hand.append({request.index, request.page_tag, request.full_size});
        _read_pages.append({request, bytes});
        _wake.notify_all();
    }
    if (!isRunning())
        start(QThread::LowPriority);
    _start_helpers();
}

void PreloadWorker::_start_helpers()
{
    if (!_helpers.empty() || !_running)
        return;
    // Job 0 is this object's own run(), so the helpers count from 1; the number is also the job's
    // place in _decoded. They are made once and kept until the worker goes.
    for (int job = 1; job < job_count(); ++job) {
        _helpers.emplace_back(QThread::create([this, job] { _run_jobs(job); }));
        _helpers.back()->start(QThread::LowPriority);
    }
}

bool PreloadWorker::is_queued(int index) const
{
    std::unique_lock lock(_mutex);
    return _queue.is_queued(index);
}

bool PreloadWorker::is_queued_full(int index) const
{
    std::unique_lock lock(_mutex);
    return _queue.is_queued(index, true);
}

bool PreloadWorker::is_pending(int index, quint64 page_tag, bool full_size) const
{
    std::unique_lock lock(_mutex);
    // A job moves a request from the queue to the in-hand list under one lock, so there is no
    // moment at which a page being worked on is found in neither.
    return _queue.is_queued(index, full_size) || _in_hand.contains(InHand{index, page_tag, full_size});
}

void PreloadWorker::remove_queued_task(int index)
{
    std::unique_lock lock(_mutex);
    _queue.remove(index);
}

void PreloadWorker::clear_queue()
{
    std::unique_lock lock(_mutex);
    _queue.clear();
}

void PreloadWorker::set_purge_reach(int behind, int ahead)
{
    std::unique_lock lock(_mutex);
    _queue.set_reach(behind, ahead);
}

QList<int> PreloadWorker::queued_indexes() const
{
    std::unique_lock lock(_mutex);
    return _queue.indexes();
}

void PreloadWorker::stop()
{
    // Cleared before the lists are emptied, so that a job coming back from a read does not add its
    // page again. The waits below last as long as the read or decode still under way.
    _running = false;
    {
        std::unique_lock lock(_mutex);
        _queue.clear();
        _read_pages.clear();
        _in_hand.clear();
        _wake.notify_all();
    }
    wait();
    for (const auto &helper : _helpers)
        helper->wait();
    // Each job's last step takes the mutex; taking it here orders all their work before ours
    // for tools that do not see inside the toolkit's thread join.
    std::lock_guard joined(_mutex);
}

bool PreloadWorker::_still_wanted(const PreloadRequest &request) const
{
    // The tag is asked for afresh each time, so a moved page or a new opening makes the request
    // stale. A source without page_tag_at leaves requests wanted for as long as the worker runs.
    return _running && (!_source.page_tag_at || _source.page_tag_at(request.index) == request.page_tag);
}

int PreloadWorker::_read_slots() const
{
    return _source.max_parallel_reads ? std::max(1, _source.max_parallel_reads()) : 1;
}

QByteArray PreloadWorker::_extract_node_bytes(const PreloadRequest &request)
{
    if (!_source.page_bytes)
        return {};
    // An exception must not leave the thread. It ends as empty bytes, which for a reduced page are
    // later reported as a failure.
    try {
        return _source.page_bytes(request.index, request.full_size ? QSize() : page_decoder::draw_box(request.fit));
    } catch (const std::exception &e) {
        QTextStream(stdout) << QStringLiteral(
            "⚠️ 先読みデータ抽出中に例外をキャッチしました: ")
                            << QString::fromLocal8Bit(e.what()) << '\n';
    } catch (...) {
        QTextStream(stdout) << QStringLiteral(
            "⚠️ 先読みデータ抽出中に例外をキャッチしました: unknown error\n");
    }
    return {};
}

void PreloadWorker::run()
{
    _run_jobs(0);
}

void PreloadWorker::_run_jobs(int job)
{
    while (_running) {
        // Asked outside the mutex: the source takes the page-list lock.
        const int slots = _read_slots();
        // A job past the read slots decodes what the readers have read.
        const bool reads = job < slots;
        std::optional<PreloadRequest> request;
        QByteArray bytes;
        {
            std::unique_lock lock(_mutex);
            // A job takes a request only with a read slot free, so pages are read in the order
            // they were asked for; with one slot, only the first job reads.
            const auto can_take = [&] {
                return reads ? _queue.size() > 0 && _reading < slots : !_read_pages.isEmpty();
            };
            if (!can_take()) {
                // Woken at once by a new request, a freed slot or a page read; otherwise look
                // again after 20 ms.
                _wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return !_running || can_take(); });
                // Starts over even when there is something to take, because the read slots are
                // asked for anew each round and decide whether this job reads or decodes.
                continue;
            }
            if (reads) {
                request = _queue.take();
                _in_hand.append({request->index, request->page_tag, request->full_size});
                ++_reading;
            } else {
                ReadPage read = _read_pages.takeFirst();
                request = std::move(read.request);
                bytes = std::move(read.bytes);
            }
        }
        if (reads) {
            bytes = _extract_node_bytes(*request);
            std::unique_lock lock(_mutex);
            // The slot is given back after the read, before any decoding, so another reader can go
            // on meanwhile.
            --_reading;
            // While the others wait to decode, the reader goes on reading.
            const int decoders = job_count() - slots;
            // With 4 jobs and 1 slot there are 3 decoders: while fewer than 3 read pages wait, the
            // page is handed over; at 3 the reader decodes it itself, which keeps the list short.
            // Empty bytes also stay with the reader.
            const bool hand_over = decoders > 0 && !bytes.isEmpty() && _read_pages.size() < decoders;
            if (hand_over && _running)
                _read_pages.append({*request, bytes});
            else if (hand_over)
                _in_hand.removeOne({request->index, request->page_tag, request->full_size});
            _wake.notify_all();
            if (hand_over)
                continue;
        }
        _decode_and_report(job, *request, bytes);
        {
            std::unique_lock lock(_mutex);
            _in_hand.removeOne({request->index, request->page_tag, request->full_size});
        }
        QThread::msleep(5);
    }
    std::lock_guard done(_mutex);
}

void PreloadWorker::_decode_and_report(int job, const PreloadRequest &request, const QByteArray &bytes)
{
    try {
        QImage image;
        if (!bytes.isEmpty() && _still_wanted(request)) {
            const bool avif = _source.is_avif_page && _source.is_avif_page(request.index);
            image = request.full_size
                        ? page_decoder::decode_page_whole(bytes, avif, request.max_dimension)
                        : page_decoder::decode_page_fitted(bytes, avif, request.max_dimension, request.fit);
            ++_decoded[job];
        }
        if (_still_wanted(request)) {
            if (request.full_size) {
                if (!image.isNull())
                    Q_EMIT full_page_ready(request.index, image, request.page_tag);
            } else if (image.isNull()) {
                Q_EMIT page_failed(request.index, request.page_tag);
            } else {
                Q_EMIT data_ready(request.index, image, request.page_tag);
            }
        }
    } catch (...) {
        // A failed page is not remembered; a later pass asks for it again.
    }
}

PreloadWorkerGuard::~PreloadWorkerGuard()
{
    // Ties the stop to the guard's scope, so the worker's threads are ended on every way out of
    // it, an exception included.
    if (worker_)
        worker_->stop();
}
