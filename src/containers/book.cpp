#include "containers/book.h"

#include "containers/archive_load_worker.h"
#include "containers/folder_listing.h"
#include "containers/nested_expansion.h"
#include "containers/seven_zip_tool.h"
#include "containers/text_pages.h"
#include "core/app_constants.h"
#include "core/file_kinds.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>

namespace {

void print_line(const QString &line)
{
    // Flushed line by line, so a message shows at once even when stdout is a pipe and buffered.
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Deletes the temporary files `pages` name that are not in `handled` yet, each path once.
void remove_temp_files_of(const PageList &pages, QSet<QString> &handled)
{
    for (const PageNode &node : pages) {
        if (!node.is_temp_file || node.temp_file_path.isEmpty() || handled.contains(node.temp_file_path))
            continue;
        handled.insert(node.temp_file_path);
        if (QFileInfo::exists(node.temp_file_path))
            QFile::remove(node.temp_file_path);
    }
}

}  // namespace

Book::Book(QObject *parent) : QObject(parent) { }

Book::~Book() = default;

// The callbacks hold `this`, so the reader must not outlive the Book. They run on whichever thread
// reads a page.
PageBytesReader Book::make_reader()
{
    PageBytesReader reader(archive_pools_);
    reader.rar_layer = [this](const QString &rar_path, const QString &member, int member_index, qint64 size_cap) {
        return rar_members_._extract_rar_bytes_via_dll(rar_path, member, member_index, size_cap);
    };
    reader.nested_rar_layer = [this](const std::shared_ptr<const QByteArray> &buffer, const QString &member,
                                     int member_index, qint64 size_cap) {
        return rar_members_._extract_nested_rar_bytes_via_dll(buffer, member, member_index, size_cap);
    };
    reader.pdf_page = [this](const QString &pdf_path, int page, QSize draw_box) {
        return pdf_renderer_.render_page(pdf_path, page, display_width_, draw_box);
    };
    // Asked at each call rather than captured, so the answer current at the time of reading
    // counts.
    reader.seven_zip_available = [] { return optional_readers().seven_zip; };
    reader.tool_extract = [](const QString &archive_path, const QString &member, qint64 size_cap) {
        return extract_file_with_7z_exe(archive_path, member, kToolExtractTimeoutMs, size_cap);
    };
    reader.shared_7z_member = [this](const QString &path, int member_index, const QString &member,
                                     qint64 size_cap) -> std::optional<Result<QByteArray>> {
        // The local shared pointer keeps the stream alive through the read, even if the Book drops
        // its streams meanwhile. No stream means nullopt, which leaves the read to the reader's
        // other ways.
        const std::shared_ptr<SolidMemberStream> stream = solid_streams_.stream_for(path);
        if (!stream)
            return std::nullopt;
        return stream->read(member_index, member, size_cap);
    };
    return reader;
}

bool Book::on_own_thread() const
{
    return QThread::currentThread() == thread();
}

// ----- The page list -----

void Book::install_pages(PageList pages)
{
    install_page_list(pages_, page_list_lock_, std::move(pages));
    // The limits are derived from `pages_`, so each change of the list must be followed by this
    // call, as in splice().
    update_parallel_reads();
}

bool Book::splice(int index, const PageList &pages)
{
    const bool spliced = splice_page_list(pages_, page_list_lock_, index, pages);
    if (spliced)
        update_parallel_reads();
    return spliced;
}

// Walks the pages and lets the most restrictive kind decide how many reads may run at once; one
// costly page also makes the whole book costly to reread.
void Book::update_parallel_reads()
{
    int reads = kSeveralReads;
    bool cheap = true;
    QSet<QString> probed;
    for (const PageNode &node : std::as_const(pages_)) {
        switch (node.type) {
        case page_kind::root_rar:
        case page_kind::rar_data:
        case page_kind::seven_zip_data:
            reads = 1;
            cheap = false;
            break;
        case page_kind::pdf:
            // Drawn by worker processes, one page each at a time; in this process, one at a time.
            reads = std::min(reads, std::max(1, pdf_renderer_.max_parallel_renders()));
            cheap = false;
            break;
        case page_kind::root_7z:
            cheap = false;
            // Each 7z is looked up once, not once per page: 200 pages of one file cost one
            // stream_for() call.
            if (!probed.contains(node.file_path)) {
                probed.insert(node.file_path);
                // A shared stream is a single pass over the archive, so parallel reads would only
                // wait for each other or make it start over.
                if (solid_streams_.stream_for(node.file_path))
                    reads = 1;
            }
            break;
        default:
            break;
        }
        // One is the floor, and each case above that sets it has cleared `cheap` as well, so later
        // pages change nothing.
        if (reads == 1)
            break;
    }
    max_parallel_reads_.store(reads);
    rereads_cheaply_.store(cheap);
}

bool Book::set_page_temp_file(int index, const QString &temp_path)
{
    // The leading `::` is needed: the member's own name would otherwise hide the free function.
    return ::set_page_temp_file(pages_, page_list_lock_, index, temp_path);
}

void Book::remove_temp_files() const
{
    QSet<QString> handled;
    remove_temp_files_of(pages_, handled);
    if (previous_)
        remove_temp_files_of(previous_->pages, handled);
}

std::optional<PageNode> Book::page_copy(int index) const
{
    return page_node_copy(pages_, page_list_lock_, index);
}

int Book::page_count_copy() const
{
    return page_count_locked(pages_, page_list_lock_);
}

// ----- Opening -----

bool Book::close_for(const QString &path, int shown_index)
{
    // While a scan is pending no book of its own is open yet: the one before it stays aside.
    const bool keep = !loading_ || !previous_;
    if (keep) {
        let_go_previous();
        // Its temporary files stay with it: a video of it may be playing on, and clips of it
        // are cut from them.
        PageList kept = pages_;
        // What was read ahead is read again when shown; it is not held through the next scan.
        for (PageNode &node : kept)
            node.cached_bytes.clear();
        previous_ = PreviousBook{std::move(kept), target_path_, shown_index};
    } else {
        QSet<QString> handled;
        remove_temp_files_of(pages_, handled);
    }
    install_pages({});
    clear_pdf_cache();
    clear_archive_handle_pool();
    stop_scan();
    // No scan runs now that could still add to it.
    {
        QMutexLocker locker(&read_ahead_lock_);
        read_ahead_.clear();
    }
    solid_streams_.clear();
    target_path_ = path;
    return keep;
}

void Book::let_go_previous()
{
    if (!previous_)
        return;
    QSet<QString> handled;
    remove_temp_files_of(previous_->pages, handled);
    previous_.reset();
}

std::optional<int> Book::reopen_previous()
{
    if (!previous_)
        return std::nullopt;
    PreviousBook previous = std::move(*previous_);
    previous_.reset();
    install_pages(std::move(previous.pages));
    target_path_ = previous.path;
    return previous.shown_index;
}

bool Book::open_folder(const QString &folder)
{
    let_go_previous();
    std::optional<PageList> pages;
    try {
        pages = list_folder_pages(folder);
    } catch (const std::exception &) {
        pages.reset();
    }
    if (!pages)
        return false;
    install_pages(std::move(*pages));
    return true;
}

void Book::stop_scan()
{
    // Every earlier scan stops being current now, running or not.
    ++scan_id_;
    // Answers the old scan has already queued may still arrive after this; the id raised above
    // makes their slots ignore them.
    scan_keeper_.stop_and_wait();
}

std::unique_ptr<ArchiveLoadWorker> Book::make_scan_worker(const QString &path, int budget_mb)
{
    inner_archives_.set_budget(qint64(budget_mb) * 1024 * 1024);
    auto worker = std::make_unique<ArchiveLoadWorker>(path, viewable_extensions(), budget_mb);
    if (reason_language)
        worker->language = reason_language();
    worker->pdf_page_counter = [renderer = &pdf_renderer_](const QString &pdf_path) {
        return renderer->page_count(pdf_path);
    };
    worker->read_ahead_sink = [this](const PageNode &node) { keep_read_ahead(node); };
    worker->shared_member_reader = [this](const QString &archive, int member_index, const QString &member,
                                          qint64 size_cap) -> std::optional<Result<QByteArray>> {
        const std::shared_ptr<SolidMemberStream> stream = solid_streams_.stream_for(archive);
        if (!stream)
            return std::nullopt;
        return stream->read(member_index, member, size_cap, SolidMemberStream::Priority::read_ahead);
    };
    if (scan_setup)
        scan_setup(*worker);
    return worker;
}

// Scans on the calling thread, which must be the Book's own: the slots then run directly inside
// run(), so `finished` is settled and the captured locals still live. They must not call
// take_over(), as the signal is emitted under that lock. `error` may be null and is written only
// on failure.
bool Book::scan_now(const QString &path, int budget_mb, QString *error)
{
    const std::unique_ptr<ArchiveLoadWorker> worker = make_scan_worker(path, budget_mb);
    bool finished = false;
    connect(worker.get(), &ArchiveLoadWorker::finished, this, [&](const PageList &pages) {
        install_pages(pages);
        finished = true;
    });
    connect(worker.get(), &ArchiveLoadWorker::error_occurred, this, [error](const QString &message) {
        if (error)
            *error = message;
    });
    worker->run();
    return finished;
}

void Book::start_scan(const QString &path, int budget_mb)
{
    loading_ = true;
    // A new scan makes every earlier one stale, whether it was stopped before or not.
    ++scan_id_;
    std::unique_ptr<ArchiveLoadWorker> worker = make_scan_worker(path, budget_mb);
    // Taken before the move below, which leaves `worker` null.
    ArchiveLoadWorker *raw_worker = worker.get();
    QThread *scan = scan_keeper_.adopt(std::move(worker));
    const quint64 id = scan_id_;

    connect(scan, &QThread::started, raw_worker, &ArchiveLoadWorker::run);
    // The list arrives before the read-ahead, whose bytes reach read_ahead_ as they are read;
    // the complete list that follows is taken only when no list came early (an empty book).
    connect(
        raw_worker, &ArchiveLoadWorker::listed, this,
        [this, id](const PageList &pages) {
            // Checked before scan_worker() is used: that is the current worker, and it is this
            // signal's sender only while the ids agree.
            if (id != scan_id_)
                return;
            scan_worker()->take_over();
            // Set before the list is passed on, so that the `finished` of the same scan is
            // recognised as a repeat and dropped.
            listed_scan_id_ = id;
            Q_EMIT scan_finished(pages);
        },
        Qt::QueuedConnection);
    connect(
        raw_worker, &ArchiveLoadWorker::finished, this,
        [this, id](const PageList &file_entries_map) {
            if (id != scan_id_ || listed_scan_id_ == id)
                return;
            scan_worker()->take_over();
            Q_EMIT scan_finished(file_entries_map);
        },
        Qt::QueuedConnection);
    connect(
        raw_worker, &ArchiveLoadWorker::error_occurred, this,
        [this, id](const QString &message) {
            if (id != scan_id_)
                return;
            scan_worker()->take_over();
            Q_EMIT scan_failed(message);
        },
        Qt::QueuedConnection);
    // Only a failure ends the thread's event loop from here; after a success end_scan() does it.
    connect(raw_worker, &ArchiveLoadWorker::error_occurred, scan, &QThread::quit);
    // Started after the connections are made, or `started` could be emitted with run() not yet
    // attached.
    scan->start();
}

bool Book::scan_list_wanted() const
{
    return scan_worker() && scan_worker()->is_running() && loading_;
}

void Book::end_scan()
{
    let_go_previous();
    if (ArchiveLoadWorker *worker = scan_worker()) {
        disconnect(worker, &ArchiveLoadWorker::listed, nullptr, nullptr);
        disconnect(worker, &ArchiveLoadWorker::finished, nullptr, nullptr);
    }
    if (QThread *scan = scan_thread())
        scan->quit();
}

// ----- Reading pages -----

QString Book::read_ahead_key(const PageNode &node)
{
    // The member index keeps apart members that share a name within one archive, and the kind
    // keeps apart nodes that share a path.
    return page_kind_name(node.type) + u'\n' + node.file_path + u'\n' + QString::number(node.member_index) + u'\n'
           + node.internal_name();
}

void Book::keep_read_ahead(const PageNode &node)
{
    // Empty bytes are not stored, because read_ahead_bytes() uses an empty answer to say that
    // nothing was read ahead.
    if (node.cached_bytes.isEmpty())
        return;
    QMutexLocker locker(&read_ahead_lock_);
    read_ahead_.insert(read_ahead_key(node), node.cached_bytes);
}

QByteArray Book::read_ahead_bytes(const PageNode &node) const
{
    if (node.type == PageKind::none || node.type == page_kind::local_file || node.file_path.isEmpty())
        return {};
    QMutexLocker locker(&read_ahead_lock_);
    // The entry stays in the store, so a page can be read again from it until close_for() clears
    // it.
    return read_ahead_.value(read_ahead_key(node));
}

QByteArray Book::read_node(const PageNode &node, qint64 size_cap, QSize draw_box, bool *too_large) const
{
    if (too_large)
        *too_large = false;
    // Nothing is read that its page would refuse afterwards (a text member past the text cap).
    size_cap = qMin(size_cap, page_size_cap(node));
    // Bytes read ahead are the page's, as if the node carried them.
    if (node.cached_bytes.isEmpty()) {
        // Returned without a check against `size_cap`, so a caller with a strict limit has to
        // measure the bytes itself, as expand_text_file_at() does.
        if (QByteArray early = read_ahead_bytes(node); !early.isEmpty())
            return early;
    }
    return reader_.read(node, size_cap, draw_box, too_large);
}

// These pages either change the list when read or are drawn in the style that is asked for only on
// the Book's thread.
bool Book::needs_main_thread(const PageNode &node)
{
    return is_unpaginated_text(node) || is_unexpanded_placeholder(node) || node.type == page_kind::text_page;
}

QByteArray Book::read_page(int index, QSize draw_box)
{
    if (!on_own_thread()) {
        // Works on a copy taken under the lock, since the Book's thread may change the list during
        // the read. Pages needing expansion give empty bytes here.
        const std::optional<PageNode> node = page_copy(index);
        if (!node || needs_main_thread(*node) || is_video_page(*node))
            return {};
        return read_node(*node, kDefaultMemberSizeCap, draw_box);
    }

    if (index < 0 || index >= pages_.size())
        return {};
    PageNode node = pages_.at(index);
    if (is_unpaginated_text(node)) {
        if (!expand_text_file_at(index))
            return {};
        // The splice has put the expanded pages in the old node's place, so the copy is stale and
        // is taken again at the same index.
        node = pages_.at(index);
    }
    if (is_unexpanded_placeholder(node)) {
        if (!expand_placeholder_at(index))
            return {};
        node = pages_.at(index);
    }
    if (node.type == page_kind::text_page) {
        // Text pages are drawn and encoded as PNG, so the caller gets image bytes as it would for
        // a picture file.
        const QImage image = render_text_to_image(node.page_text, node.is_markdown);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    if (is_video_page(node))
        return {};
    return read_node(node, kDefaultMemberSizeCap, draw_box);
}

bool Book::expand_text_file_at(int index)
{
    if (index < 0 || index >= pages_.size())
        return false;
    // A copy, not a reference: the splice below replaces this very node.
    const PageNode node = pages_.at(index);
    if (!is_unpaginated_text(node))
        return false;
    try {
        // Read under the text cap itself, so that an endless or huge file is never read whole
        // and an archive refuses a huge member by its recorded size, each time it is reached.
        bool too_large = false;
        QByteArray bytes = read_node(node, kTextSizeCap, {}, &too_large);
        // Bytes read ahead come whatever their size.
        too_large = too_large || bytes.size() > kTextSizeCap;
        if (too_large) {
            print_line(QStringLiteral("[TEXT_EXPAND_ERROR] text larger than %1 bytes: %2")
                           .arg(QString::number(kTextSizeCap), node.display_name));
            return false;
        }
        if (bytes.isEmpty())
            return false;
        const QString text = decode_text_lossy(bytes);
        bytes.clear();  // the file's bytes go before the pages are made
        const PageList pages = make_text_pages(node, text);
        if (pages.isEmpty())
            return false;
        if (!splice(index, pages))
            return false;
        // Emitted after the splice, so that receivers find the new pages in the list.
        Q_EMIT pages_expanded(index);
        return true;
    } catch (const std::exception &e) {
        print_line(QStringLiteral("[TEXT_EXPAND_ERROR] ") + QString::fromUtf8(e.what()));
        return false;
    }
}

// Both variants share these steps and differ only in the expansion kind and the log tag. The outer
// archive's bytes come through read_node(), so bytes read ahead serve here too.
bool Book::expand_placeholder_with(int index, bool seven_zip_variant)
{
    if (index < 0 || index >= pages_.size())
        return false;
    const PageNode placeholder = pages_.at(index);
    const QString tag = seven_zip_variant ? QStringLiteral("[ON_DEMAND_7Z_EXPAND_ERROR] ")
                                          : QStringLiteral("[ON_DEMAND_EXPAND_ERROR] ");
    try {
        const ExpansionResult result = expand_placeholder(
            placeholder, seven_zip_variant ? ExpansionKind::seven_zip : ExpansionKind::general,
            [this](const PageNode &outer) { return read_node(outer); }, optional_readers().seven_zip, &inner_archives_);
        // An error is logged but does not end the expansion: whatever pages came with it are still
        // spliced in.
        if (!result.error.isEmpty())
            print_line(tag + result.error);
        if (!splice(index, result.pages))
            return false;
        Q_EMIT pages_expanded(index);
        return true;
    } catch (const std::exception &e) {
        print_line(tag + QString::fromUtf8(e.what()));
        return false;
    }
}

bool Book::expand_nested_archive_at(int index)
{
    return expand_placeholder_with(index, false);
}

bool Book::expand_nested_archive_at_7z(int index)
{
    return expand_placeholder_with(index, true);
}

bool Book::expand_placeholder_at(int index)
{
    if (index < 0 || index >= pages_.size())
        return false;
    // Lower-cased first, so ".CB7" takes the 7z way; other extensions, such as ".zip", take the
    // general one.
    const QString sub_ext = pages_.at(index).sub_ext.toLower();
    const bool seven_zip = sub_ext == QLatin1String(".7z") || sub_ext == QLatin1String(".cb7");
    return expand_placeholder_with(index, seven_zip);
}

QImage Book::render_text_to_image(const QString &text, bool is_markdown) const
{
    // The style callback is called only on the Book's thread and only when set; otherwise the
    // default style is used.
    const TextPageStyle style = on_own_thread() && text_style ? text_style() : TextPageStyle{};
    return render_text_page(text, is_markdown, style.theme_index, style.font_points);
}

void Book::clear_pdf_cache()
{
    pdf_renderer_.clear_pdf_cache();
}

void Book::clear_archive_handle_pool()
{
    rar_members_.clear();
    archive_pools_.clear_all();
    // Drops only the Book's hold on the streams: a read in progress has its own shared pointer and
    // can finish.
    solid_streams_.clear();
}
