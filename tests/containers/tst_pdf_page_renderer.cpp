#include "containers/book.h"
#include "containers/pdf_page_renderer.h"
#include "containers/pdf_page_tree.h"
#include "pdf_fixtures.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A PDF whose pages have these sizes in points; each page black on its left half.
bool write_pdf(const QString &path, const QList<QSizeF> &pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(pages.first(), QPageSize::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        return false;
    for (int i = 0; i < pages.size(); ++i) {
        if (i > 0) {
            writer.setPageSize(QPageSize(pages[i], QPageSize::Point));
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, pages[i].width() / 2, pages[i].height()), Qt::black);
    }
    return painter.end();
}

QImage decode(const QByteArray &ppm)
{
    return QImage::fromData(ppm, "PPM");
}

}  // namespace

class TestPdfPageRenderer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void scale_rules_data();
    void scale_rules();
    void bitmap_capped_by_pixels();
    void whole_size_read_from_header_data();
    void whole_size_read_from_header();
    void pages_drawn_at_scale_data();
    void pages_drawn_at_scale();
    void failures_give_empty_bytes();
    void circular_page_trees_data();
    void circular_page_trees();
    void file_checked_again_once_changed();
    void page_count_kept_to_real_pages_data();
    void page_count_kept_to_real_pages();
    void largest_page_drawn_is_decodable();
    void damaged_copies_draw_or_give_nothing();
    void document_cache_per_file_and_thread();
    void clearing_while_another_thread_draws();
    void workers_draw_as_this_process_does_data();
    void workers_draw_as_this_process_does();
    void workers_refuse_what_this_process_refuses();
    void workers_draw_in_parallel();
    void stuck_or_crashed_worker_gives_blank_page_data();
    void stuck_or_crashed_worker_gives_blank_page();
    void cycle_in_object_stream_does_not_hang();
    void count_waits_for_one_worker_only();
    void workers_started_ahead_serve_the_first_book();
    void cleared_cache_reopens_in_workers();
    void worker_lookup_and_fallback();
    void book_reads_pages_through_workers();

private:
    QTemporaryDir dir_;
    QString pdf_;
};

void TestPdfPageRenderer::initTestCase()
{
    pdf_ = dir_.filePath(QStringLiteral("book.pdf"));
    QVERIFY(write_pdf(pdf_, {QSizeF(500, 700), QSizeF(595, 842), QSizeF(300, 400), QSizeF(1200, 600)}));
}

void TestPdfPageRenderer::scale_rules_data()
{
    QTest::addColumn<double>("page_width");
    QTest::addColumn<int>("display_width");
    QTest::addColumn<double>("scale");
    QTest::newRow("fits the canvas") << 500.0 << 1000 << 2.0;
    QTest::newRow("A4") << 595.0 << 1000 << 1000.0 / 595.0;
    QTest::newRow("at most 2.5") << 300.0 << 1000 << 2.5;
    QTest::newRow("at least 1") << 1200.0 << 1000 << 1.0;
    QTest::newRow("no width") << 0.0 << 1000 << 2.0;
    QTest::newRow("negative width") << -10.0 << 1000 << 2.0;
    QTest::newRow("canvas width unknown") << 500.0 << 0 << 2.0;
    QTest::newRow("wide canvas") << 500.0 << 1100 << 2.2;
}

void TestPdfPageRenderer::scale_rules()
{
    QFETCH(double, page_width);
    QFETCH(int, display_width);
    QFETCH(double, scale);
    QVERIFY(qFuzzyCompare(PdfPageRenderer::page_scale(page_width, display_width), scale));
}

void TestPdfPageRenderer::bitmap_capped_by_pixels()
{
    QCOMPARE(PdfPageRenderer::bitmap_size(QSizeF(595, 842), 1000.0 / 595, 40'000'000), QSize(1000, 1416));
    // A poster of 200 by 100 inches at 2.5 pixels per point would be 36000 x 18000 pixels.
    const QSize poster = PdfPageRenderer::bitmap_size(QSizeF(14400, 7200), 2.5, 40'000'000);
    QVERIFY(qint64(poster.width()) * poster.height() <= 40'000'000);
    QVERIFY(qAbs(double(poster.width()) / poster.height() - 2.0) < 0.01);
    // A thin strip within the pixel count is still kept to the longest side allowed.
    const QSize strip = PdfPageRenderer::bitmap_size(QSizeF(100000, 10), 2.5, 40'000'000);
    QCOMPARE(strip.width(), PdfPageRenderer::kMaxSide);
    QVERIFY(strip.height() >= 1);
    QCOMPARE(PdfPageRenderer::bitmap_size(QSizeF(0, 100), 2.0, 40'000'000), QSize());
}

void TestPdfPageRenderer::whole_size_read_from_header_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("whole");
    QTest::newRow("drawn reduced") << QByteArray("P6\n# whole 1800 2560\n633 900\n255\n") << QSize(1800, 2560);
    QTest::newRow("drawn whole") << QByteArray("P6\n633 900\n255\n") << QSize();
    QTest::newRow("another comment") << QByteArray("P6\n# made by hand\n4 4\n255\n") << QSize();
    QTest::newRow("cut short") << QByteArray("P6\n# whole 1800") << QSize();
    QTest::newRow("no line end before the pixels")
        << QByteArray("P6\n# whole 1800 2560" + QByteArray(64, 'x')) << QSize();
    QTest::newRow("not numbers") << QByteArray("P6\n# whole a b\n4 4\n255\n") << QSize();
    QTest::newRow("zero") << QByteArray("P6\n# whole 0 10\n4 4\n255\n") << QSize();
    QTest::newRow("larger than any drawing") << QByteArray("P6\n# whole 90000 10\n4 4\n255\n") << QSize();
    QTest::newRow("a JPEG") << QByteArray("\xff\xd8\xff\xe0") << QSize();
    QTest::newRow("nothing") << QByteArray() << QSize();
}

void TestPdfPageRenderer::whole_size_read_from_header()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, whole);
    QCOMPARE(PdfPageRenderer::whole_size_of(bytes), whole);
}

void TestPdfPageRenderer::pages_drawn_at_scale_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("display_width");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("draw_box");
    QTest::addColumn<QSize>("whole");  // named by a page drawn reduced; empty otherwise
    QTest::newRow("500 pt on 1000 px") << 0 << 1000 << QSize(1000, 1400) << QSize() << QSize();
    QTest::newRow("A4 on 1000 px") << 1 << 1000 << QSize(1000, 1416) << QSize() << QSize();
    QTest::newRow("300 pt at 2.5") << 2 << 1000 << QSize(750, 1000) << QSize() << QSize();
    QTest::newRow("1200 pt at 1") << 3 << 1000 << QSize(1200, 600) << QSize() << QSize();
    QTest::newRow("width unknown") << 0 << -1 << QSize(1000, 1400) << QSize() << QSize();
    // Drawn for a canvas smaller than the page at its scale: reduced to fit, naming its whole size.
    QTest::newRow("1200 pt for a 600 px wide box") << 3 << 1000 << QSize(600, 300) << QSize(600, 0) << QSize(1200, 600);
    QTest::newRow("500 pt for a 700 px high box") << 0 << 1000 << QSize(500, 700) << QSize(0, 700) << QSize(1000, 1400);
    QTest::newRow("500 pt for a box, height binds")
        << 0 << 1000 << QSize(200, 280) << QSize(900, 280) << QSize(1000, 1400);
    QTest::newRow("A4 fits its box: drawn whole") << 1 << 1000 << QSize(1000, 1416) << QSize(1200, 1500) << QSize();
}

void TestPdfPageRenderer::pages_drawn_at_scale()
{
    QFETCH(int, page);
    QFETCH(int, display_width);
    QFETCH(QSize, size);
    QFETCH(QSize, draw_box);
    QFETCH(QSize, whole);
    PdfPageRenderer renderer;
    const QByteArray ppm = renderer.render_page(pdf_, page, display_width, draw_box);
    QVERIFY(ppm.startsWith("P6\n"));
    QVERIFY(ppm.contains("\n255\n"));
    QCOMPARE(PdfPageRenderer::whole_size_of(ppm), whole);
    const QImage img = decode(ppm);
    QCOMPARE(img.size(), size);
    QVERIFY(!img.hasAlphaChannel());
    // Drawn on white: the left half black, the right half white.
    QCOMPARE(QColor(img.pixel(size.width() / 4, size.height() / 2)), QColor(Qt::black));
    QCOMPARE(QColor(img.pixel(size.width() * 3 / 4, size.height() / 2)), QColor(Qt::white));
    QCOMPARE(renderer.page_count(pdf_), 4);
}

void TestPdfPageRenderer::file_checked_again_once_changed()
{
    // Same path, same size: the answer remembered for the sound file is not the changed one's.
    const QByteArray sound = hand_made_pdf(2, 2, true);
    QByteArray circular = sound;
    circular.replace("/Kids [3 0 R", "/Kids [2 0 R");
    QCOMPARE(circular.size(), sound.size());
    const QString path = dir_.filePath(QStringLiteral("changing.pdf"));
    QVERIFY(write_bytes(path, sound));
    QVERIFY(!pdf_file_page_tree_has_cycle(path));
    QVERIFY(!pdf_file_page_tree_has_cycle(path));
    QVERIFY(write_bytes(path, circular));
    QVERIFY(pdf_file_page_tree_has_cycle(path));
    QVERIFY(write_bytes(path, sound));
    QVERIFY(!pdf_file_page_tree_has_cycle(path));
}

void TestPdfPageRenderer::page_count_kept_to_real_pages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("pages");
    QTest::newRow("sound") << hand_made_pdf(3, 3, true) << 3;
    QTest::newRow("damaged table, a million declared") << hand_made_pdf(3, 1048574, false) << 3;
    QTest::newRow("sound table, a million declared") << hand_made_pdf(3, 1048574, true) << 3;
    QTest::newRow("more declared than the file holds") << hand_made_pdf(40, 2000000000, true) << 40;
    QTest::newRow("2000 real pages") << hand_made_pdf(2000, 2000, true) << 2000;
}

void TestPdfPageRenderer::page_count_kept_to_real_pages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    const QString path = dir_.filePath(QStringLiteral("count.pdf"));
    QVERIFY(write_bytes(path, bytes));
    PdfPageRenderer renderer;
    QCOMPARE(renderer.page_count(path), pages);
    QVERIFY(!renderer.render_page(path, pages - 1, 1000).isEmpty());
}

void TestPdfPageRenderer::largest_page_drawn_is_decodable()
{
    // 7000 points square at one pixel per point is 49 megapixels: more than the toolkit's image
    // reader takes in 32-bit pixels. The drawn page must still decode.
    const QString path = dir_.filePath(QStringLiteral("poster.pdf"));
    QVERIFY(write_pdf(path, {QSizeF(7000, 7000)}));
    PdfPageRenderer renderer;
    const QByteArray ppm = renderer.render_page(path, 0, 1000);
    QVERIFY(!ppm.isEmpty());
    const QImage img = QImage::fromData(ppm);
    QVERIFY(!img.isNull());
    QVERIFY(qint64(img.width()) * img.height() * 4 <= qint64(QImageReader::allocationLimit()) * 1024 * 1024);
    QVERIFY(qAbs(img.width() - img.height()) <= 1);
}

void TestPdfPageRenderer::failures_give_empty_bytes()
{
    PdfPageRenderer renderer;
    const QString garbage = dir_.filePath(QStringLiteral("garbage.pdf"));
    QFile f(garbage);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4\nnot really\n");
    f.close();
    QCOMPARE(renderer.render_page(pdf_, 4, 1000), QByteArray());
    QCOMPARE(renderer.render_page(pdf_, -1, 1000), QByteArray());
    QCOMPARE(renderer.render_page(garbage, 0, 1000), QByteArray());
    QCOMPARE(renderer.render_page(dir_.filePath(QStringLiteral("missing.pdf")), 0, 1000), QByteArray());
    QCOMPARE(renderer.page_count(garbage), -1);
    // The document opened for the out-of-range page stays; the failed ones evicted nothing.
    QCOMPARE(renderer.cached_documents(), 1);
}

void TestPdfPageRenderer::circular_page_trees_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cycle");
    const QByteArray sound = hand_made_pdf(2, 2, true);
    auto with = [&sound](const char *from, const char *to) {
        QByteArray b = sound;
        return b.replace(from, to);
    };
    QTest::newRow("sound tree") << sound << false;
    QTest::newRow("pages object lists itself") << with("/Kids [", "/Kids [2 0 R ") << true;
    QTest::newRow("through a page listed as pages")
        << with("/Type /Page /Parent 2 0 R", "/Kids [2 0 R] /Parent 2 0 R") << true;
    QTest::newRow("spaces and line breaks") << with("/Kids [", "/Kids\n[ 2\n0\nR\n") << true;
    // Object 3 is never closed, so the library reads the next object's /Kids as part of it.
    QTest::newRow("unclosed object") << with("/Type /Page /Parent 2 0 R",
                                             "/Typedobj\n2 0 obj\n<< /Type /Pages /Kids [3 0 R] >>\nendobj\n")
                                     << true;
    QTest::newRow("page shared by two parents") << with("/Kids [", "/Kids [3 0 R ") << false;
    QTest::newRow("reference to a missing object") << with("/Kids [", "/Kids [99 0 R ") << false;
    QTest::newRow("kids never closed") << QByteArray("1 0 obj << /Kids [1 0") << false;
    QTest::newRow("no objects") << QByteArray("/Kids [1 0 R]") << false;
}

void TestPdfPageRenderer::circular_page_trees()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cycle);
    QCOMPARE(pdf_page_tree_has_cycle(bytes), cycle);
    // The PDF library never sees a circular tree: it would walk it for ever while opening.
    const QString path = dir_.filePath(QStringLiteral("tree.pdf"));
    QVERIFY(write_bytes(path, bytes));
    PdfPageRenderer renderer;
    if (cycle) {
        QCOMPARE(renderer.page_count(path), -1);
        QCOMPARE(renderer.render_page(path, 0, 1000), QByteArray());
    }
}

// Copies cut short or with bytes changed (fixed seed): each draw gives a whole PPM or nothing.
void TestPdfPageRenderer::damaged_copies_draw_or_give_nothing()
{
    QFile in(pdf_);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray original = in.readAll();
    SeededNoise noise(0x68E31DA4u);
    PdfPageRenderer renderer;
    for (int round = 0; round < 24; ++round) {
        const QByteArray bytes = round % 3 == 0 ? original.left(qsizetype(noise.next() % quint32(original.size())))
                                                : noise.damaged(original, 4);
        const QString path = dir_.filePath(QStringLiteral("damaged%1.pdf").arg(round));
        QVERIFY(write_bytes(path, bytes));
        for (int page = 0; page < 4; ++page) {
            const QByteArray ppm = renderer.render_page(path, page, 1000);
            QVERIFY(ppm.isEmpty() || !decode(ppm).isNull());
        }
    }
}

void TestPdfPageRenderer::document_cache_per_file_and_thread()
{
    QList<QString> files;
    for (int i = 0; i < 7; ++i) {
        files << dir_.filePath(QStringLiteral("doc%1.pdf").arg(i));
        QVERIFY(QFile::copy(pdf_, files.last()));
    }
    PdfPageRenderer renderer;
    for (int i = 0; i < 6; ++i)
        QVERIFY(!renderer.render_page(files[i], 0, 1000).isEmpty());
    QCOMPARE(renderer.documents_opened(), 6);
    QVERIFY(!renderer.render_page(files[0], 1, 1000).isEmpty());  // a hit does not reorder
    QCOMPARE(renderer.documents_opened(), 6);
    QVERIFY(!renderer.render_page(files[6], 0, 1000).isEmpty());  // evicts files[0], the first inserted
    QCOMPARE(renderer.cached_documents(), 6);
    QVERIFY(!renderer.render_page(files[1], 0, 1000).isEmpty());
    QCOMPARE(renderer.documents_opened(), 7);
    QVERIFY(!renderer.render_page(files[0], 0, 1000).isEmpty());
    QCOMPARE(renderer.documents_opened(), 8);

    // Another thread opens its own document of the same file.
    PdfPageRenderer two;
    QVERIFY(!two.render_page(pdf_, 0, 1000).isEmpty());
    QThread *t = QThread::create([&] { two.render_page(pdf_, 1, 1000); });
    t->start();
    t->wait();
    delete t;
    QCOMPARE(two.cached_documents(), 2);
    two.clear_pdf_cache();
    QCOMPARE(two.cached_documents(), 0);
    QVERIFY(!two.render_page(pdf_, 0, 1000).isEmpty());
    QCOMPARE(two.documents_opened(), 3);
}

// THREADED: the preload thread draws while the main thread clears the cache again and again;
// every draw completes with the whole page.
void TestPdfPageRenderer::clearing_while_another_thread_draws()
{
    PdfPageRenderer renderer;
    const QByteArray expected = renderer.render_page(pdf_, 2, 1000);
    QVERIFY(!expected.isEmpty());
    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    QThread *t = QThread::create([&] {
        for (int i = 0; i < 25; ++i)
            if (renderer.render_page(pdf_, 2, 1000) != expected)
                ++wrong;
        done = true;
    });
    t->start();
    while (!done.load()) {
        renderer.clear_pdf_cache();
        QThread::usleep(200);
    }
    t->wait();
    delete t;
    QCOMPARE(wrong.load(), 0);
}

// Pages drawn by worker processes are the very pages this process draws.
void TestPdfPageRenderer::workers_draw_as_this_process_does_data()
{
    pages_drawn_at_scale_data();
}

void TestPdfPageRenderer::workers_draw_as_this_process_does()
{
    QFETCH(int, page);
    QFETCH(int, display_width);
    QFETCH(QSize, size);
    QFETCH(QSize, draw_box);
    PdfPageRenderer here;
    here.use_workers(QString());
    PdfPageRenderer workers;
    workers.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 2);
    QVERIFY(workers.draws_in_workers());
    QVERIFY(!here.draws_in_workers());
    QCOMPARE(here.max_parallel_renders(), 1);
    QCOMPARE(workers.max_parallel_renders(), 2);
    const QByteArray ppm = workers.render_page(pdf_, page, display_width, draw_box);
    QCOMPARE(decode(ppm).size(), size);
    QVERIFY(ppm == here.render_page(pdf_, page, display_width, draw_box));
    // Counting the pages opens the book in every worker.
    QCOMPARE(workers.page_count(pdf_), 4);
    QCOMPARE(workers.cached_documents(), 2);
}

void TestPdfPageRenderer::workers_refuse_what_this_process_refuses()
{
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 1);
    const QString garbage = dir_.filePath(QStringLiteral("garbage-w.pdf"));
    QVERIFY(write_bytes(garbage, "%PDF-1.4\nnot really\n"));
    const QString circle = dir_.filePath(QStringLiteral("circle-w.pdf"));
    QVERIFY(write_bytes(circle, QByteArray(hand_made_pdf(2, 2, true)).replace("/Kids [", "/Kids [2 0 R ")));
    const QString counted = dir_.filePath(QStringLiteral("count-w.pdf"));
    QVERIFY(write_bytes(counted, hand_made_pdf(3, 1048574, false)));
    QCOMPARE(renderer.render_page(pdf_, 4, 1000), QByteArray());
    QCOMPARE(renderer.render_page(pdf_, -1, 1000), QByteArray());
    QCOMPARE(renderer.render_page(garbage, 0, 1000), QByteArray());
    QCOMPARE(renderer.render_page(dir_.filePath(QStringLiteral("missing.pdf")), 0, 1000), QByteArray());
    QCOMPARE(renderer.page_count(garbage), -1);
    QCOMPARE(renderer.page_count(circle), -1);
    QCOMPARE(renderer.page_count(counted), 3);
    // A refused file or page does not cost the worker.
    QVERIFY(!renderer.render_page(pdf_, 0, 1000).isEmpty());
    QCOMPARE(renderer.workers_started(), 1);
}

// THREADED: four threads ask for pages at once; each gets its own page whole, and no more
// workers run than allowed.
void TestPdfPageRenderer::workers_draw_in_parallel()
{
    PdfPageRenderer here;
    here.use_workers(QString());
    QList<QByteArray> expected;
    for (int page = 0; page < 4; ++page)
        expected << here.render_page(pdf_, page, 1000);
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 3);
    std::atomic<int> wrong{0};
    // Standard threads, whose joins the thread sanitizer sees.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const int page = (t + i) % 4;
                if (renderer.render_page(pdf_, page, 1000) != expected[page])
                    ++wrong;
                if (i == 3 && t == 0)
                    renderer.clear_pdf_cache();
            }
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(renderer.max_parallel_renders(), 3);
    QVERIFY(renderer.workers_started() <= 3);
    QVERIFY(renderer.cached_documents() <= 3);
}

void TestPdfPageRenderer::stuck_or_crashed_worker_gives_blank_page_data()
{
    QTest::addColumn<QString>("hook");
    QTest::newRow("hangs") << QStringLiteral("--hang-on-page");
    QTest::newRow("crashes") << QStringLiteral("--crash-on-page");
}

// The page a worker cannot draw is blank, within the time limit; the pages around it still draw.
void TestPdfPageRenderer::stuck_or_crashed_worker_gives_blank_page()
{
    QFETCH(QString, hook);
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 1, 1500, {hook, QStringLiteral("2")});
    QVERIFY(!renderer.render_page(pdf_, 1, 1000).isEmpty());
    QCOMPARE(renderer.render_page(pdf_, 2, 1000), QByteArray());
    QCOMPARE(decode(renderer.render_page(pdf_, 3, 1000)).size(), QSize(1200, 600));
    // Turning back to it does not cost another worker (nor the wait); a reopened book tries again.
    QCOMPARE(renderer.render_page(pdf_, 2, 1000), QByteArray());
    QCOMPARE(renderer.page_count(pdf_), 4);
    QCOMPARE(renderer.workers_started(), 2);
    renderer.clear_pdf_cache();
    QCOMPARE(renderer.render_page(pdf_, 2, 1000), QByteArray());
    QVERIFY(!renderer.render_page(pdf_, 0, 1000).isEmpty());
    QCOMPARE(renderer.workers_started(), 3);
}

// A circle that only the PDF library can see costs at most the time limit, never the window.
void TestPdfPageRenderer::cycle_in_object_stream_does_not_hang()
{
    const QByteArray bytes = object_stream_cycle_pdf();
    QVERIFY(!pdf_page_tree_has_cycle(bytes));
    const QString path = dir_.filePath(QStringLiteral("hidden-circle.pdf"));
    QVERIFY(write_bytes(path, bytes));
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 2, 3000);
    const int count = renderer.page_count(path);
    QVERIFY(count <= 2);
    for (int page = 0; page < std::max(count, 1); ++page) {
        const QByteArray ppm = renderer.render_page(path, page, 1000);
        QVERIFY(ppm.isEmpty() || !decode(ppm).isNull());
    }
    QVERIFY(!renderer.render_page(pdf_, 0, 1000).isEmpty());
}

// The count answers as soon as one worker has it, and the first page goes to that worker: the
// others open the book in the background, where one that hangs delays neither the count, nor the
// page, nor the end of the renderer (far within the workers' time limit).
void TestPdfPageRenderer::count_waits_for_one_worker_only()
{
    constexpr int kLimitMs = 20'000;
    const QString first_mark = dir_.filePath(QStringLiteral("first"));
    QFile::remove(first_mark);
    QElapsedTimer clock;
    clock.start();
    {
        PdfPageRenderer renderer;
        renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 3, kLimitMs,
                             {QStringLiteral("--hang-on-count-unless-first"), first_mark});
        QCOMPARE(renderer.page_count(pdf_), 4);
        QCOMPARE(decode(renderer.render_page(pdf_, 0, 1000)).size(), QSize(1000, 1400));
        QCOMPARE(renderer.workers_started(), 3);
        QVERIFY(clock.elapsed() < kLimitMs / 2);
    }
    QVERIFY(clock.elapsed() < kLimitMs / 2);
    // Without a hang, every worker holds the book once the background openings are done.
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 3);
    QCOMPARE(renderer.page_count(pdf_), 4);
    QCOMPARE(renderer.cached_documents(), 3);
    QCOMPARE(renderer.documents_opened(), 3);
    QCOMPARE(renderer.workers_started(), 3);
}

void TestPdfPageRenderer::workers_started_ahead_serve_the_first_book()
{
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 3);
    renderer.start_workers(2);
    renderer.start_workers(2);  // asked again: as many as asked for run already
    QCOMPARE(renderer.idle_workers(), 2);
    QCOMPARE(renderer.workers_started(), 2);
    QCOMPARE(renderer.cached_documents(), 0);
    // The book is counted and drawn by them; the third starts for it as before.
    QCOMPARE(renderer.page_count(pdf_), 4);
    QCOMPARE(decode(renderer.render_page(pdf_, 0, 1000)).size(), QSize(1000, 1400));
    QCOMPARE(renderer.cached_documents(), 3);
    QCOMPARE(renderer.workers_started(), 3);
    renderer.start_workers(8);  // never past their number
    QCOMPARE(renderer.workers_started(), 3);

    PdfPageRenderer here;
    here.use_workers(QString());
    here.start_workers(2);
    QCOMPARE(here.workers_started(), 0);
    QCOMPARE(decode(here.render_page(pdf_, 0, 1000)).size(), QSize(1000, 1400));
}

void TestPdfPageRenderer::cleared_cache_reopens_in_workers()
{
    PdfPageRenderer renderer;
    renderer.use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 1);
    QVERIFY(!renderer.render_page(pdf_, 0, 1000).isEmpty());
    QVERIFY(!renderer.render_page(pdf_, 1, 1000).isEmpty());
    QCOMPARE(renderer.documents_opened(), 1);
    QCOMPARE(renderer.cached_documents(), 1);
    renderer.clear_pdf_cache();
    QCOMPARE(renderer.cached_documents(), 0);
    QVERIFY(!renderer.render_page(pdf_, 1, 1000).isEmpty());
    QCOMPARE(renderer.documents_opened(), 2);
}

void TestPdfPageRenderer::worker_lookup_and_fallback()
{
    const QString folder = QFileInfo(QStringLiteral(VARNOCK_PDF_WORKER)).absolutePath();
    QCOMPARE(PdfPageRenderer::find_worker(folder), QStringLiteral(VARNOCK_PDF_WORKER));
    QCOMPARE(PdfPageRenderer::find_worker(dir_.path()), QString());
    QCOMPARE(PdfPageRenderer::find_worker(QStringLiteral(".")), QString());
    QVERIFY(PdfPageRenderer::default_worker_count() >= 2);
    QVERIFY(PdfPageRenderer::default_worker_count() <= PdfPageRenderer::kMaxWorkers);
    // A worker program that cannot be started: the page is drawn here all the same.
    PdfPageRenderer renderer;
    renderer.use_workers(dir_.filePath(QStringLiteral("gone/varnock-pdf-worker")), 2);
    QCOMPARE(decode(renderer.render_page(pdf_, 0, 1000)).size(), QSize(1000, 1400));
    QCOMPARE(renderer.page_count(pdf_), 4);
}

// The book's scan counts the pages and its reads draw them through the workers, its callers
// unchanged; a circle that only the library sees leaves the book refused instead of hung.
void TestPdfPageRenderer::book_reads_pages_through_workers()
{
    Book book;
    book.pdf_renderer().use_workers(QStringLiteral(VARNOCK_PDF_WORKER), 2, 3000);
    QCOMPARE(book.pdf_renderer().max_parallel_renders(), 2);
    QString error;
    QVERIFY(book.scan_now(pdf_, 1000, &error));
    QCOMPARE(book.pages().size(), 4);
    QCOMPARE(book.max_parallel_reads(), 2);  // one page at a time in each worker
    const QList<QSize> sizes = {QSize(1000, 1400), QSize(1000, 1416), QSize(750, 1000), QSize(1200, 600)};
    for (int i = 0; i < 4; ++i)
        QCOMPARE(decode(book.read_page(i)).size(), sizes[i]);
    QCOMPARE(book.pdf_renderer().workers_started(), 2);

    const QString hidden = dir_.filePath(QStringLiteral("hidden-circle-book.pdf"));
    QVERIFY(write_bytes(hidden, object_stream_cycle_pdf()));
    book.close_for(hidden);
    book.scan_now(hidden, 1000, &error);
    QVERIFY(book.pages().isEmpty());

    // Drawn in this process, under its one lock: one read at a time.
    Book local;
    local.pdf_renderer().use_workers(QString(), 1, 3000);
    QVERIFY(local.scan_now(pdf_, 1000, &error));
    QCOMPARE(local.max_parallel_reads(), 1);
}

QTEST_MAIN(TestPdfPageRenderer)
#include "tst_pdf_page_renderer.moc"
