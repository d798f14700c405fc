/*
 * Checks the stores behind the page display, without a window or a preload thread: the cache of
 * finished spreads, the pool of decoded pages, the queue of pages to decode and the plan that
 * decides what to ask for. Each slot builds its own store, so no state passes between them. A slot
 * whose name ends in _data fills a table, and Qt Test runs its partner once per row. The last slot
 * joins plan and queue: the plan's reach has to go to the queue before its targets do.
 */
#include "display/preload_policy.h"
#include "display/preload_queue.h"
#include "display/raw_pixmap_pool.h"
#include "display/spread_cache.h"

#include <QPixmap>
#include <QTest>

namespace {

// The defaults describe a right-to-left spread without page shift. A right index of -1 marks a
// single page, and the tests then pass spread as false too. The pictures stay unset, because the
// cache is judged here by indexes and modes alone.
SpreadEntry entry_for(int left, int right, bool spread = true, bool shift = false, bool rtl = true)
{
    SpreadEntry e;
    e.left_index = left;
    e.right_index = right;
    e.spread_mode = spread;
    e.page_shift = shift;
    e.right_to_left = rtl;
    return e;
}

PreloadRequest req(int index)
{
    PreloadRequest r;
    r.index = index;
    r.node.type = page_kind::local_file;
    return r;
}

QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out.append(i);
    return out;
}

}  // namespace

class TstDisplayStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cache_bound_new_key();
    void cache_bound_existing_key_data();
    void cache_bound_existing_key();
    void cache_usable_needs_matching_modes_data();
    void cache_usable_needs_matching_modes();
    void cache_and_pool_drop_from_expanded_position();
    void pool_never_holds_null_and_trims();
    void queue_purge_data();
    void queue_purge();
    void queue_remove_and_take();
    void plan_targets_data();
    void plan_targets();
    void plan_keeps_whole_pass_range();
    void long_reach_keeps_far_requests();
};

void TstDisplayStores::cache_bound_new_key()
{
    SpreadCache cache;
    QCOMPARE(cache.limit(), 5);
    cache.set_limit(15);
    // Keys 0, 2 ... 28 fill the cache to its limit of 15, so the push of 100 has to evict the
    // oldest key, 0.
    for (int k = 0; k < 15; ++k)
        cache.push(k * 2, entry_for(k * 2, k * 2 + 1));
    QCOMPARE(cache.size(), 15);
    cache.push(100, entry_for(100, 101));
    QCOMPARE(cache.size(), 15);
    QVERIFY(!cache.contains(0));
    QCOMPARE(cache.keys().last(), 100);
}

void TstDisplayStores::cache_bound_existing_key_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("size_after");
    QTest::addColumn<QList<int>>("order_after");
    // At the bound the oldest entry goes first, also when the key is already present.
    QTest::newRow("middle key keeps its place") << 4 << 4 << QList<int>{1, 2, 3, 4};
    QTest::newRow("oldest key becomes newest") << 0 << 5 << QList<int>{1, 2, 3, 4, 0};
}

void TstDisplayStores::cache_bound_existing_key()
{
    QFETCH(int, key);
    QFETCH(int, size_after);
    QFETCH(QList<int>, order_after);
    SpreadCache cache;  // limit 5 until configured
    for (int k = 0; k < 5; ++k)
        cache.push(k, entry_for(k, -1, false));
    // The cache is full with 0 ... 4. Pushing 4 evicts 0 first and then overwrites 4 where it
    // stands, which leaves four entries. Pushing 0 evicts that same 0, so it comes back as a new
    // key at the end and the size is 5 again.
    cache.push(key, entry_for(key, -1, false));
    QCOMPARE(cache.size(), size_after);
    QCOMPARE(cache.keys(), order_after);
}

void TstDisplayStores::cache_usable_needs_matching_modes_data()
{
    QTest::addColumn<bool>("spread");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<bool>("usable");
    QTest::newRow("same modes") << true << false << true << true;
    QTest::newRow("spread switched off") << false << false << true << false;
    QTest::newRow("shift switched on") << true << true << true << false;
    QTest::newRow("direction switched") << true << false << false << false;
}

void TstDisplayStores::cache_usable_needs_matching_modes()
{
    QFETCH(bool, spread);
    QFETCH(bool, shift);
    QFETCH(bool, rtl);
    QFETCH(bool, usable);
    SpreadCache cache;
    cache.push(4, entry_for(5, 4, true, false, true));
    // A mismatch in one mode is enough for a null result, yet contains still finds the key: the
    // entry is refused, not removed.
    QCOMPARE(cache.usable(4, spread, shift, rtl) != nullptr, usable);
    QVERIFY(cache.contains(4));
    // A single page made with the shift off and right-to-left serves with either on or off.
    cache.push(7, entry_for(7, -1, false, false, true));
    QCOMPARE(cache.usable(7, spread, shift, rtl) != nullptr, !spread);
}

void TstDisplayStores::cache_and_pool_drop_from_expanded_position()
{
    SpreadCache cache;
    cache.set_limit(15);
    cache.push(2, entry_for(3, 2));
    cache.push(4, entry_for(5, 4));  // holds page 5: moved by an expansion at 5
    cache.push(6, entry_for(7, 6));
    cache.push(3, entry_for(3, -1, false));
    // Key 4 is below 5 but its left page is 5, so comparing keys alone would keep a spread with a
    // moved page. Keys 2 and 3 hold nothing from 5 on and stay, in the order they were pushed.
    cache.drop_from_index(5);
    QCOMPARE(cache.keys(), (QList<int>{2, 3}));

    RawPixmapPool pool;
    QPixmap pix(4, 4);
    pix.fill(Qt::red);
    for (int i = 0; i < 8; ++i)
        pool.insert(i, pix);
    pool.drop_from_index(5);
    QList<int> left = pool.indexes();
    // Sorted first, so that the check does not depend on the order in which the pool lists its
    // pages.
    std::sort(left.begin(), left.end());
    QCOMPARE(left, range(0, 4));
}

void TstDisplayStores::pool_never_holds_null_and_trims()
{
    RawPixmapPool pool;
    pool.insert(1, QPixmap());
    QVERIFY(pool.isEmpty());
    QPixmap pix(2, 2);
    pix.fill(Qt::blue);
    for (int i = 0; i < 40; ++i)
        pool.insert(i, pix);
    // Both bounds are inclusive: of pages 0 ... 39, the twenty from 6 to 25 remain.
    pool.trim(6, 25);
    QList<int> kept = pool.indexes();
    std::sort(kept.begin(), kept.end());
    QCOMPARE(kept, range(6, 25));
}

void TstDisplayStores::queue_purge_data()
{
    QTest::addColumn<QList<int>>("queued");
    QTest::addColumn<int>("previous_current");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("index");
    QTest::addColumn<QList<int>>("after");

    // With page 4 current and a reach of 2 behind and 12 ahead, the window is 2 ... 16, so 20
    // goes.
    QTest::newRow("outside window dropped") << QList<int>{3, 5, 20} << 4 << 4 << 7 << QList<int>{3, 5, 7};
    QTest::newRow("same index moves last") << QList<int>{5, 6} << 4 << 4 << 5 << QList<int>{6, 5};
    // Going from 20 back to 18 swaps the two reaches: 12 behind and 2 ahead give 6 ... 20. Page 6
    // just stays, while 5, 21 and 22 go.
    QTest::newRow("reading backwards widens behind") << QList<int>{6, 5, 22, 21} << 20 << 18 << 19 << QList<int>{6, 19};
    QTest::newRow("same page again: normal window")
        << QList<int>{3, 4, 16, 17} << 4 << 4 << 5 << QList<int>{3, 4, 16, 5};
    QTest::newRow("new request itself is never tested") << QList<int>{5} << 4 << 4 << 30 << QList<int>{5, 30};
}

void TstDisplayStores::queue_purge()
{
    QFETCH(QList<int>, queued);
    QFETCH(int, previous_current);
    QFETCH(int, current);
    QFETCH(int, index);
    QFETCH(QList<int>, after);
    PreloadQueue queue;
    // Build the queue at the previous page with a window wide enough to keep it whole.
    queue.set_reach(100, 100);
    // These requests also leave previous_current behind as the last request index, from which the
    // next request tells the reading direction.
    for (int i : queued)
        queue.request(req(i), previous_current);
    queue.set_reach(2, 12);
    queue.request(req(index), current);
    QCOMPARE(queue.indexes(), after);
    // What is remembered is the page being read, not the page asked for.
    QCOMPARE(queue.last_request_index(), current);
}

void TstDisplayStores::queue_remove_and_take()
{
    PreloadQueue queue;
    for (int i : {4, 5, 6, 30})
        queue.request(req(i), 4);
    // 30 was appended last; the request for 8 drops it (outside 2 ... 16).
    queue.request(req(8), 4);
    QCOMPARE(queue.indexes(), (QList<int>{4, 5, 6, 8}));
    queue.remove(5);
    QVERIFY(!queue.is_queued(5));
    // Requests are taken from the front, the oldest first. An empty queue gives an empty optional,
    // so the result must be tested before it is used.
    QCOMPARE(queue.take()->index, 4);
    QCOMPARE(queue.indexes(), (QList<int>{6, 8}));
    queue.clear();
    QVERIFY(!queue.take().has_value());
}

void TstDisplayStores::plan_targets_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("spread");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("ahead");
    QTest::addColumn<QList<int>>("targets");

    QTest::newRow("single at 10") << 100 << false << false << 10 << 10
                                  << QList<int>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 9, 8};
    QList<int> spread;
    // Eleven spreads, the current one and ten ahead, cover pages 10 ... 31. The two spreads behind
    // follow, nearest first, but with the lower page first inside each.
    for (int k = 0; k <= 10; ++k)
        spread << 10 + 2 * k << 10 + 2 * k + 1;
    spread << 8 << 9 << 6 << 7;
    QTest::newRow("spread rtl at 10") << 100 << true << false << 10 << 10 << spread;
    // Two pages behind 1 would be 0 and -1; what lies outside the book is left out, here and at
    // the end.
    QTest::newRow("near the start") << 100 << false << false << 1 << 2 << QList<int>{1, 2, 3, 0};
    QTest::newRow("near the end") << 12 << false << false << 10 << 5 << QList<int>{10, 11, 9, 8};
    // With the shift on, page 0 stands alone and the next spread is 1 and 2.
    QTest::newRow("shift at 0") << 100 << true << true << 0 << 1 << QList<int>{0, 1, 2};
}

void TstDisplayStores::plan_targets()
{
    QFETCH(int, count);
    QFETCH(bool, spread);
    QFETCH(bool, shift);
    QFETCH(int, index);
    QFETCH(int, ahead);
    QFETCH(QList<int>, targets);
    QCOMPARE(plan_preload(SpreadLayout(count, spread, shift, true), index, ahead).targets, targets);
}

void TstDisplayStores::plan_keeps_whole_pass_range()
{
    const PreloadPlan single = plan_preload(SpreadLayout(100, false, false, true), 20, 10);
    // Four pages behind and fifteen ahead of page 20 are kept, more than the ten the pass asks
    // for.
    QCOMPARE(single.keep_low, 16);
    QCOMPARE(single.keep_high, 35);
    // In spread mode the pass reaches 21 pages ahead; the pool must keep what it asks for, or
    // every turn would throw away and decode again the farthest pages.
    const PreloadPlan spread = plan_preload(SpreadLayout(100, true, false, true), 20, 10);
    // The tenth spread ahead of 20 is 40 and 41, hence a reach of 21. The two spreads behind start
    // at 16, hence 4.
    QCOMPARE(spread.keep_high, 41);
    QCOMPARE(spread.reach_ahead, 21);
    QCOMPARE(spread.reach_behind, 4);
}

void TstDisplayStores::long_reach_keeps_far_requests()
{
    // A pass that reads 15 spreads ahead must not see its far requests purged by the worker.
    const SpreadLayout layout(200, true, false, true);
    const PreloadPlan plan = plan_preload(layout, 10, 15);
    PreloadQueue queue;
    queue.set_reach(plan.reach_behind, plan.reach_ahead);
    for (int p : plan.targets)
        queue.request(req(p), 10);
    // The farthest spread is 40 and 41, a reach of 31 from page 10, so the queue keeps each target
    // in the plan's order.
    QCOMPARE(queue.indexes(), plan.targets);

    PreloadQueue narrow;  // the default window: 2 behind, 12 ahead
    for (int p : plan.targets)
        narrow.request(req(p), 10);
    // The default window around page 10 is 8 ... 22. Page 30 gets in as the new request, and the
    // request after it purges it.
    QVERIFY(!narrow.is_queued(30));
}

QTEST_MAIN(TstDisplayStores)
#include "tst_display_stores.moc"
