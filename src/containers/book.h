#pragma once

#include "containers/archive_handle_pool.h"
#include "containers/nested_expansion.h"
#include "containers/page_bytes_reader.h"
#include "containers/page_node.h"
#include "containers/pdf_page_renderer.h"
#include "containers/rar_member_cache.h"
#include "containers/scan_thread_keeper.h"
#include "containers/solid_stream.h"
#include "core/language.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ArchiveLoadWorker;
class QThread;

// Colours and size of drawn text pages, as the window shows them at the moment.
struct TextPageStyle {
    int theme_index = 0;
    int font_points = 13;
    bool operator==(const TextPageStyle &) const = default;
};

// The open book: its page list and the lock that guards it, the scan that catalogues a container
// and tells the current scan from stale ones, and everything that reads page bytes (the page
// bytes reader, the archive handle pools, the RAR member cache, the PDF renderer) together with
// the in-place expansion of inner archives and text files. No widget; the window wires it.
//
// Threads: the Book belongs to the thread that made it (the main thread). Only that thread
// changes the page list, and it may read pages() without the lock. Any other thread (the preload
// thread) reads through page_copy(), page_count_copy(), read_page() and read_node() only.
class Book : public QObject {
    Q_OBJECT
public:
    explicit Book(QObject *parent = nullptr);
    ~Book() override;

    // ----- The page list -----

    // Main thread.
    const PageList &pages() const { return pages_; }
    // Replaces the whole list (a new book, or none).
    void install_pages(PageList pages);
    // Records the temporary file a video page was written to; false when `index` is out of range.
    bool set_page_temp_file(int index, const QString &temp_path);
    // Deletes the temporary files the pages name, and those of the book kept aside by
    // close_for, each path once; failures are passed over.
    void remove_temp_files() const;
    // Any thread: a copy of the node at `index` (nullopt when out of range) and the page count.
    std::optional<PageNode> page_copy(int index) const;
    int page_count_copy() const;

    // ----- Opening -----

    // The path of the latest opening (for a single file, that file's own path).
    const QString &target_path() const { return target_path_; }
    void set_target_path(const QString &path) { target_path_ = path; }
    // True from the start of a scan until its list or its error has been taken.
    bool is_loading() const { return loading_; }
    void set_loading(bool loading) { loading_ = loading; }

    // Lists the viewable files of `folder` as the pages (on this thread); false when the folder
    // cannot be listed, and the list stays as it was. Either way the opening is settled: the
    // book kept aside by close_for is let go, its temporary files deleted.
    bool open_folder(const QString &folder);
    // Closes the open book before `path` opens: the list emptied, the PDF cache and the handle
    // pools cleared, a running scan stopped (no earlier scan is current from here on), `path`
    // the target. The book that was open (whose page `shown_index` was shown) is kept aside
    // with its temporary files until the opening is settled, so that a failed scan can bring
    // it back as it was; true when it was kept. An opening that replaces one still scanning
    // keeps the book from before that one (false).
    bool close_for(const QString &path, int shown_index = -1);
    // After the current scan failed: the book kept aside by close_for is the open book again,
    // with its pages and path; its page to show is the result (-1 for none). Nothing when no
    // book was kept.
    std::optional<int> reopen_previous();
    // Starts a scan of the container at `path` on a new scan thread and returns at once; its
    // outcome comes back as scan_finished or scan_failed, for the current scan only.
    void start_scan(const QString &path, int budget_mb);
    // Scans the container at `path` on the calling thread and installs its list; false with
    // `error` set when the scan failed.
    bool scan_now(const QString &path, int budget_mb, QString *error);
    // No scan is current any more; a running one is stopped and waited for.
    void stop_scan();
    // The current scan may still hand over its list.
    bool scan_list_wanted() const;
    // The current scan's list has been taken: no further list from it, its thread quits, and
    // the book kept aside for its failure is let go, its temporary files deleted.
    void end_scan();
    QThread *scan_thread() const { return scan_keeper_.thread(); }
    ArchiveLoadWorker *scan_worker() const { return scan_keeper_.worker(); }
    ScanThreadKeeper &scan_keeper() { return scan_keeper_; }

    // ----- Reading pages -----

    // Any thread: the node's stored bytes (empty on any failure), never more than its page
    // takes (page_size_cap).
    // `draw_box`, `too_large`: see PageBytesReader::read.
    QByteArray read_node(const PageNode &node, qint64 size_cap = kDefaultMemberSizeCap, QSize draw_box = {},
                         bool *too_large = nullptr) const;
    // Any thread: the bytes of the page at `index`. On the Book's own thread a text file or an
    // inner archive is first expanded in place (pages_expanded is emitted) and a text page is
    // drawn; on any other thread such pages, and video pages, give empty bytes. A PDF page larger
    // than `draw_box` is drawn reduced to fit it.
    QByteArray read_page(int index, QSize draw_box = {});
    // The page at `index` must be made on the Book's own thread (it gives no bytes elsewhere).
    static bool needs_main_thread(const PageNode &node);
    // Any thread: how many page reads of this book may usefully run at once. Several for pages
    // read at random (folders, ZIP, a 7z of separately packed members) and for PDF pages drawn
    // by worker processes (one each); 1 where every read goes through one reader (a solid 7z's
    // single pass, RAR, PDF drawn in this process, an inner 7z archive). Set when the pages are
    // installed or expanded.
    int max_parallel_reads() const { return max_parallel_reads_.load(); }
    static constexpr int kSeveralReads = 4;
    // Any thread: whether reading a page again costs little next to decoding it (folders and
    // ZIP); a PDF page is drawn again and a 7z member decompressed again. Set with the above.
    bool rereads_cheaply() const { return rereads_cheaply_.load(); }
    // Any thread: the bytes the scan has read ahead for `node` since the list was installed
    // (empty when none).
    QByteArray read_ahead_bytes(const PageNode &node) const;

    // Main thread: in-place expansion; true when the node at `index` was replaced by its pages.
    bool expand_text_file_at(int index);
    bool expand_nested_archive_at(int index);
    bool expand_nested_archive_at_7z(int index);
    // The expansion that suits the placeholder at `index`: the 7z one for an inner 7z archive.
    bool expand_placeholder_at(int index);
    QImage render_text_to_image(const QString &text, bool is_markdown) const;
    // Main thread: the style of drawn text pages (the defaults when unset).
    std::function<TextPageStyle()> text_style;
    // Main thread: the language a scan tells why a book cannot be opened in (English when unset).
    std::function<Language()> reason_language;
    // Adjusts each new scan's worker before it starts (tests hold a scan in its read-ahead).
    std::function<void(ArchiveLoadWorker &)> scan_setup;

    void clear_pdf_cache();
    // Closes every thread's open archives, empties the RAR member cache and deletes the
    // inner-RAR temporary files.
    void clear_archive_handle_pool();

    // Width the PDF pages are drawn for; any thread.
    void set_display_width(int width) { display_width_ = width; }
    int display_width() const { return display_width_; }

    PdfPageRenderer &pdf_renderer() { return pdf_renderer_; }
    RarMemberCache &rar_members() { return rar_members_; }
    ArchivePoolRegistry &archive_pools() { return archive_pools_; }

Q_SIGNALS:
    void scan_finished(const PageList &pages);
    void scan_failed(const QString &message);
    // Main thread: the node at `index` was replaced in place; the pages from there on moved.
    void pages_expanded(int index);

private:
    bool splice(int index, const PageList &pages);
    void keep_read_ahead(const PageNode &node);
    void update_parallel_reads();
    static QString read_ahead_key(const PageNode &node);
    bool expand_placeholder_with(int index, bool seven_zip_variant);
    PageBytesReader make_reader();
    bool on_own_thread() const;
    // The book kept aside by close_for is no longer wanted: its temporary files are deleted.
    void let_go_previous();
    std::unique_ptr<ArchiveLoadWorker> make_scan_worker(const QString &path, int budget_mb);

    PageList pages_;
    mutable QMutex page_list_lock_;
    QString target_path_;
    bool loading_ = false;
    // The book open before the opening in progress; see close_for.
    struct PreviousBook {
        PageList pages;
        QString path;
        int shown_index = -1;
    };
    std::optional<PreviousBook> previous_;
    std::atomic<int> display_width_{PdfPageRenderer::kUnknownDisplayWidth};
    // Made before any worker thread reads through them and never replaced.
    PdfPageRenderer pdf_renderer_;
    ArchivePoolRegistry archive_pools_;
    RarMemberCache rar_members_;
    // Bytes of expanded inner archives, held within the read-ahead budget of the latest scan
    // (spilled to the private temporary folder past it).
    InnerArchiveStore inner_archives_{1000LL * 1024 * 1024};
    // The one pass over each solid 7z of the book, shared by every reading thread.
    SolidStreams solid_streams_;
    // What the scan reads ahead after its list went out, by page; written by the scan thread,
    // read by every reading thread, emptied once the scan has been stopped.
    mutable QMutex read_ahead_lock_;
    QHash<QString, QByteArray> read_ahead_;
    std::atomic<int> max_parallel_reads_{kSeveralReads};
    std::atomic<bool> rereads_cheaply_{true};
    PageBytesReader reader_ = make_reader();
    // Declared after what a scan uses, so that a running scan is stopped before those go.
    ScanThreadKeeper scan_keeper_;
    // Tells the current scan's signals from stale ones.
    quint64 scan_id_ = 0;
    // The scan whose list went out early: its `finished` list is not installed again.
    quint64 listed_scan_id_ = 0;
};
