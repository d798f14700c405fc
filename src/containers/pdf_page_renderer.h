#pragma once

#include <QByteArray>
#include <QMutex>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class PdfWorkerPool;
class QPdfDocument;

// Draws PDF pages as PPM images at a scale fitted to the page canvas.
//
// Where the worker program `varnock-pdf-worker` stands beside the running program, pages are
// drawn by up to four worker processes at once, each with documents of its own: the PDF library
// is never used by two threads of one process, a page that takes longer than the time limit
// (a file that hangs the library) or a worker that crashes gives a blank page, and the next page
// starts a new worker. Without the worker program, pages are drawn in this process, keeping open
// documents per file and thread; one lock, `_pdf_lock`, is then held around every use of the PDF
// library, so only one page is drawn at a time and no document is closed while in use.
class PdfPageRenderer {
public:
    static constexpr int kMaxDocuments = 6;
    static constexpr int kUnknownDisplayWidth = 1000;
    // A drawn page never holds more pixels than this, whatever its size in points, nor more
    // than the toolkit's image reader accepts (decodable_pixel_cap), so every page drawn is shown.
    static constexpr qint64 kDefaultPixelCap = 40'000'000;
    static constexpr int kMaxSide = 20000;
    static constexpr int kWorkerTimeoutMs = 10'000;
    static constexpr int kMaxWorkers = 4;

    explicit PdfPageRenderer(qint64 pixel_cap = kDefaultPixelCap);
    ~PdfPageRenderer();
    PdfPageRenderer(const PdfPageRenderer &) = delete;
    PdfPageRenderer &operator=(const PdfPageRenderer &) = delete;

    // Any thread. Binary PPM ("P6") of page `page_number` (from 0), or empty bytes after the
    // line "[PDF_SPEED_OPTIMIZED_ERROR] ..." on standard output. `display_width` <= 0: unknown.
    // With a `draw_box` (a side <= 0 is unbounded), a page larger than the box is drawn reduced
    // to fit it, keeping its proportions, which is far faster than drawing it whole and reducing
    // the picture; the PPM then names the size the page has drawn whole (whole_size_of).
    QByteArray render_page(const QString &path, int page_number, int display_width, QSize draw_box = {});
    // Any thread (the scan): the page count; -1 when it does not open.
    int page_count(const QString &path);
    // Closes every cached document (in this process waiting for a draw under way to end first;
    // a worker drops its documents before its next page).
    void clear_pdf_cache();

    // How many pages may be drawn at the same time: the number of workers, or 1 in this process.
    int max_parallel_renders();

    // Any thread. Where pages are drawn by workers, starts `count` of them (within their number)
    // ahead of the first PDF, idle until asked, so that its first pages wait for no process start.
    void start_workers(int count);

    // Where the pages are drawn, chosen before the first page: by `count` processes of `program`
    // (each request given `timeout_ms`; `arguments` go to every worker), or in this process when
    // `program` is empty. Unless chosen, the worker program beside the running one is used when
    // there is one.
    void use_workers(const QString &program, int count = default_worker_count(), int timeout_ms = kWorkerTimeoutMs,
                     const QStringList &arguments = {});
    bool draws_in_workers();
    // `folder`/varnock-pdf-worker when it is an executable file there; empty otherwise.
    static QString find_worker(const QString &folder);
    // 2 to kMaxWorkers, by the processor's cores.
    static int default_worker_count();

    // The pages `doc` really holds, at most what `file_bytes` can: a damaged cross-reference
    // table or page tree can declare a million pages in a file of a few kilobytes. Pages past the
    // last one that exists are dropped (found by bisection, so a long real document costs one
    // look-up of its last page).
    static int plausible_page_count(const QPdfDocument &doc, qint64 file_bytes);
    // Every page needs its own page object and a reference to it; no document spends fewer bytes.
    static constexpr qint64 kMinBytesPerPage = 32;

    // Pixels per point for a page `page_width` points wide on a canvas `display_width` wide.
    static double page_scale(double page_width, int display_width);
    // The bitmap for a page at `scale`, shrunk to at most `pixel_cap` pixels and kMaxSide a side.
    static QSize bitmap_size(const QSizeF &page_points, double scale, qint64 pixel_cap);
    // `whole` reduced, keeping its proportions, to fit `draw_box` (a side <= 0 is unbounded);
    // unchanged when it fits already.
    static QSize reduced_size(const QSize &whole, const QSize &draw_box);
    // A drawn page as binary PPM; naming `whole`, its size drawn whole, when it was drawn smaller.
    static QByteArray encode_ppm(const QImage &drawn, const QSize &whole = {});
    // The size a page drawn reduced has when drawn whole, from its PPM; empty for any other bytes.
    static QSize whole_size_of(QByteArrayView ppm);

    // The most pixels a drawn page may have for the toolkit's image reader to decode it: the PPM
    // becomes a 32-bit image, refused above QImageReader::allocationLimit(). Read at every draw,
    // since the limit can be changed while the program runs.
    static qint64 decodable_pixel_cap();

    // What this process and the workers share; the caller keeps the PDF library to one thread.
    // A document that passed the checks (no circular page tree, at least one page), or null.
    static std::unique_ptr<QPdfDocument> open_document(const QString &path, QString *error);
    // PPM of a page of `doc`, or empty bytes with `error` set.
    static QByteArray draw_page(QPdfDocument &doc, int page_number, int display_width, qint64 pixel_cap, QString *error,
                                const QSize &draw_box = {});

    int cached_documents();
    int documents_opened();
    // Worker processes started so far (a worker that hung or crashed is replaced by a new one).
    int workers_started();
    // Workers waiting for a request, once those starting have started.
    int idle_workers();

private:
    QPdfDocument *document_for(const QString &path, QString *error);
    std::shared_ptr<PdfWorkerPool> workers();
    QByteArray render_here(const QString &path, int page_number, int display_width, const QSize &draw_box);
    int page_count_here(const QString &path);

    const qint64 pixel_cap_;
    std::atomic<int> opened_{0};
    QMutex _pdf_lock;
    struct Entry {
        Qt::HANDLE thread;
        QString path;
        std::unique_ptr<QPdfDocument> doc;
    };
    std::vector<Entry> _pdf_doc_cache;  // oldest inserted first

    QMutex workers_lock_;
    bool workers_chosen_ = false;
    std::shared_ptr<PdfWorkerPool> workers_;  // null: pages drawn here
    // Pages that hung or crashed a worker since the cache was last cleared: blank at once from
    // then on, so that turning back to one does not wait out the time limit again.
    QSet<QPair<QString, int>> lost_pages_;
};
