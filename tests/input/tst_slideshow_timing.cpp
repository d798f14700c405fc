/*
 * Table-driven checks of the slideshow and key-repeat arithmetic. Qt Test calls each _data slot
 * first, then runs the slot of the same name once per row, where QFETCH reads the columns back by
 * name and type. The slots share no state, so a new case is one more row with its values in column
 * order.
 */
#include "input/slideshow_timing.h"

#include <QtTest>

#include <limits>

class TestSlideshowTiming : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void intervals_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("ms");
        QTest::newRow("first") << 0 << 100;
        QTest::newRow("0.3 s") << 1 << 300;
        QTest::newRow("0.5 s") << 2 << 500;
        QTest::newRow("1 s") << 3 << 1000;
        QTest::newRow("45 s") << 11 << 45000;
        QTest::newRow("last") << 16 << 600000;
        // The table ends at position 16. An index off either end, 17 or -1, gives 3000 ms instead
        // of being clamped to the nearest entry.
        QTest::newRow("past the table") << 17 << 3000;
        QTest::newRow("no position") << -1 << 3000;
    }
    void intervals()
    {
        QFETCH(int, position);
        QFETCH(int, ms);
        QCOMPARE(slideshow_interval_ms(position), ms);
    }

    void next_page_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("spread");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<int>("next");
        QTest::newRow("one step") << 0 << 5 << false << false << false << 1;
        QTest::newRow("two in spread mode") << 1 << 5 << true << false << false << 3;
        QTest::newRow("last page, looping") << 4 << 5 << false << false << true << 0;
        QTest::newRow("last page, single run") << 4 << 5 << false << false << false << -1;
        // Without shift the pairs are 0-1, 2-3 and so on. From 3 of 5 a step of two gives 5, past
        // the end, but page 4 has not been shown yet, so it comes next instead of ending the run.
        QTest::newRow("lone last page after a spread") << 3 << 5 << true << false << false << 4;
        QTest::newRow("lone last page, 11 pages") << 9 << 11 << true << false << false << 10;
        // Shift moves the pairs to 1-2 up to 7-8, which leaves page 9 of 10 alone at the end.
        QTest::newRow("lone last page with shift") << 8 << 10 << true << true << false << 9;
        QTest::newRow("page alone before the pairs") << 0 << 10 << true << true << false << 2;
        QTest::newRow("last spread, single run") << 8 << 10 << true << false << false << -1;
        QTest::newRow("last spread, looping") << 9 << 10 << true << false << true << 0;
        QTest::newRow("one page, looping") << 0 << 1 << false << false << true << 0;
        QTest::newRow("no pages") << -1 << 0 << false << false << true << -1;
        QTest::newRow("nothing shown yet") << -1 << 3 << false << false << false << 0;
    }
    void next_page()
    {
        QFETCH(int, current);
        QFETCH(int, count);
        QFETCH(bool, spread);
        QFETCH(bool, shift);
        QFETCH(bool, loop);
        QFETCH(int, next);
        QCOMPARE(slideshow_next_index(current, count, spread, shift, loop), next);
    }

    void key_repeat_intervals_data()
    {
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("ms");
        QTest::newRow("negative") << -5 << 1000;
        QTest::newRow("zero") << 0 << 1000;
        // The expected values from here on are 3333 divided by the percentage, rounded down: 3333
        // / 80 = 41.66 gives 41. From 3334 on that would be 0, so 1 ms is the least.
        QTest::newRow("1") << 1 << 3333;
        QTest::newRow("10") << 10 << 333;
        QTest::newRow("50") << 50 << 66;
        QTest::newRow("default 80") << 80 << 41;
        QTest::newRow("100") << 100 << 33;
        QTest::newRow("200") << 200 << 16;
        QTest::newRow("1000") << 1000 << 3;
        QTest::newRow("3334") << 3334 << 1;
        QTest::newRow("largest") << std::numeric_limits<int>::max() << 1;
    }
    void key_repeat_intervals()
    {
        QFETCH(int, percent);
        QFETCH(int, ms);
        QCOMPARE(key_repeat_interval_ms(percent), ms);
    }
};

QTEST_GUILESS_MAIN(TestSlideshowTiming)
#include "tst_slideshow_timing.moc"
