/*
 * These tables pin down the page arithmetic of a two-page view without any window: which pages
 * stand left and right, which key a spread has, where a turn leads and where a held key comes to
 * rest. A function ending in _data fills rows, and Qt Test runs the function of the same name once
 * per row, fetching the columns by name. Rows share nothing, since the test body builds a fresh
 * SpreadLayout from the row's values or from fixed ones. An index is a page number from 0, and -1
 * marks a side with no page.
 */
#include "display/spread_layout.h"

#include <QTest>

#include <optional>

// Test columns travel through the meta-type system, and turning_data has a column of this type.
Q_DECLARE_METATYPE(std::optional<int>)

class TstSpreadLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visible_pages_data();
    void visible_pages();
    void display_key_data();
    void display_key();
    void turning_data();
    void turning();
    void held_step_data();
    void held_step();
};

// Unshifted spreads begin at even indexes (4 with 5). With the shift, page 0 stands alone and
// pairs begin at odd ones (3 with 4). Right to left puts the lower index on the right.
void TstSpreadLayout::visible_pages_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("spread");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("rtl");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    QTest::newRow("empty book") << 0 << true << false << true << 0 << -1 << -1;
    // A single page comes back unchecked, 9 of 7 pages included, so the range is the caller's
    // concern. A spread does test it: the last row asks for 9 too and gets two empty sides.
    QTest::newRow("single, no range test") << 7 << false << false << true << 9 << 9 << -1;
    QTest::newRow("single ltr") << 7 << false << true << false << 4 << 4 << -1;
    QTest::newRow("spread rtl 4") << 7 << true << false << true << 4 << 5 << 4;
    QTest::newRow("spread ltr 4") << 7 << true << false << false << 4 << 4 << 5;
    QTest::newRow("spread rtl 5 same pair") << 7 << true << false << true << 5 << 5 << 4;
    // Page 6 would pair with 7, which does not exist. Page 6 keeps the right side, where the first
    // page of a right-to-left pair goes, and the left stays empty.
    QTest::newRow("spread rtl odd last") << 7 << true << false << true << 6 << -1 << 6;
    QTest::newRow("spread ltr odd last") << 7 << true << false << false << 6 << 6 << -1;
    QTest::newRow("shift rtl 4") << 7 << true << true << true << 4 << 4 << 3;
    QTest::newRow("shift ltr 4") << 7 << true << true << false << 4 << 3 << 4;
    QTest::newRow("shift rtl 0 alone") << 7 << true << true << true << 0 << -1 << 0;
    QTest::newRow("shift ltr 0 alone") << 7 << true << true << false << 0 << 0 << -1;
    // The shifted pair is (-1, 0). Page 0 is its second half and lands on the left, whereas asking
    // for index 0 itself puts it on the right, as two rows above.
    QTest::newRow("shift rtl -1 opposite side") << 7 << true << true << true << -1 << 0 << -1;
    QTest::newRow("shift -2 nothing") << 7 << true << true << true << -2 << -1 << -1;
    QTest::newRow("no shift -1 nothing") << 7 << true << false << true << -1 << -1 << -1;
    QTest::newRow("no shift -2 nothing") << 7 << true << false << false << -2 << -1 << -1;
    QTest::newRow("shift rtl 6 last pair") << 7 << true << true << true << 6 << 6 << 5;
    QTest::newRow("beyond the end") << 7 << true << false << true << 9 << -1 << -1;
}

void TstSpreadLayout::visible_pages()
{
    QFETCH(int, count);
    QFETCH(bool, spread);
    QFETCH(bool, shift);
    QFETCH(bool, rtl);
    QFETCH(int, index);
    QFETCH(int, left);
    QFETCH(int, right);
    const VisiblePages got = SpreadLayout(count, spread, shift, rtl).visible(index);
    QCOMPARE(got.left, left);
    QCOMPARE(got.right, right);
}

// The key is the first index of the spread, so both its pages give the same one: 4 and 5 give 4,
// and shifted 1 and 2 give 1.
void TstSpreadLayout::display_key_data()
{
    QTest::addColumn<bool>("spread");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("key");

    QTest::newRow("single") << false << true << 5 << 5;
    QTest::newRow("spread 4") << true << false << 4 << 4;
    QTest::newRow("spread 5") << true << false << 5 << 4;
    QTest::newRow("shift 0") << true << true << 0 << 0;
    QTest::newRow("shift 1") << true << true << 1 << 1;
    QTest::newRow("shift 2") << true << true << 2 << 1;
    QTest::newRow("shift 3") << true << true << 3 << 3;
    // Rounding goes down, not towards zero: -1 belongs to the pair (-2, -1). Rounding towards zero
    // would give it the key of page 0.
    QTest::newRow("spread negative") << true << false << -1 << -2;
}

void TstSpreadLayout::display_key()
{
    QFETCH(bool, spread);
    QFETCH(bool, shift);
    QFETCH(int, index);
    QFETCH(int, key);
    // The page count and the reading direction are fixed here because the table does not vary
    // them.
    QCOMPARE(SpreadLayout(10, spread, shift, true).display_key(index), key);
}

// A spread turn moves by two from the index it is given, without first going to the start of the
// pair: 5 leads to 7 or 3. An empty `to` means the turn leads nowhere.
void TstSpreadLayout::turning_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("spread");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("forward");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<int>("from");
    QTest::addColumn<std::optional<int>>("to");

    // A typed empty value, so that the row stream receives the column's own type and not
    // std::nullopt_t.
    const std::optional<int> none;
    QTest::newRow("single forward") << 10 << false << false << true << true << 3 << std::optional(4);
    QTest::newRow("single last wraps") << 10 << false << false << true << true << 9 << std::optional(0);
    QTest::newRow("single last stays") << 10 << false << false << true << false << 9 << none;
    QTest::newRow("single first wraps back") << 10 << false << false << false << true << 0 << std::optional(9);
    QTest::newRow("single first stays") << 10 << false << false << false << false << 0 << none;
    QTest::newRow("one page loops to itself") << 1 << false << false << true << true << 0 << std::optional(0);
    QTest::newRow("one page back loops") << 1 << false << false << false << true << 0 << std::optional(0);
    QTest::newRow("one page no loop") << 1 << false << false << true << false << 0 << none;
    // With no pages there is nothing to wrap to, so looping must not produce page 0.
    QTest::newRow("empty book") << 0 << false << false << true << true << -1 << none;
    // From the first page of the last spread the next index is in the same spread: the turn
    // goes on to the wrap (or stays) instead of showing the same spread again.
    QTest::newRow("last spread wraps") << 10 << true << false << true << true << 8 << std::optional(0);
    QTest::newRow("last spread stays") << 10 << true << false << true << false << 8 << none;
    QTest::newRow("last page of last spread") << 10 << true << false << true << true << 9 << std::optional(0);
    // 1 - 2 falls before the book, so the turn wraps. It lands on the last index, 9, not on 8
    // where that spread begins.
    QTest::newRow("second page of first spread back") << 10 << true << false << false << true << 1 << std::optional(9);
    QTest::newRow("second page of first spread stays") << 10 << true << false << false << false << 1 << none;
    QTest::newRow("odd index forward") << 10 << true << false << true << true << 5 << std::optional(7);
    QTest::newRow("odd index back") << 10 << true << false << false << true << 5 << std::optional(3);
    // 0 + 2 = 2, the second page of the pair (1, 2), so the lone first page needs no step of its
    // own.
    QTest::newRow("shift from lone first page") << 10 << true << true << true << true << 0 << std::optional(2);
    QTest::newRow("shift back to lone first") << 10 << true << true << false << true << 2 << std::optional(0);
    QTest::newRow("odd count last spread forward") << 9 << true << false << true << true << 6 << std::optional(8);
    // Shifted, ten pages end with (7, 8) and a lone 9. 7 + 2 reaches it exactly, and the next row
    // wraps from there.
    QTest::newRow("shift on to the lone last page") << 10 << true << true << true << true << 7 << std::optional(9);
    QTest::newRow("shift even count last alone") << 10 << true << true << true << true << 9 << std::optional(0);
}

void TstSpreadLayout::turning()
{
    QFETCH(int, count);
    QFETCH(bool, spread);
    QFETCH(bool, shift);
    QFETCH(bool, forward);
    QFETCH(bool, loop);
    QFETCH(int, from);
    QFETCH(std::optional<int>, to);
    const SpreadLayout layout(count, spread, shift, true);
    // Comparing the optionals themselves keeps "no turn" apart from "turn to page 0".
    QCOMPARE(forward ? layout.next_index(from, loop) : layout.prev_index(from, loop), to);
}

// A held key stops at the ends of the book where a single turn may wrap. `stops` tells the caller
// to end the repeat.
void TstSpreadLayout::held_step_data()
{
    QTest::addColumn<bool>("spread");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("to");
    QTest::addColumn<bool>("stops");

    QTest::newRow("spread forward") << true << 6 << 1 << 8 << false;
    // 8 + 2 = 10 lies past the last of ten pages, so the step is cut to 9 and the repeat ends.
    QTest::newRow("spread forward to the end stops") << true << 8 << 1 << 9 << true;
    QTest::newRow("spread back from 1 stops at 0") << true << 1 << -1 << 0 << true;
    QTest::newRow("single back") << false << 5 << -1 << 4 << false;
    QTest::newRow("single last never wraps") << false << 9 << 1 << 9 << true;
    // Direction 0 means no key is held: the index stays, and this does not count as reaching an
    // end.
    QTest::newRow("no direction stays") << false << 5 << 0 << 5 << false;
}

void TstSpreadLayout::held_step()
{
    QFETCH(bool, spread);
    QFETCH(int, from);
    QFETCH(int, direction);
    QFETCH(int, to);
    QFETCH(bool, stops);
    const HeldStep step = SpreadLayout(10, spread, false, true).held_step(from, direction);
    QCOMPARE(step.index, to);
    QCOMPARE(step.stop_repeat, stops);
}

// The layout is plain arithmetic, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstSpreadLayout)
#include "tst_spread_layout.moc"
