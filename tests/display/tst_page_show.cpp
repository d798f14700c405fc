#include "display/page_show.h"

#include "containers/book.h"
#include "containers/book_fixtures.h"
#include "containers/pdf_page_renderer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

namespace {

// Page i is (100 + i) pixels wide.
QByteArray page_png(int i)
{
    return book_fixtures::png(100 + i, 60, Qt::darkYellow);
}

// A page list the test owns; the preload thread reads it too, so it is not changed once the
// page show reads it (only the generation, which stands for another book at the same place).
struct FakePages {
    QList<QByteArray> pages;
    QSet<int> main_thread_only;
    std::atomic<quint64> generation{1};
    QSemaphore *entered = nullptr;  // when set, every read signals it and waits for `release`
    QSemaphore *release = nullptr;

    void gate(QSemaphore &on_enter, QSemaphore &to_leave)
    {
        entered = &on_enter;
        release = &to_leave;
    }
    explicit FakePages(int count)
    {
        for (int i = 0; i < count; ++i)
            pages.append(page_png(i));
    }
    PreloadPageSource source()
    {
        PreloadPageSource s;
        s.page_count = [this] { return int(pages.size()); };
        s.page_at = [this](int i) { return node(i); };
        s.main_thread_only = [this](int i) { return main_thread_only.contains(i); };
        s.page_bytes = [this](int i, QSize) {
            if (entered) {
                entered->release();
                release->acquire();
            }
            return i >= 0 && i < pages.size() ? pages.at(i) : QByteArray();
        };
        s.is_avif_page = [](int) { return false; };
        s.page_tag_at = [this](int i) { return tag(i); };
        return s;
    }
    std::optional<PageNode> node(int i) const
    {
        if (i < 0 || i >= pages.size())
            return std::nullopt;
        PageNode node;
        node.type = page_kind::local_file;
        node.display_name = QStringLiteral("%1.png").arg(i);
        node.file_path = QStringLiteral("/book%1/%2.png").arg(generation.load()).arg(i);
        return node;
    }
    quint64 tag(int i) const
    {
        const std::optional<PageNode> n = node(i);
        return n ? page_tag_of(*n) : quint64(0);
    }
};

QImage page_image(int i)
{
    return QImage::fromData(page_png(i));
}

// The pages the worker makes are merged as the window merges them, the view at `current`.
void merge_preloaded_pages(PageShow &ps, QObject *context, int current)
{
    QObject::connect(
        &ps.worker(), &PreloadWorker::data_ready, context,
        [&ps, current](int i, const QImage &image, quint64 tag) { ps.merge_preloaded(i, image, tag, current); },
        Qt::QueuedConnection);
    QObject::connect(
        &ps.worker(), &PreloadWorker::page_failed, context,
        [&ps, current](int i, quint64 tag) { ps.note_failed(i, tag, current); }, Qt::QueuedConnection);
}

// The whole pages the worker makes are merged as the window merges them.
// The size the stores keep the left or right page of a spread of `left` and `right` at, for `fit`.
QSize spread_fit(const page_decoder::PageFit &fit, const QSize &left, const QSize &right, bool right_page)
{
    const QSize box = canvas_geometry::spread_page_box(fit.box, fit.mode, left, right, right_page);
    return page_decoder::fit_size(right_page ? right : left, {box, canvas_geometry::FitMode::width});
}

void merge_whole_pages(PageShow &ps, QObject *context)
{
    QObject::connect(
        &ps.worker(), &PreloadWorker::full_page_ready, context,
        [&ps](int i, const QImage &image, quint64 tag) { ps.merge_full_page(i, image, tag); }, Qt::QueuedConnection);
}

}  // namespace

class TstPageShow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_follows_stores_and_keep_page_data();
    void plan_follows_stores_and_keep_page();
    void composed_spread_is_cached_for_its_modes();
    void preloaded_pages_complete_a_spread();
    void pass_requests_visible_pages_first();
    void stores_keep_pages_at_the_canvas_size();
    void spread_pages_are_kept_for_their_half();
    void page_made_for_a_size_gone_comes_again();
    void pages_on_screen_come_whole_data();
    void pages_on_screen_come_whole();
    void drawn_pages_are_drawn_for_the_canvas();
    void pages_read_once_come_whole_from_the_same_bytes();
    void a_page_without_a_picture_is_read_once();
    void a_spread_is_made_at_once_off_the_main_thread();
    void reopening_forgets_failures();
    void results_of_the_opening_before_are_dropped();
    void spreads_of_a_zip_book_leave_no_archive_open();
};

void TstPageShow::plan_follows_stores_and_keep_page_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("force");
    QTest::addColumn<QList<int>>("pooled");
    QTest::addColumn<QList<int>>("main_only");
    QTest::addColumn<int>("show");
    using S = ViewPlan::Show;
    QTest::newRow("nothing ready, keep") << true << false << QList<int>{} << QList<int>{} << int(S::keep_old);
    QTest::newRow("nothing ready, forced") << true << true << QList<int>{} << QList<int>{} << int(S::compose);
    QTest::newRow("nothing ready, setting off") << false << false << QList<int>{} << QList<int>{} << int(S::compose);
    QTest::newRow("one side pooled, keep") << true << false << QList<int>{4} << QList<int>{} << int(S::keep_old);
    QTest::newRow("both pooled") << true << false << QList<int>{4, 5} << QList<int>{} << int(S::compose);
    // A page the thread never delivers is made at once instead of holding the old page.
    QTest::newRow("other side main thread only") << true << false << QList<int>{4} << QList<int>{5} << int(S::compose);
}

void TstPageShow::plan_follows_stores_and_keep_page()
{
    QFETCH(bool, keep);
    QFETCH(bool, force);
    QFETCH(QList<int>, pooled);
    QFETCH(QList<int>, main_only);
    QFETCH(int, show);
    FakePages book(10);
    book.main_thread_only = QSet<int>(main_only.begin(), main_only.end());
    PageShow ps(book.source());
    ps.set_spread_mode(true);
    ps.set_keep_page_until_loaded(keep);
    for (int page : pooled)
        ps.pool().insert(page, QPixmap::fromImage(page_image(page)));

    const ViewPlan plan = ps.plan_view(5, force);
    QCOMPARE(int(plan.show), show);
    QCOMPARE(plan.index, 5);
    QCOMPARE(plan.key, 4);
    QCOMPARE(plan.pages, (VisiblePages{5, 4}));  // right to left: the higher page on the left
    QCOMPARE(plan.pooled[0], pooled.contains(5));
    QCOMPARE(plan.decode[1], !pooled.contains(4));
    QCOMPARE(plan.preload.targets.mid(0, 4), (QList<int>{4, 5, 6, 7}));

    QCOMPARE(int(ps.plan_view(-1, force).show), int(ViewPlan::Show::nothing));
    QCOMPARE(ps.plan_view(40, force).index, 9);  // clamped to the last page
}

void TstPageShow::composed_spread_is_cached_for_its_modes()
{
    FakePages book(6);
    PageShow ps(book.source());
    ps.refresh_cache_limit();
    ps.set_spread_mode(true);
    const ComposedView view = ps.compose(ps.plan_view(3, true));
    QVERIFY(view.settled);
    QCOMPARE(view.left.width(), 103);
    QCOMPARE(view.right.width(), 102);
    QVERIFY(ps.pool().contains(2) && ps.pool().contains(3));

    ViewPlan again = ps.plan_view(2, false);
    QCOMPARE(int(again.show), int(ViewPlan::Show::cached));
    QCOMPARE(again.entry.left.width(), 103);

    // Another direction, or single pages: the entry is not used, the pool serves instead.
    ps.set_right_to_left(false);
    again = ps.plan_view(2, false);
    QCOMPARE(int(again.show), int(ViewPlan::Show::compose));
    QVERIFY(again.pooled[0] && again.pooled[1]);
    QCOMPARE(ps.compose(again).left.width(), 102);
    ps.set_spread_mode(false);
    QCOMPARE(int(ps.plan_view(2, false).show), int(ViewPlan::Show::compose));

    // The page list changed in place at 3: what sits there and behind is let go.
    ps.drop_from(3);
    QVERIFY(ps.pool().contains(2) && !ps.pool().contains(3));
    QVERIFY(ps.cache().isEmpty());
}

void TstPageShow::preloaded_pages_complete_a_spread()
{
    FakePages book(6);
    PageShow ps(book.source());
    ps.set_spread_mode(true);
    // The view is at 2 (pair 2-3): the first half only waits in the pool.
    QVERIFY(!ps.merge_preloaded(3, page_image(3), ps.page_tag(3), 2));
    QVERIFY(ps.pool().contains(3));
    QVERIFY(ps.cache().isEmpty());
    // A result for pages that have changed since it was asked for is dropped.
    QVERIFY(!ps.merge_preloaded(2, page_image(2), 7, 2));
    QVERIFY(!ps.pool().contains(2));
    QVERIFY(!ps.merge_preloaded(9, page_image(9), ps.page_tag(9), 2));
    // The partner completes the entry and the view is asked to redraw.
    QVERIFY(ps.merge_preloaded(2, page_image(2), ps.page_tag(2), 2));
    const SpreadEntry *entry = ps.usable_entry(2);
    QVERIFY(entry);
    QCOMPARE(entry->left.width(), 103);
    // A page of another display completes its entry without a redraw.
    QVERIFY(!ps.merge_preloaded(5, page_image(5), ps.page_tag(5), 2));
    QVERIFY(!ps.merge_preloaded(4, page_image(4), ps.page_tag(4), 2));
    QVERIFY(ps.usable_entry(4));

    // A failure of a page the view waits for lets the view compose without it.
    QVERIFY(!ps.note_failed(1, ps.page_tag(1), 2));
    QVERIFY(ps.composes_on_main_thread(1));
    QVERIFY(ps.note_failed(3, ps.page_tag(3), 2));
    book.generation = 2;  // other pages at those indexes now: the failure no longer counts
    QVERIFY(!ps.composes_on_main_thread(1));
}

void TstPageShow::pass_requests_visible_pages_first()
{
    FakePages book(30);
    QSemaphore entered, release;
    book.gate(entered, release);
    PageShow ps(book.source());
    ps.set_preload_page_count(10);
    ps.pool().insert(28, QPixmap::fromImage(page_image(28)));  // far behind the pass: let go
    ps.preload_around(10, false);
    entered.acquire();  // the thread has taken the first request
    QCOMPARE(ps.worker().queued_indexes(), (QList<int>{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 9, 8}));
    QVERIFY(!ps.pool().contains(28));
    // Held back (held key, slider held): the queue stays as it is.
    ps.preload_around(12, true);
    QCOMPARE(ps.worker().queued_indexes().size(), 12);
    release.release(100);
    ps.stop_preloading();
}

void TstPageShow::stores_keep_pages_at_the_canvas_size()
{
    FakePages book(6);
    PageShow ps(book.source());
    ps.refresh_cache_limit();
    const page_decoder::PageFit fit{QSize(50, 30), canvas_geometry::FitMode::whole};
    QVERIFY(ps.set_canvas_fit(fit));
    QVERIFY(!ps.set_canvas_fit(fit));
    const ComposedView view = ps.compose(ps.plan_view(2, true));
    const QPixmap pooled = ps.pool().value(2);
    QCOMPARE(pooled.size(), page_decoder::fit_size(QSize(102, 60), fit));
    QCOMPARE(qRound(pooled.deviceIndependentSize().width()), 102);
    QCOMPARE(ps.usable_entry(2)->left.width(), pooled.width());
    // The canvas gets the copy the stores keep; the page comes whole for the magnifier when the
    // canvas is pressed.
    QCOMPARE(view.left.cacheKey(), pooled.cacheKey());
    merge_whole_pages(ps, this);
    ps.note_shown({2, -1}, view.left, {});
    QVERIFY(ps.screen_pixmaps().first.isNull());
    ps.request_whole_pages();
    QTRY_COMPARE(ps.screen_pixmaps().first.width(), 102);
    // Shown again while it is on screen: the same copy.
    QCOMPARE(ps.plan_view(2, false).entry.left.cacheKey(), pooled.cacheKey());

    // A page reduced for another canvas size is not kept; one that comes whole is reduced here.
    QVERIFY(!ps.merge_preloaded(4, page_decoder::fit_image(page_image(4), {QSize(20, 20)}), ps.page_tag(4), 4));
    QVERIFY(!ps.pool().contains(4));
    QVERIFY(ps.merge_preloaded(4, page_image(4), ps.page_tag(4), 4));
    QCOMPARE(ps.pool().value(4).size(), page_decoder::fit_size(QSize(104, 60), fit));

    // Another size: the reduced stores go; the page on screen stays whole.
    QVERIFY(ps.set_canvas_fit({QSize(80, 60), canvas_geometry::FitMode::height}));
    QVERIFY(ps.pool().isEmpty());
    QVERIFY(ps.cache().isEmpty());
    QCOMPARE(ps.screen_pixmaps().first.width(), 102);

    // A book read side by side: the view makes both sides of a spread only as large as they are
    // shown (pages of unequal sizes each in its own part of the canvas's width, at the scale the
    // spread is shown at), laid out at their whole size, and asks for them whole when pressed.
    PreloadPageSource side_by_side = book.source();
    side_by_side.max_parallel_reads = [] { return 4; };
    PageShow reduced(side_by_side);
    reduced.refresh_cache_limit();
    reduced.set_spread_mode(true);
    reduced.set_canvas_fit(fit);
    const ComposedView spread = reduced.compose(reduced.plan_view(3, true));
    QCOMPARE(spread.left.size(), spread_fit(fit, {103, 60}, {102, 60}, false));
    QCOMPARE(spread.right.size(), spread_fit(fit, {103, 60}, {102, 60}, true));
    QCOMPARE(qRound(spread.left.deviceIndependentSize().width()), 103);
    QCOMPARE(reduced.pool().value(2).cacheKey(), spread.right.cacheKey());
    merge_whole_pages(reduced, this);
    reduced.note_shown({3, 2}, spread.left, spread.right);
    reduced.request_whole_pages();
    QTRY_COMPARE(reduced.screen_pixmaps().first.width(), 103);
    QTRY_COMPARE(reduced.screen_pixmaps().second.width(), 102);
    reduced.stop_preloading();
}

void TstPageShow::spread_pages_are_kept_for_their_half()
{
    FakePages book(6);
    PageShow ps(book.source());
    ps.refresh_cache_limit();
    const page_decoder::PageFit fit{QSize(100, 40), canvas_geometry::FitMode::whole};
    const page_decoder::PageFit half{QSize(50, 40), canvas_geometry::FitMode::whole};
    ps.set_canvas_fit(fit);
    ps.set_spread_mode(true);
    ps.set_page_shift(true);
    // Under page shift the first page is shown alone, on the whole canvas; the others in pairs.
    QCOMPARE(ps.fit_for(0), fit);
    QCOMPARE(ps.fit_for(1), half);
    const ComposedView alone = ps.compose(ps.plan_view(0, true));
    QCOMPARE(alone.right.size(), page_decoder::fit_size(QSize(100, 60), fit));
    // Pages of unequal sizes each take their own part of the canvas.
    const ComposedView pair = ps.compose(ps.plan_view(1, true));
    QCOMPARE(pair.left.size(), spread_fit(fit, {102, 60}, {101, 60}, false));
    QCOMPARE(pair.right.size(), spread_fit(fit, {102, 60}, {101, 60}, true));
    // Alone again, a page pooled for its half is no longer the copy to show: it is made anew.
    ps.set_spread_mode(false);
    const ViewPlan plan = ps.plan_view(1, false);
    QCOMPARE(int(plan.show), int(ViewPlan::Show::keep_old));
    QCOMPARE(ps.compose(plan).left.size(), page_decoder::fit_size(QSize(101, 60), fit));
}

void TstPageShow::page_made_for_a_size_gone_comes_again()
{
    FakePages book(6);
    PageShow ps(book.source());
    ps.refresh_cache_limit();
    const page_decoder::PageFit fit{QSize(50, 30), canvas_geometry::FitMode::whole};
    ps.set_canvas_fit(fit);
    bool redraw = false;
    connect(
        &ps.worker(), &PreloadWorker::data_ready, this,
        [&](int i, const QImage &image, quint64 tag) { redraw = ps.merge_preloaded(i, image, tag, 2) || redraw; },
        Qt::QueuedConnection);
    // The canvas changed while a job made the page the view waits for: what it made is dropped,
    // and the page comes again at the present size, so that the view does not wait for good.
    QVERIFY(!ps.merge_preloaded(2, page_decoder::fit_image(page_image(2), {QSize(20, 20)}), ps.page_tag(2), 2));
    QTRY_VERIFY(redraw);
    QCOMPARE(ps.pool().value(2).size(), page_decoder::fit_size(QSize(102, 60), fit));
    ps.stop_preloading();
}

void TstPageShow::pages_on_screen_come_whole_data()
{
    QTest::addColumn<bool>("side_by_side");
    QTest::addColumn<bool>("rereads_cheaply");
    QTest::newRow("book read side by side: when pressed") << true << true;
    QTest::newRow("book read one page at a time: when pressed") << false << true;
    QTest::newRow("pages drawn or decompressed again: when pressed") << true << false;
}

void TstPageShow::pages_on_screen_come_whole()
{
    QFETCH(bool, side_by_side);
    QFETCH(bool, rereads_cheaply);
    FakePages book(8);
    QSemaphore entered, release;
    book.gate(entered, release);
    PreloadPageSource source = book.source();
    source.max_parallel_reads = [side_by_side] { return side_by_side ? 4 : 1; };
    source.rereads_cheaply = [rereads_cheaply] { return rereads_cheaply; };
    PageShow ps(source);
    ps.refresh_cache_limit();
    ps.set_preload_page_count(2);
    const page_decoder::PageFit fit{QSize(50, 30), canvas_geometry::FitMode::whole};
    ps.set_canvas_fit(fit);
    QList<int> sharpened;
    QObject::connect(
        &ps.worker(), &PreloadWorker::full_page_ready, this,
        [&](int i, const QImage &image, quint64 tag) {
            if (ps.merge_full_page(i, image, tag))
                sharpened.append(i);
        },
        Qt::QueuedConnection);
    // Page 3 came from the worker reduced and is shown from the cache.
    QVERIFY(ps.merge_preloaded(3, page_decoder::fit_image(page_image(3), fit), ps.page_tag(3), 3));
    const ViewPlan plan = ps.plan_view(3, false);
    QCOMPARE(int(plan.show), int(ViewPlan::Show::cached));
    QVERIFY(plan.entry.left.width() < 103);
    ps.note_shown(plan.pages, plan.entry.left, plan.entry.right);
    // The gated jobs are let go however the checks below end, or the page show's end would
    // wait for them for ever.
    const auto let_go = qScopeGuard([&release] { release.release(100); });
    ps.preload_around(3, false);
    entered.acquire();  // a job holds the first page ahead
    // Not after the pass: a second read and decode of every page on screen would slow the pages
    // ahead, and hold memory for a magnifier that may never open.
    QVERIFY(!ps.worker().is_queued_full(3));
    ps.request_whole_pages();
    // Ahead of the rest: first in the queue, or already taken by a job that was free.
    const QList<int> queued = ps.worker().queued_indexes();
    QVERIFY(!queued.contains(3) || queued.first() == 3);
    QVERIFY(ps.worker().is_pending(3, ps.page_tag(3), true));
    release.release(100);
    QTRY_COMPARE(sharpened, QList<int>{3});
    QCOMPARE(ps.screen_pixmaps().first.width(), 103);
    // Held beside the copy on the canvas, never in its place.
    QVERIFY(ps.plan_view(3, false).entry.left.width() < 103);
    // A turn away lets the whole page go.
    ps.note_shown({4, -1}, ps.pool().value(4), {});
    QVERIFY(ps.screen_pixmaps().first.isNull());
    ps.stop_preloading();
}

void TstPageShow::drawn_pages_are_drawn_for_the_canvas()
{
    // Pages drawn on request, as PDF pages are: given a box, a page 400x240 is drawn to fit it and
    // names its whole size.
    FakePages book(6);
    QMutex boxes_lock;
    QList<QSize> boxes;
    PreloadPageSource source = book.source();
    source.max_parallel_reads = [] { return 2; };
    source.rereads_cheaply = [] { return false; };
    source.page_bytes = [&](int, QSize box) {
        {
            QMutexLocker l(&boxes_lock);
            boxes.append(box);
        }
        if (box.isEmpty())
            return book_fixtures::png(400, 240, Qt::darkBlue);
        QImage drawn(QSize(400, 240).scaled(box, Qt::KeepAspectRatio), QImage::Format_RGB32);
        drawn.fill(Qt::darkBlue);
        return PdfPageRenderer::encode_ppm(drawn, QSize(400, 240));
    };
    PageShow ps(source);
    ps.refresh_cache_limit();
    ps.set_spread_mode(true);
    ps.set_canvas_fit({QSize(100, 100), canvas_geometry::FitMode::whole});
    merge_whole_pages(ps, this);
    // Both sides are drawn for the half of the canvas each takes (the second on a thread of its
    // own) and laid out at their whole size.
    const ComposedView view = ps.compose(ps.plan_view(3, true));
    QCOMPARE(view.left.size(), QSize(50, 30));
    QCOMPARE(view.right.size(), QSize(50, 30));
    QCOMPARE(qRound(view.left.deviceIndependentSize().width()), 400);
    {
        QMutexLocker l(&boxes_lock);
        QCOMPARE(boxes, (QList<QSize>{QSize(50, 100), QSize(50, 100)}));
        boxes.clear();
    }
    // Whole only when the canvas is pressed: drawn again without a box.
    ps.note_shown({3, 2}, view.left, view.right);
    ps.request_whole_pages();
    QTRY_COMPARE(ps.screen_pixmaps().first.width(), 400);
    QTRY_COMPARE(ps.screen_pixmaps().second.width(), 400);
    ps.stop_preloading();
    QMutexLocker l(&boxes_lock);
    QCOMPARE(boxes, (QList<QSize>{QSize(), QSize()}));
}

void TstPageShow::pages_read_once_come_whole_from_the_same_bytes()
{
    // A book read one page at a time and dear to read again (a solid archive): the view shows the
    // spread reduced, and a job that only decodes makes the whole pages from the bytes the view
    // read, without a press and without reading them again.
    FakePages book(6);
    std::atomic<int> reads{0};
    PreloadPageSource source = book.source();
    source.max_parallel_reads = [] { return 1; };
    source.rereads_cheaply = [] { return false; };
    const auto read = source.page_bytes;
    source.page_bytes = [&reads, read](int i, QSize box) {
        ++reads;
        return read(i, box);
    };
    PageShow ps(source);
    if (!ps.worker().has_decoding_jobs())
        QSKIP("one job in all on this machine: the view decodes the pages whole itself");
    ps.refresh_cache_limit();
    ps.set_spread_mode(true);
    ps.set_canvas_fit({QSize(50, 30), canvas_geometry::FitMode::whole});
    merge_whole_pages(ps, this);
    const ComposedView view = ps.compose(ps.plan_view(3, true));
    QCOMPARE(view.left.size(), spread_fit({QSize(50, 30)}, {103, 60}, {102, 60}, false));
    QCOMPARE(qRound(view.left.deviceIndependentSize().width()), 103);
    ps.note_shown({3, 2}, view.left, view.right);
    QTRY_COMPARE(ps.screen_pixmaps().first.width(), 103);
    QTRY_COMPARE(ps.screen_pixmaps().second.width(), 102);
    QCOMPARE(reads.load(), 2);
    // Nothing is asked again on a press.
    ps.request_whole_pages();
    QVERIFY(ps.worker().queued_indexes().isEmpty());
    ps.stop_preloading();
}

// Bytes that are no picture (or a picture over the decoding budget) are read and decoded once in
// an opening: the page is blank from then on, whoever asks for it.
void TstPageShow::a_page_without_a_picture_is_read_once()
{
    FakePages book(6);
    book.pages[3] = QByteArray("no picture at all");
    std::atomic<int> reads{0};
    PreloadPageSource source = book.source();
    const auto read = source.page_bytes;
    source.page_bytes = [&reads, read](int i, QSize box) {
        if (i == 3)
            ++reads;
        return read(i, box);
    };
    PageShow ps(source);
    ps.refresh_cache_limit();
    ps.set_canvas_fit({QSize(50, 30), canvas_geometry::FitMode::whole});
    merge_preloaded_pages(ps, this, 3);
    ps.preload_around(3, false);
    QTRY_VERIFY(ps.failed_pages().contains(3));
    for (int round = 0; round < 4; ++round) {
        ps.cache().clear();
        const ComposedView view = ps.compose(ps.plan_view(3, true));
        QVERIFY(view.left.isNull());
        ps.preload_around(3, false);
        ps.preload_around(2, false);
    }
    QTest::qWait(50);
    QCOMPARE(reads.load(), 1);
    // Made by the view, not the worker: the same.
    ps.reset();
    reads = 0;
    for (int round = 0; round < 3; ++round)
        QVERIFY(ps.compose(ps.plan_view(3, true)).left.isNull());
    QCOMPARE(reads.load(), 1);
    ps.stop_preloading();
}

// The view waits for the pages it shows at once, but makes none of them itself: both pages of a
// spread are read, decoded and reduced on threads of their own, at the same time.
void TstPageShow::a_spread_is_made_at_once_off_the_main_thread()
{
    FakePages book(6);
    PreloadPageSource source = book.source();
    source.max_parallel_reads = [] { return 4; };
    QThread *const main = QThread::currentThread();
    std::atomic<int> on_main{0}, begun{0}, together{0}, decoded_on_main{0};
    const auto read = source.page_bytes;
    source.page_bytes = [&, read](int i, QSize box) {
        if (QThread::currentThread() == main)
            ++on_main;
        // Each read waits (a while at most) until the other one has begun.
        ++begun;
        QDeadlineTimer deadline(5000);
        while (begun.load() < 2 && !deadline.hasExpired())
            QThread::msleep(1);
        if (begun.load() >= 2)
            ++together;
        return read(i, box);
    };
    source.is_avif_page = [&](int) {
        if (QThread::currentThread() == main)
            ++decoded_on_main;
        return false;
    };
    PageShow ps(source);
    ps.refresh_cache_limit();
    ps.set_spread_mode(true);
    ps.set_canvas_fit({QSize(50, 30), canvas_geometry::FitMode::whole});
    const ComposedView view = ps.compose(ps.plan_view(3, true));
    QVERIFY(!view.left.isNull() && !view.right.isNull());
    QCOMPARE(on_main.load(), 0);
    QCOMPARE(decoded_on_main.load(), 0);
    QCOMPARE(together.load(), 2);
    ps.stop_preloading();
}

void TstPageShow::reopening_forgets_failures()
{
    FakePages book(6);
    PageShow ps(book.source());
    merge_preloaded_pages(ps, this, 3);
    // Page 3 gave nothing once (its worker hung, say): it stays blank from then on, and the view
    // waits for it no longer.
    QVERIFY(ps.note_failed(3, ps.page_tag(3), 3));
    QVERIFY(ps.composes_on_main_thread(3));
    // The same book opened again: the page is asked of the preload thread like any other.
    ps.reset();
    QVERIFY(ps.failed_pages().isEmpty());
    QVERIFY(!ps.composes_on_main_thread(3));
    ps.preload_around(3, false);
    QTRY_VERIFY(ps.pool().contains(3));
    ps.stop_preloading();
}

void TstPageShow::results_of_the_opening_before_are_dropped()
{
    // The same pages at the same places after the reopening: only the opening tells them apart.
    FakePages book(6);
    QSemaphore entered, release;
    book.gate(entered, release);
    PageShow ps(book.source());
    ps.refresh_cache_limit();
    merge_preloaded_pages(ps, this, 2);
    const auto let_go = qScopeGuard([&release] { release.release(100); });

    // Arriving after the reopening.
    const quint64 before = ps.page_tag(2);
    ps.reset();
    QVERIFY(ps.page_tag(2) != before);
    QVERIFY(!ps.merge_preloaded(2, page_image(2), before, 2));
    QVERIFY(!ps.note_failed(2, before, 2));
    QVERIFY(ps.pool().isEmpty() && ps.cache().isEmpty() && ps.failed_pages().isEmpty());

    // Read while the book is opened again.
    ps.preload_around(2, false);
    entered.acquire();  // the thread reads page 2
    const quint64 asked = ps.page_tag(2);
    ps.reset();
    release.release(100);
    QTRY_VERIFY(!ps.worker().is_pending(2, asked));
    QCoreApplication::sendPostedEvents();
    QVERIFY(!ps.pool().contains(2));
    QVERIFY(ps.cache().isEmpty());
    QVERIFY(ps.failed_pages().isEmpty());
    ps.stop_preloading();
}

void TstPageShow::spreads_of_a_zip_book_leave_no_archive_open()
{
    // A ZIP book is read side by side: a spread composed here reads each page on a thread of its
    // own. Each thread's open archive must go with it, however many spreads are composed.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.cbz"));
    book_fixtures::Entries entries;
    for (int i = 0; i < 12; ++i)
        entries.append({QStringLiteral("%1.png").arg(i, 2, 10, QLatin1Char('0')), page_png(i)});
    QVERIFY(book_fixtures::write_zip(path, entries));
    Book book;
    // No read-ahead: every page is read from the archive.
    QVERIFY(book.scan_now(path, 0, nullptr));
    QCOMPARE(book.page_count_copy(), 12);
    QVERIFY(book.max_parallel_reads() > 1);

    const auto open_descriptors = [] {
        return QDir(QStringLiteral("/proc/self/fd"))
            .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
            .size();
    };
    PageShow ps(book_page_source(book));
    ps.set_spread_mode(true);
    qsizetype after_first = -1;
    for (int round = 0; round < 120; ++round) {
        // Nothing pooled or cached: both sides are read for every spread.
        ps.reset();
        const int index = (2 * round + 1) % 12;
        const ComposedView view = ps.compose(ps.plan_view(index, true));
        QVERIFY(view.settled);
        QCOMPARE(view.left.width(), 100 + index);
        QCOMPARE(view.right.width(), 100 + index - 1);
        // No archive stays open from one spread to the next.
        if (round == 0)
            after_first = open_descriptors();
        QCOMPARE(open_descriptors(), after_first);
    }
    // Both sides were read off the main thread, and their pools went with their threads.
    QCOMPARE(book.archive_pools().pool_count(), 0);
}

QTEST_MAIN(TstPageShow)
#include "tst_page_show.moc"
