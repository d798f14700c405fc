#include "display/preload_worker.h"

#include "containers/book_fixtures.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <stdexcept>

namespace {

QByteArray png_bytes(int w, int h)
{
    return book_fixtures::png(w, h, Qt::darkCyan);
}

PageNode node_named(const QString &name)
{
    PageNode node;
    node.type = page_kind::local_file;
    node.display_name = name;
    return node;
}

// A page list the test owns: page i holds `pages[i]` (empty: a page the thread cannot read).
struct FakeBook {
    QMutex lock;
    QList<QByteArray> pages;
    std::atomic<quint64> generation{1};

    PreloadPageSource source()
    {
        PreloadPageSource s;
        s.page_bytes = [this](int i, QSize) {
            QMutexLocker l(&lock);
            if (i < 0 || i >= pages.size())
                return QByteArray();
            if (pages.at(i) == "throw")
                throw std::runtime_error("reader broke");
            return pages.at(i);
        };
        s.is_avif_page = [](int) { return false; };
        s.page_tag_at = [this](int) { return generation.load(); };
        return s;
    }
    // Each read signals `entered` and then waits for `release`.
    PreloadPageSource gated_source(QSemaphore &entered, QSemaphore &release)
    {
        PreloadPageSource s = source();
        s.page_bytes = [&entered, &release](int, QSize) {
            entered.release();
            release.acquire();
            return png_bytes(5, 5);
        };
        return s;
    }
};

// Receives the worker's signals queued on the main thread, as the window does.
struct Received {
    QList<int> ready;
    QList<QImage> images;
    QList<quint64> generations;
    QList<int> failed;

    explicit Received(PreloadWorker *worker, QObject *context)
    {
        QObject::connect(
            worker, &PreloadWorker::data_ready, context,
            [this](int i, const QImage &image, quint64 g) {
                ready.append(i);
                images.append(image);
                generations.append(g);
            },
            Qt::QueuedConnection);
        QObject::connect(
            worker, &PreloadWorker::page_failed, context, [this](int i, quint64) { failed.append(i); },
            Qt::QueuedConnection);
    }
    int total() const { return int(ready.size() + failed.size()); }
};

}  // namespace

class TstPreloadWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void empty_node_starts_nothing();
    void delivers_images_and_reports_failures();
    void stale_page_is_dropped();
    void stop_during_extraction();
    void stop_unstarted_returns_at_once();
    void jobs_read_side_by_side_when_allowed();
    void one_reader_keeps_the_request_order();
    void full_size_requests_stand_apart();
    void page_in_hand_is_pending_for_its_tag();
};

void TstPreloadWorker::empty_node_starts_nothing()
{
    PreloadWorker worker;
    worker.request_preload(3, PageNode());
    QVERIFY(!worker.isRunning());
    QVERIFY(!worker.is_queued(3));
}

void TstPreloadWorker::delivers_images_and_reports_failures()
{
    FakeBook book;
    book.pages = {png_bytes(30, 40), QByteArray(), QByteArray("garbage"), QByteArray("throw"), png_bytes(8, 8)};
    PreloadWorker worker;
    worker.set_page_source(book.source());
    Received got(&worker, this);
    for (int i = 0; i < 5; ++i)
        worker.request_preload(i, node_named(QStringLiteral("p%1.png").arg(i)), 1,
                               i == 4 ? std::optional(4) : std::nullopt);
    QTRY_COMPARE(got.total(), 5);
    QCOMPARE(got.ready, (QList<int>{0, 4}));
    QCOMPARE(got.images.at(0).size(), QSize(30, 40));
    QCOMPARE(got.images.at(1).size(), QSize(4, 4));  // reduced on the thread
    QCOMPARE(got.generations.at(1), 1ULL);
    QCOMPARE(got.failed, (QList<int>{1, 2, 3}));
    worker.stop();
    QVERIFY(worker.isFinished());
}

void TstPreloadWorker::stale_page_is_dropped()
{
    FakeBook book;
    QSemaphore entered, release;
    PreloadWorker worker;
    worker.set_page_source(book.gated_source(entered, release));
    Received got(&worker, this);
    worker.request_preload(0, node_named(QStringLiteral("a.png")), 1);
    entered.acquire();
    book.generation = 2;  // a new book was installed while the old page was being read
    release.release();
    worker.request_preload(1, node_named(QStringLiteral("b.png")), 2);
    entered.acquire();
    release.release();
    QTRY_COMPARE(got.total(), 1);
    QCOMPARE(got.ready, QList<int>{1});
    worker.stop();
}

void TstPreloadWorker::stop_during_extraction()
{
    FakeBook book;
    QSemaphore entered, release;
    PreloadWorker worker;
    worker.set_page_source(book.gated_source(entered, release));
    Received got(&worker, this);
    worker.request_preload(0, node_named(QStringLiteral("a.png")), 1);
    worker.request_preload(1, node_named(QStringLiteral("b.png")), 1);
    entered.acquire();
    release.release();  // lets the read finish while stop() waits
    worker.stop();
    QVERIFY(worker.isFinished());
    QCoreApplication::processEvents();
    QVERIFY(got.total() <= 1);
    QVERIFY(!worker.is_queued(1));
    // A stopped worker takes nothing more.
    worker.request_preload(2, node_named(QStringLiteral("c.png")), 1);
    QTRY_VERIFY(!worker.isRunning());
    QVERIFY(worker.is_queued(2));
}

void TstPreloadWorker::stop_unstarted_returns_at_once()
{
    PreloadWorker worker;
    worker.stop();
    QVERIFY(!worker.isRunning());
}

void TstPreloadWorker::jobs_read_side_by_side_when_allowed()
{
    FakeBook book;
    QSemaphore entered, release;
    PreloadWorker worker;
    PreloadPageSource source = book.gated_source(entered, release);
    source.max_parallel_reads = [] { return 4; };
    worker.set_page_source(source);
    if (worker.job_count() < 2)
        QSKIP("this machine runs one preload job");
    Received got(&worker, this);
    for (int i = 0; i < 6; ++i)
        worker.request_preload(i, node_named(QStringLiteral("p%1.png").arg(i)), 1);
    // Two pages are being read at once, neither finished.
    QVERIFY(entered.tryAcquire(2, 5000));
    release.release(6);
    QTRY_COMPARE(got.total(), 6);
    QCOMPARE(got.failed, QList<int>{});
    int decoded = 0;
    for (int n : worker.decoded_per_job())
        decoded += n;
    QCOMPARE(decoded, 6);
    worker.stop();
}

void TstPreloadWorker::one_reader_keeps_the_request_order()
{
    // A source that reads one page at a time (a solid archive): the reads never overlap, come in
    // request order and all on one thread, whose reader state (a stream's position) serves again.
    FakeBook book;
    for (int i = 0; i < 8; ++i)
        book.pages.append(png_bytes(20 + i, 20));
    std::atomic<int> reading{0}, most{0};
    QMutex order_lock;
    QList<int> order;
    QSet<QThread *> readers;
    PreloadWorker worker;
    PreloadPageSource source = book.source();
    source.max_parallel_reads = [] { return 1; };
    const auto read = source.page_bytes;
    source.page_bytes = [&, read](int i, QSize box) {
        const int now = ++reading;
        most = std::max(most.load(), now);
        {
            QMutexLocker l(&order_lock);
            order.append(i);
            readers.insert(QThread::currentThread());
        }
        QThread::msleep(2);
        --reading;
        return read(i, box);
    };
    worker.set_page_source(source);
    Received got(&worker, this);
    for (int i = 0; i < 8; ++i)
        worker.request_preload(i, node_named(QStringLiteral("p%1.png").arg(i)), 1);
    QTRY_COMPARE(got.total(), 8);
    QCOMPARE(most.load(), 1);
    QMutexLocker l(&order_lock);
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCOMPARE(readers.size(), 1);
    int decoded = 0;
    for (int n : worker.decoded_per_job())
        decoded += n;
    QCOMPARE(decoded, 8);  // each page once, by the reader or a job that decodes for it
    l.unlock();
    worker.stop();
}

void TstPreloadWorker::full_size_requests_stand_apart()
{
    FakeBook book;
    QSemaphore entered, release;
    PreloadWorker worker;
    worker.set_page_source(book.gated_source(entered, release));
    QList<int> full;
    QObject::connect(
        &worker, &PreloadWorker::full_page_ready, this, [&full](int i, const QImage &, quint64) { full.append(i); },
        Qt::QueuedConnection);
    Received got(&worker, this);
    const page_decoder::PageFit fit{QSize(2, 2), canvas_geometry::FitMode::whole};
    worker.request_page({0, node_named(QStringLiteral("a.png")), 1, std::nullopt, fit, false});
    entered.acquire();  // the job is busy with page 0
    worker.request_page({1, node_named(QStringLiteral("b.png")), 1, std::nullopt, fit, false});
    worker.request_page({1, node_named(QStringLiteral("b.png")), 1, std::nullopt, {}, true});
    // The whole-size request does not replace the reduced one of the same page.
    QCOMPARE(worker.queued_indexes(), (QList<int>{1, 1}));
    QVERIFY(worker.is_queued(1) && worker.is_queued_full(1));
    release.release(3);
    QTRY_COMPARE(got.total() + int(full.size()), 3);
    QCOMPARE(full, QList<int>{1});
    QCOMPARE(got.ready, (QList<int>{0, 1}));
    QCOMPARE(got.images.at(1).size(), QSize(2, 2));  // reduced to the fit on the job
    QCOMPARE(qRound(got.images.at(1).deviceIndependentSize().width()), 5);
    worker.stop();
}

void TstPreloadWorker::page_in_hand_is_pending_for_its_tag()
{
    FakeBook book;
    QSemaphore entered, release;
    PreloadWorker worker;
    worker.set_page_source(book.gated_source(entered, release));
    Received got(&worker, this);
    worker.request_preload(0, node_named(QStringLiteral("a.png")), 1);
    QVERIFY(worker.is_pending(0, 1));  // queued
    entered.acquire();
    // Taken: no longer queued, still pending, but only for the page it was asked for (another
    // book's page at the same index is not).
    QVERIFY(!worker.is_queued(0));
    QVERIFY(worker.is_pending(0, 1));
    QVERIFY(!worker.is_pending(0, 2));
    QVERIFY(!worker.is_pending(0, 1, true));
    release.release();
    QTRY_COMPARE(got.total(), 1);
    QTRY_VERIFY(!worker.is_pending(0, 1));  // the job lets go of it just after reporting it
    worker.stop();
}

QTEST_GUILESS_MAIN(TstPreloadWorker)
#include "tst_preload_worker.moc"
