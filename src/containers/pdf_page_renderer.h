#pragma once

#include <QByteArray>
#include <QMutex>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

class QPdfDocument;

// Draws PDF pages as PPM images at a scale fitted to the page canvas, keeping open documents per
// file and thread. One lock, `_pdf_lock`, is held around every use of the PDF library, so only
// one page is drawn at a time in the whole program and no document is closed while in use.
class PdfPageRenderer {
public:
    static constexpr int kMaxDocuments = 6;
    static constexpr int kUnknownDisplayWidth = 1000;
    // A drawn page never holds more pixels than this, whatever its size in points, nor more
    // than the toolkit's image reader accepts (decodable_pixel_cap), so every page drawn is shown.
    static constexpr qint64 kDefaultPixelCap = 40'000'000;
    static constexpr int kMaxSide = 20000;

    explicit PdfPageRenderer(qint64 pixel_cap = kDefaultPixelCap);
    ~PdfPageRenderer();
    PdfPageRenderer(const PdfPageRenderer &) = delete;
    PdfPageRenderer &operator=(const PdfPageRenderer &) = delete;

    // Any thread. Binary PPM ("P6") of page `page_number` (from 0), or empty bytes after the
    // line "[PDF_SPEED_OPTIMIZED_ERROR] ..." on standard output. `display_width` <= 0: unknown.
    QByteArray render_page(const QString &path, int page_number, int display_width);
    // Any thread (the scan): the page count, opening and closing the document under the lock;
    // -1 when it does not open.
    int page_count(const QString &path);
    // Closes every cached document, waiting for a draw under way to end first.
    void clear_pdf_cache();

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

    // The most pixels a drawn page may have for the toolkit's image reader to decode it: the PPM
    // becomes a 32-bit image, refused above QImageReader::allocationLimit(). Read at every draw,
    // since the limit can be changed while the program runs.
    static qint64 decodable_pixel_cap();

    int cached_documents();
    int documents_opened() const { return opened_.load(); }

private:
    QPdfDocument *document_for(const QString &path, QString *error);

    const qint64 pixel_cap_;
    std::atomic<int> opened_{0};
    QMutex _pdf_lock;
    struct Entry {
        Qt::HANDLE thread;
        QString path;
        std::unique_ptr<QPdfDocument> doc;
    };
    std::vector<Entry> _pdf_doc_cache;  // oldest inserted first
};
