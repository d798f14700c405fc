#include "display/preload_worker.h"

#include "containers/book.h"
#include "display/page_decoder.h"

#include <QTextStream>

#include <exception>

PreloadPageSource book_page_source(Book &book)
{
    PreloadPageSource source;
    source.page_count = [&book] { return book.page_count_copy(); };
    source.page_at = [&book](int index) { return book.page_copy(index); };
    source.main_thread_only = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        return !node || is_video_page(*node) || Book::needs_main_thread(*node);
    };
    source.page_bytes = [&book](int index) { return book.read_page(index); };
    source.is_avif_page = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        return node && page_decoder::is_avif_name(node->display_name);
    };
    source.page_tag_at = [&book](int index) {
        const std::optional<PageNode> node = book.page_copy(index);
        return node ? page_tag_of(*node) : quint64(0);
    };
    return source;
}

PreloadWorker::PreloadWorker(QObject *parent) : QThread(parent) {}

PreloadWorker::~PreloadWorker()
{
    stop();
}

void PreloadWorker::set_page_source(const PreloadPageSource &source)
{
    _source = source;
}

void PreloadWorker::request_preload(int index, const PageNode &node, quint64 page_tag,
                                    std::optional<int> max_dimension)
{
    if (node.type == PageKind::none && node.display_name.isEmpty() && node.file_path.isEmpty())
        return;
    const int current = _current_index;
    {
        std::unique_lock lock(_mutex);
        _queue.request({index, node, page_tag, max_dimension}, current);
        _wake.notify_one();
    }
    if (!isRunning())
        start(QThread::LowPriority);
}

bool PreloadWorker::is_queued(int index) const
{
    std::unique_lock lock(_mutex);
    return _queue.is_queued(index);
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
    _running = false;
    {
        std::unique_lock lock(_mutex);
        _queue.clear();
        _wake.notify_all();
    }
    wait();
    // The thread's last step takes the mutex; taking it here orders all its work before ours
    // for tools that do not see inside the toolkit's thread join.
    std::lock_guard joined(_mutex);
}

bool PreloadWorker::_still_wanted(const PreloadRequest &request) const
{
    return _running && (!_source.page_tag_at || _source.page_tag_at(request.index) == request.page_tag);
}

QByteArray PreloadWorker::_extract_node_bytes(int index, const PageNode &)
{
    if (!_source.page_bytes)
        return {};
    try {
        return _source.page_bytes(index);
    } catch (const std::exception &e) {
        QTextStream(stdout) << QStringLiteral("⚠️ 先読みデータ抽出中に例外をキャッチしました: ")
                            << QString::fromLocal8Bit(e.what()) << '\n';
    } catch (...) {
        QTextStream(stdout) << QStringLiteral("⚠️ 先読みデータ抽出中に例外をキャッチしました: unknown error\n");
    }
    return {};
}

void PreloadWorker::run()
{
    while (_running) {
        std::optional<PreloadRequest> request;
        {
            std::unique_lock lock(_mutex);
            request = _queue.take();
            if (!request) {
                // Woken at once by a new request; otherwise look again after 20 ms.
                _wake.wait_for(lock, std::chrono::milliseconds(20),
                               [this] { return !_running || _queue.size() > 0; });
                continue;
            }
        }
        try {
            const QByteArray bytes = _extract_node_bytes(request->index, request->node);
            QImage image;
            if (!bytes.isEmpty() && _still_wanted(*request)) {
                const bool avif = _source.is_avif_page && _source.is_avif_page(request->index);
                image = page_decoder::limit_size(page_decoder::decode_page(bytes, avif),
                                                 request->max_dimension);
            }
            if (_still_wanted(*request)) {
                if (image.isNull())
                    Q_EMIT page_failed(request->index, request->page_tag);
                else
                    Q_EMIT data_ready(request->index, image, request->page_tag);
            }
        } catch (...) {
            // A failed page is not remembered; a later pass asks for it again.
        }
        QThread::msleep(5);
    }
    std::lock_guard done(_mutex);
}

PreloadWorkerGuard::~PreloadWorkerGuard()
{
    if (worker_)
        worker_->stop();
}
