#include "pdf_page_renderer.h"

#include "pdf_page_tree.h"
#include "pdf_worker_pool.h"
#include "unrar_tool.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

void print_error(const QString &text)
{
    std::printf("[PDF_SPEED_OPTIMIZED_ERROR] %s\n", qPrintable(text));
    // Standard output to a pipe is buffered in blocks, so without the flush the line could reach
    // its reader much later.
    std::fflush(stdout);
}

// The comment a page drawn reduced carries in its PPM header: its size drawn whole.
constexpr char kWholeSizeComment[] = "# whole ";

}  // namespace

// The size comment must come straight after "P6", the one place where whole_size_of looks for it.
// A page of 1000 x 1400 drawn at 500 x 700 starts with "P6", "# whole 1000 1400", "500 700" and
// "255", each on its own line.
QByteArray PdfPageRenderer::encode_ppm(const QImage &drawn, const QSize &whole)
{
    // Transparent parts become white, as on paper. The library draws straight (not
    // premultiplied) alpha; most pages are opaque all over, and an opaque pixel is copied as is.
    const QImage src = drawn.format() == QImage::Format_ARGB32 ? drawn : drawn.convertToFormat(QImage::Format_ARGB32);
    const int w = src.width(), h = src.height();
    QByteArray header = "P6\n";
    if (whole.isValid() && whole != drawn.size())
        header +=
            kWholeSizeComment + QByteArray::number(whole.width()) + ' ' + QByteArray::number(whole.height()) + '\n';
    header += QByteArray::number(w) + ' ' + QByteArray::number(h) + "\n255\n";
    // The buffer may start uninitialized because the header copy and the loops below write every
    // byte of it, three for each pixel.
    QByteArray out(header.size() + qsizetype(w) * h * 3, Qt::Uninitialized);
    memcpy(out.data(), header.constData(), size_t(header.size()));
    uchar *dst = reinterpret_cast<uchar *>(out.data()) + header.size();
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const int a = qAlpha(p);
            if (a == 255) {
                dst[0] = uchar(qRed(p));
                dst[1] = uchar(qGreen(p));
                dst[2] = uchar(qBlue(p));
            } else {
                // The rounded colour share is at most `a`, so adding 255 - a cannot overflow a
                // byte. With a = 128, a channel of 255 gives 128 + 127 = 255 and a channel of 0
                // gives 0 + 127 = 127.
                const int white = 255 - a;
                dst[0] = uchar((qRed(p) * a + 127) / 255 + white);
                dst[1] = uchar((qGreen(p) * a + 127) / 255 + white);
                dst[2] = uchar((qBlue(p) * a + 127) / 255 + white);
            }
            dst += 3;
        }
    }
    return out;
}

std::unique_ptr<QPdfDocument> PdfPageRenderer::open_document(const QString &path, QString *error)
{
    if (pdf_file_page_tree_has_cycle(path)) {
        if (error)
            *error = QStringLiteral("cannot open %1 (its page tree runs in a circle)").arg(path);
        return nullptr;
    }
    auto doc = std::make_unique<QPdfDocument>();
    // Detached from the opening thread, it may be closed from another one; every use is
    // under the renderer's lock.
    doc->moveToThread(nullptr);
    const QPdfDocument::Error e = doc->load(path);  // no password is ever given
    // A document whose page tree holds no page opens: it is a book without pages.
    if (e != QPdfDocument::Error::None || doc->pageCount() < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1 (error %2)").arg(path, QString::number(int(e)));
        return nullptr;
    }
    return doc;
}

PdfPageRenderer::PdfPageRenderer(qint64 pixel_cap) : pixel_cap_(pixel_cap) { }

PdfPageRenderer::~PdfPageRenderer()
{
    clear_pdf_cache();
}

// A page 500 points wide on a canvas of 1000 gets 2.0. One 200 points wide would get 5 and is held
// to 2.5, and one 2000 points wide would get 0.5 and is raised to 1.0.
double PdfPageRenderer::page_scale(double page_width, int display_width)
{
    // Written as a negation so that a NaN width ends here as well.
    if (!(page_width > 0))
        return 2.0;
    const int width = display_width > 0 ? display_width : kUnknownDisplayWidth;
    return std::min(2.5, std::max(1.0, width / page_width));
}

QSize PdfPageRenderer::bitmap_size(const QSizeF &page_points, double scale, qint64 pixel_cap)
{
    double w = std::ceil(page_points.width() * scale);
    double h = std::ceil(page_points.height() * scale);
    // NaN and empty sides give an invalid size, which draw_page reports as a page without area.
    if (!(w >= 1) || !(h >= 1))
        return {};
    const double pixels = w * h;
    if (pixels > double(pixel_cap)) {
        // Both sides shrink by the square root of the excess, and rounding down keeps the product
        // within the cap: 10000 x 10000 under a cap of 40,000,000 becomes 6324 x 6324.
        const double shrink = std::sqrt(double(pixel_cap) / pixels);
        w = std::floor(w * shrink);
        h = std::floor(h * shrink);
    }
    const double side = std::max(w, h);
    if (side > kMaxSide) {
        w = std::floor(w * kMaxSide / side);
        h = std::floor(h * kMaxSide / side);
    }
    // A very thin page can have its short side rounded down to 0 above; it still gets one pixel.
    return QSize(int(std::max(1.0, w)), int(std::max(1.0, h)));
}

QSize PdfPageRenderer::reduced_size(const QSize &whole, const QSize &draw_box)
{
    if (whole.isEmpty())
        return whole;
    // One factor serves both sides, the smaller of the two, and it starts at 1.0 so that nothing
    // is enlarged. For 1000 x 1400 in a box of 800 x 700 the factors are 0.8 and 0.5, giving 500 x
    // 700.
    double shrink = 1.0;
    if (draw_box.width() > 0)
        shrink = std::min(shrink, double(draw_box.width()) / whole.width());
    if (draw_box.height() > 0)
        shrink = std::min(shrink, double(draw_box.height()) / whole.height());
    if (shrink >= 1.0)
        return whole;
    return QSize(std::max(1, int(std::lround(whole.width() * shrink))),
                 std::max(1, int(std::lround(whole.height() * shrink))));
}

QSize PdfPageRenderer::whole_size_of(QByteArrayView ppm)
{
    if (!ppm.startsWith("P6\n"))
        return {};
    QByteArrayView rest = ppm.sliced(3);
    if (!rest.startsWith(kWholeSizeComment))
        return {};
    // sizeof counts the terminating zero of the text, which the header does not contain.
    rest = rest.sliced(qsizetype(sizeof kWholeSizeComment) - 1);
    // Two sides of at most kMaxSide need 11 characters with their space, so looking at 32 bytes is
    // enough and the pixel data is not searched.
    const qsizetype end = rest.first(std::min<qsizetype>(rest.size(), 32)).indexOf('\n');
    if (end < 0)
        return {};
    const QList<QByteArray> parts = rest.first(end).toByteArray().split(' ');
    bool ok_w = false, ok_h = false;
    // value() gives an empty text for a missing part, which toInt refuses, so a short line needs
    // no check before this.
    const int w = parts.value(0).toInt(&ok_w);
    const int h = parts.value(1).toInt(&ok_h);
    if (parts.size() != 2 || !ok_w || !ok_h || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return {};
    return QSize(w, h);
}

// Holding _pdf_lock.
QPdfDocument *PdfPageRenderer::document_for(const QString &path, QString *error)
{
    const Qt::HANDLE me = QThread::currentThreadId();
    for (const Entry &e : _pdf_doc_cache)
        if (e.thread == me && e.path == path)
            return e.doc.get();
    std::unique_ptr<QPdfDocument> doc = open_document(path, error);
    if (!doc)
        return nullptr;
    opened_.fetch_add(1);
    // Room is made only after the new document has opened, so a file that fails to open pushes
    // nothing out. A hit does not move its entry: the one inserted first goes, however recently it
    // was used.
    if (int(_pdf_doc_cache.size()) >= kMaxDocuments)
        _pdf_doc_cache.erase(_pdf_doc_cache.begin());
    _pdf_doc_cache.push_back(Entry{me, path, std::move(doc)});
    // The cache keeps ownership. The pointer holds only until its entry is erased, so the caller
    // must keep _pdf_lock for as long as it uses it.
    return _pdf_doc_cache.back().doc.get();
}

QByteArray PdfPageRenderer::draw_page(QPdfDocument &doc, int page_number, int display_width, qint64 pixel_cap,
                                      QString *error, const QSize &draw_box)
{
    // `error` must not be null here, unlike in open_document.
    if (page_number < 0 || page_number >= doc.pageCount()) {
        *error = QStringLiteral("page %1 out of range (%2 pages)").arg(page_number).arg(doc.pageCount());
        return {};
    }
    const QSizeF points = doc.pagePointSize(page_number);
    // The pixel cap applies to the whole size, before the box. A page of 500 x 700 points on a
    // canvas of 1000 has scale 2.0 and whole size 1000 x 1400; a box 500 wide then has it drawn at
    // 500 x 700.
    const QSize whole = bitmap_size(points, page_scale(points.width(), display_width), pixel_cap);
    const QSize size = reduced_size(whole, draw_box);
    if (size.isEmpty()) {
        *error = QStringLiteral("page %1 has no area").arg(page_number);
        return {};
    }
    QPdfDocumentRenderOptions options;
    options.setRenderFlags(QPdfDocumentRenderOptions::RenderFlag::Annotations);
    const QImage drawn = doc.render(page_number, size, options);
    if (drawn.isNull()) {
        *error = QStringLiteral("page %1 could not be drawn").arg(page_number);
        return {};
    }
    return encode_ppm(drawn, whole);
}

QByteArray PdfPageRenderer::render_page(const QString &path, int page_number, int display_width, QSize draw_box)
{
    // The local shared pointer keeps the pool alive through the request even if use_workers
    // replaces it meanwhile.
    if (const std::shared_ptr<PdfWorkerPool> pool = workers()) {
        const QPair<QString, int> key(path, page_number);
        {
            QMutexLocker lock(&workers_lock_);
            if (lost_pages_.contains(key)) {
                // Released before printing, so that a slow standard output does not hold up other
                // threads at this lock.
                lock.unlock();
                print_error(
                    QStringLiteral("%1: page %2 stopped a PDF worker before").arg(path, QString::number(page_number)));
                return {};
            }
        }
        pdf_worker::Request request;
        request.op = pdf_worker::Op::render;
        request.page = page_number;
        request.display_width = display_width;
        // The image reader's limit is a setting of each process, so it is read here, where the
        // picture will be decoded, and sent along.
        request.pixel_cap = std::min(pixel_cap_, decodable_pixel_cap());
        request.box_width = draw_box.width();
        request.box_height = draw_box.height();
        request.path = path;
        PdfWorkerPool::Reply reply = pool->request(request);
        if (reply.started) {
            if (reply.opened)
                opened_.fetch_add(1);
            // Only a page that got no answer is remembered as lost. One answered with an error is
            // asked for again next time.
            if (!reply.answered) {
                QMutexLocker lock(&workers_lock_);
                lost_pages_.insert(key);
            }
            if (!reply.ok)
                print_error(reply.error);
            return reply.ok ? std::move(reply.body) : QByteArray();
        }
        // No worker could be started: the page is still drawn, here.
    }
    return render_here(path, page_number, display_width, draw_box);
}

QByteArray PdfPageRenderer::render_here(const QString &path, int page_number, int display_width, const QSize &draw_box)
{
    // Held from the look-up until the PPM is complete, since another thread could otherwise evict
    // or close the document being drawn.
    QMutexLocker lock(&_pdf_lock);
    QString error;
    QPdfDocument *doc = document_for(path, &error);
    QByteArray ppm;
    if (doc)
        ppm =
            draw_page(*doc, page_number, display_width, std::min(pixel_cap_, decodable_pixel_cap()), &error, draw_box);
    if (ppm.isEmpty())
        print_error(error);
    return ppm;
}

qint64 PdfPageRenderer::decodable_pixel_cap()
{
    const qint64 limit_mb = QImageReader::allocationLimit();
    if (limit_mb <= 0)  // no limit set
        return kDefaultPixelCap;
    // A limit of 100 MB allows 26,214,400 pixels, which is then the tighter cap; 256 MB allows
    // 67,108,864, so the default cap decides.
    return limit_mb * 1024 * 1024 / 4;  // 32-bit pixels
}

// A file of 4096 bytes declaring a million pages has room for 128. If page 127 is missing and only
// three pages exist, the bisection ends with lo = 2 and hi = 3 and gives 3.
int PdfPageRenderer::plausible_page_count(const QPdfDocument &doc, qint64 file_bytes)
{
    const qint64 declared = doc.pageCount();
    const qint64 room = std::max<qint64>(file_bytes, 0) / kMinBytesPerPage;
    // At least one page is allowed for, so a tiny or unknown file size does not by itself turn an
    // opened document into an empty one.
    qint64 count = std::min(declared, std::max<qint64>(room, 1));
    const auto exists = [&doc](qint64 page) { return doc.pagePointSize(int(page)).isValid(); };
    if (count <= 0 || exists(count - 1))
        return int(std::max<qint64>(count, 0));
    // Page 0 exists in every document that opened; the last page does not: find the boundary.
    qint64 lo = 0, hi = count - 1;  // lo exists (or is 0), hi does not
    while (hi - lo > 1) {
        const qint64 mid = lo + (hi - lo) / 2;
        (exists(mid) ? lo : hi) = mid;
    }
    // lo may still be 0 without having been looked up, so it is tested before it is counted.
    return int(exists(lo) ? lo + 1 : 0);
}

int PdfPageRenderer::page_count(const QString &path)
{
    if (const std::shared_ptr<PdfWorkerPool> pool = workers()) {
        pdf_worker::Request request;
        request.op = pdf_worker::Op::page_count;
        request.path = path;
        // One worker counts, and draws the first page next; the others open the book in the
        // background meanwhile, since opening a large file can take a second or more, which the
        // first page turns would otherwise wait for, worker by worker.
        const PdfWorkerPool::Reply reply = pool->request_everywhere(request);
        if (reply.started) {
            if (reply.opened)
                opened_.fetch_add(1);
            // A file that a worker answered for but could not count gives -1 without a printed
            // line, just as page_count_here passes no place for an error text.
            if (!reply.answered)
                print_error(reply.error);
            return reply.ok ? reply.value : -1;
        }
    }
    return page_count_here(path);
}

int PdfPageRenderer::page_count_here(const QString &path)
{
    QMutexLocker lock(&_pdf_lock);
    // This document stays out of the cache and out of the opened count. Declared after the lock,
    // it is closed before the lock is released.
    const std::unique_ptr<QPdfDocument> doc = open_document(path, nullptr);
    return doc ? plausible_page_count(*doc, QFileInfo(path).size()) : -1;
}

void PdfPageRenderer::clear_pdf_cache()
{
    {
        QMutexLocker lock(&workers_lock_);
        // Forgetting the lost pages gives each of them a new try in a worker.
        lost_pages_.clear();
        if (workers_)
            workers_->drop_documents();
    }
    QMutexLocker lock(&_pdf_lock);
    _pdf_doc_cache.clear();
}

int PdfPageRenderer::documents_opened()
{
    QMutexLocker lock(&workers_lock_);
    // workers_ is read directly because workers() would lock the same non-recursive mutex again
    // and block for good. Documents opened during a request are in opened_; those opened in the
    // background are known only to the pool.
    return opened_.load() + (workers_ ? workers_->opened_in_background() : 0);
}

int PdfPageRenderer::cached_documents()
{
    {
        QMutexLocker lock(&workers_lock_);
        // With a pool the result counts idle workers that hold documents, not single documents.
        if (workers_)
            return workers_->idle_with_documents();
    }
    QMutexLocker lock(&_pdf_lock);
    return int(_pdf_doc_cache.size());
}

QString PdfPageRenderer::find_worker(const QString &folder)
{
    if (!QDir::isAbsolutePath(folder))  // a relative folder would mean the current one
        return {};
    const QFileInfo candidate(QDir(folder).filePath(QStringLiteral("varnock-pdf-worker")));
    return candidate.isFile() && candidate.isExecutable() ? candidate.filePath() : QString();
}

int PdfPageRenderer::default_worker_count()
{
    // 4 hardware threads give 2 workers, 6 give 3 and 16 give 4; a single one still gives 2.
    return std::clamp(QThread::idealThreadCount() / 2, 2, kMaxWorkers);
}

void PdfPageRenderer::use_workers(const QString &program, int count, int timeout_ms, const QStringList &arguments)
{
    QMutexLocker lock(&workers_lock_);
    // Set for an empty program too; otherwise workers() would go looking for the worker program
    // and undo the choice of drawing here.
    workers_chosen_ = true;
    workers_ = program.isEmpty() ? nullptr : std::make_shared<PdfWorkerPool>(program, arguments, count, timeout_ms);
}

std::shared_ptr<PdfWorkerPool> PdfPageRenderer::workers()
{
    QMutexLocker lock(&workers_lock_);
    if (!workers_chosen_) {
        // Set before the search, so a worker program that is not found is not looked for again.
        // The lock is held throughout, so two first callers cannot make two pools.
        workers_chosen_ = true;
        const QString program = find_worker(UnrarTool::program_folder());
        if (!program.isEmpty())
            workers_ =
                std::make_shared<PdfWorkerPool>(program, QStringList(), default_worker_count(), kWorkerTimeoutMs);
    }
    return workers_;
}

void PdfPageRenderer::start_workers(int count)
{
    // Asking workers() settles where pages are drawn if that is still open, so use_workers belongs
    // before this call; the queries below settle it in the same way.
    if (const std::shared_ptr<PdfWorkerPool> pool = workers())
        pool->start_idle(count);
}

int PdfPageRenderer::idle_workers()
{
    const std::shared_ptr<PdfWorkerPool> pool = workers();
    return pool ? pool->idle_count() : 0;
}

int PdfPageRenderer::workers_started()
{
    const std::shared_ptr<PdfWorkerPool> pool = workers();
    return pool ? pool->started_count() : 0;
}

bool PdfPageRenderer::draws_in_workers()
{
    return workers() != nullptr;
}

int PdfPageRenderer::max_parallel_renders()
{
    const std::shared_ptr<PdfWorkerPool> pool = workers();
    // Without a pool render_here holds its lock for the whole drawing, so a second caller would
    // only wait.
    return pool ? pool->max_workers() : 1;
}
