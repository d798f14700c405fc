#include "display/canvas_geometry.h"

#include <QtTest>

using namespace canvas_geometry;

// Makes PageTurn known to Qt's meta types for use as a data column. The macro has to stand outside
// any namespace, hence the qualified name; FitMode travels as an int instead.
Q_DECLARE_METATYPE(canvas_geometry::PageTurn)

class TestCanvasGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lay_out_pages_data()
    {
        QTest::addColumn<QSize>("left");
        QTest::addColumn<QSize>("right");
        QTest::addColumn<bool>("spread");
        QTest::addColumn<bool>("has_page");
        QTest::addColumn<bool>("show_right");
        QTest::addColumn<QPointF>("right_pos");
        QTest::addColumn<QRectF>("scene");

        QTest::newRow("single page") << QSize(800, 1200) << QSize() << false << true << false << QPointF()
                                     << QRectF(0, 0, 800, 1200);
        QTest::newRow("single ignores right")
            << QSize(800, 1200) << QSize(300, 300) << false << true << false << QPointF() << QRectF(0, 0, 800, 1200);
        // In single-page mode only the left page counts, so a right page alone leaves the canvas
        // without a page.
        QTest::newRow("single without left")
            << QSize() << QSize(300, 300) << false << false << false << QPointF() << QRectF(0, 0, 0, 0);
        // show_right follows the spread mode and not the pages: it is true here although has_page
        // is false.
        QTest::newRow("nothing at all") << QSize() << QSize() << true << false << true << QPointF(0, 0)
                                        << QRectF(0, 0, 0, 0);
        // The right page starts where the left one ends, at x = 1000. The scene is 1000 + 800 =
        // 1800 wide and as high as the taller page, 1500; neither page is scaled to match the
        // other.
        QTest::newRow("spread of unequal pages") << QSize(1000, 1500) << QSize(800, 1200) << true << true << true
                                                 << QPointF(1000, 0) << QRectF(0, 0, 1800, 1500);
        QTest::newRow("spread, taller right page") << QSize(600, 900) << QSize(700, 1000) << true << true << true
                                                   << QPointF(600, 0) << QRectF(0, 0, 1300, 1000);
        // A default QSize is -1 x -1, yet a missing page must count as zero wide: the right page
        // moves to x = 0 and the scene is 800 wide, not 799.
        QTest::newRow("spread, left side missing")
            << QSize() << QSize(800, 1200) << true << true << true << QPointF(0, 0) << QRectF(0, 0, 800, 1200);
        QTest::newRow("spread, right side missing")
            << QSize(800, 1200) << QSize() << true << true << true << QPointF(800, 0) << QRectF(0, 0, 800, 1200);
    }

    void lay_out_pages()
    {
        QFETCH(QSize, left);
        QFETCH(QSize, right);
        QFETCH(bool, spread);
        const PageLayout layout = canvas_geometry::lay_out_pages(left, right, spread);
        QTEST(layout.has_page, "has_page");
        QTEST(layout.show_right, "show_right");
        QTEST(layout.scene_rect, "scene");
        // The position has a meaning only when the right item is shown; in the other rows the
        // column merely fills its place.
        if (layout.show_right)
            QTEST(layout.right_pos, "right_pos");
    }

    void fit_mode_for_index_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mode");
        QTest::newRow("screen") << 0 << int(FitMode::whole);
        QTest::newRow("width") << 1 << int(FitMode::width);
        QTest::newRow("height") << 2 << int(FitMode::height);
        // A combo box without a current entry reports -1, which is treated like an unknown index:
        // the whole page is fitted.
        QTest::newRow("empty box") << -1 << int(FitMode::whole);
        QTest::newRow("unknown") << 7 << int(FitMode::whole);
    }

    void fit_mode_for_index()
    {
        QFETCH(int, index);
        QTEST(int(canvas_geometry::fit_mode_for_index(index)), "mode");
    }

    void fit_transform_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSizeF>("canvas");
        QTest::addColumn<QRectF>("scene");
        QTest::addColumn<bool>("has_transform");
        QTest::addColumn<qreal>("factor");

        QTest::newRow("width of a tall page")
            << int(FitMode::width) << QSizeF(1000, 800) << QRectF(0, 0, 500, 4000) << true << 2.0;
        QTest::newRow("height of a wide spread")
            << int(FitMode::height) << QSizeF(1000, 800) << QRectF(0, 0, 3200, 1600) << true << 0.5;
        // The whole page fills the side that binds, with no margin.
        QTest::newRow("whole page, height binds")
            << int(FitMode::whole) << QSizeF(1000, 800) << QRectF(0, 0, 500, 1600) << true << 0.5;
        QTest::newRow("whole spread, width binds")
            << int(FitMode::whole) << QSizeF(1000, 800) << QRectF(0, 0, 4000, 1600) << true << 0.25;
        QTest::newRow("empty scene") << int(FitMode::width) << QSizeF(1000, 800) << QRectF() << false << 0.0;
        QTest::newRow("flat scene") << int(FitMode::height) << QSizeF(1000, 800) << QRectF(0, 0, 500, 0) << false
                                    << 0.0;
        QTest::newRow("canvas not laid out yet")
            << int(FitMode::width) << QSizeF(0, 0) << QRectF(0, 0, 500, 400) << false << 0.0;
    }

    void fit_transform()
    {
        QFETCH(int, mode);
        QFETCH(QSizeF, canvas);
        QFETCH(QRectF, scene);
        QFETCH(bool, has_transform);
        QFETCH(qreal, factor);
        const auto t = canvas_geometry::fit_transform(FitMode(mode), canvas, scene);
        QCOMPARE(t.has_value(), has_transform);
        if (t)
            QCOMPARE(*t, QTransform::fromScale(factor, factor));
    }

    void page_box_data()
    {
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("beside_another");
        QTest::addColumn<QSize>("box");
        QTest::newRow("alone") << QSize(1400, 860) << int(FitMode::whole) << false << QSize(1400, 860);
        QTest::newRow("spread page") << QSize(1400, 860) << int(FitMode::whole) << true << QSize(700, 860);
        QTest::newRow("spread page, odd width") << QSize(1401, 860) << int(FitMode::whole) << true << QSize(700, 860);
        QTest::newRow("spread page, width fit") << QSize(1400, 860) << int(FitMode::width) << true << QSize(700, 860);
        QTest::newRow("spread page, height fit")
            << QSize(1400, 860) << int(FitMode::height) << true << QSize(1400, 860);
        QTest::newRow("no canvas yet") << QSize() << int(FitMode::whole) << true << QSize();
    }

    void page_box()
    {
        QFETCH(QSize, canvas);
        QFETCH(int, mode);
        QFETCH(bool, beside_another);
        QTEST(canvas_geometry::page_box(canvas, FitMode(mode), beside_another), "box");
    }

    void zoom_factor_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qreal>("factor");
        QTest::newRow("2x") << 0 << 2.0;
        QTest::newRow("3x") << 1 << 3.0;
        QTest::newRow("4x") << 2 << 4.0;
        // Indexes outside 0 to 2 fall back to the first factor, 2.
        QTest::newRow("empty box") << -1 << 2.0;
        QTest::newRow("past the list") << 3 << 2.0;
    }

    void zoom_factor()
    {
        QFETCH(int, index);
        QTEST(zoom_factor_for_index(index), "factor");
    }

    void magnify_puts_anchor_under_press()
    {
        const QPoint press(300, 200);
        const QPointF anchor(512.5, 1024.25);
        // The transform scales by 4 and then shifts so that the anchor lands on the press point:
        // dx = 300 - 4 * 512.5 = -1750 and dy = 200 - 4 * 1024.25 = -3897.
        const QTransform t = magnify_transform(press, anchor, 4.0);
        QCOMPARE(t.map(anchor), QPointF(press));
        QCOMPARE(t.m11(), 4.0);
        QCOMPARE(t.m22(), 4.0);
        // One page pixel further right lands four viewport pixels further right.
        QCOMPARE(t.map(anchor + QPointF(1, 1)), QPointF(press) + QPointF(4, 4));
    }

    void pan_follows_pointer()
    {
        const QTransform start = magnify_transform(QPoint(100, 100), QPointF(50, 50), 3.0);
        // The offset is in viewport pixels and must not be multiplied by the scale of 3: the point
        // at (100, 100) moves to (70, 112). Taken in scene units it would land at (10, 136).
        const QTransform panned = pan_transform(start, QPoint(-30, 12));
        QCOMPARE(panned.map(QPointF(50, 50)), QPointF(70, 112));
        QCOMPARE(panned.m11(), 3.0);
    }

    void pan_with_degenerate_scale_keeps_transform()
    {
        // With a horizontal scale of 0 a viewport offset cannot be converted into scene units, so
        // the transform must come back unchanged.
        const QTransform flat = QTransform::fromScale(0.0, 2.0);
        QCOMPARE(pan_transform(flat, QPoint(10, 10)), flat);
    }

    void pinch_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<qreal>("value");
        QTest::addColumn<qreal>("after");
        // The scale is multiplied by 1 + value: 1.0 * 1.1 = 1.1.
        QTest::newRow("spread out") << 1.0 << 0.1 << 1.1;
        QTest::newRow("pinch in") << 2.0 << -0.05 << 1.9;
        // One step cannot do less than halve the scale. 1 + value would be 0 here and -2 in the
        // next row, which would flatten or mirror the page.
        QTest::newRow("to nothing") << 1.0 << -1.0 << 0.5;
        QTest::newRow("past nothing") << 1.0 << -3.0 << 0.5;
        // Upwards a step is held to doubling, so 1 + 50 acts as 2.
        QTest::newRow("one huge step") << 1.0 << 50.0 << 2.0;
        QTest::newRow("at the largest") << 100.0 << 0.5 << 100.0;
        // 80 * 1.5 = 120 is cut to the upper limit of 100; the lower limit is 0.01.
        QTest::newRow("near the largest") << 80.0 << 0.5 << 100.0;
        QTest::newRow("at the smallest") << 0.01 << -0.5 << 0.01;
        // A scale already past the limit is not pulled back to it. Pinching in gives 250 * 0.8 =
        // 200, still above 100, while spreading further leaves 250 as it is.
        QTest::newRow("beyond the largest, back") << 250.0 << -0.2 << 200.0;
        QTest::newRow("beyond the largest, on") << 250.0 << 0.2 << 250.0;
        // NaN and infinity leave the scale alone, as they would otherwise spoil the matrix for
        // good.
        QTest::newRow("not a number") << 1.0 << qQNaN() << 1.0;
        QTest::newRow("infinite") << 1.0 << qInf() << 1.0;
    }
    void pinch()
    {
        QFETCH(qreal, scale);
        QFETCH(qreal, value);
        QFETCH(qreal, after);
        QTransform current;
        // Translating before scaling keeps dx at 30 for every scale; in the other order it would
        // be multiplied by the scale.
        current.translate(30, -12);
        current.scale(scale, scale);
        const QTransform t = canvas_geometry::pinch_transform(current, value);
        QVERIFY2(qFuzzyCompare(t.m11(), after), qPrintable(QString::number(t.m11())));
        QVERIFY(qFuzzyCompare(t.m22(), after));
        QCOMPARE(t.dx(), current.dx());  // scaled about the same origin
    }

    void click_turn_data()
    {
        QTest::addColumn<qreal>("x");
        QTest::addColumn<bool>("right_to_left");
        QTest::addColumn<PageTurn>("turn");
        // Viewport 801 pixels wide: the centre is at 400.5.
        QTest::newRow("rtl left half") << 10.0 << true << PageTurn::next;
        // The half pixel matters: an integer centre of 400 would put 400.4 on the right and turn
        // the wrong way.
        QTest::newRow("rtl just left of centre") << 400.4 << true << PageTurn::next;
        // The exact centre means prev in both reading directions: next needs x below the centre in
        // right-to-left books and above it in left-to-right ones.
        QTest::newRow("rtl centre") << 400.5 << true << PageTurn::prev;
        QTest::newRow("rtl right half") << 700.0 << true << PageTurn::prev;
        QTest::newRow("ltr left half") << 10.0 << false << PageTurn::prev;
        QTest::newRow("ltr centre") << 400.5 << false << PageTurn::prev;
        QTest::newRow("ltr just right of centre") << 400.6 << false << PageTurn::next;
        QTest::newRow("ltr right half") << 790.0 << false << PageTurn::next;
    }

    void click_turn()
    {
        QFETCH(qreal, x);
        QFETCH(bool, right_to_left);
        QTEST(canvas_geometry::click_turn(x, 801, right_to_left), "turn");
    }

    void selection_rect_data()
    {
        QTest::addColumn<QPoint>("a");
        QTest::addColumn<QPoint>("b");
        QTest::addColumn<QRect>("rect");
        // Both corner pixels belong to the rectangle, so 5 to 10 is 6 wide and 5 to 12 is 8 high.
        // The direction of the drag makes no difference, and a click gives 1 x 1.
        QTest::newRow("down and right") << QPoint(5, 5) << QPoint(10, 12) << QRect(5, 5, 6, 8);
        QTest::newRow("up and left") << QPoint(10, 12) << QPoint(5, 5) << QRect(5, 5, 6, 8);
        QTest::newRow("up and right") << QPoint(5, 12) << QPoint(10, 5) << QRect(5, 5, 6, 8);
        QTest::newRow("click") << QPoint(7, 7) << QPoint(7, 7) << QRect(7, 7, 1, 1);
        QTest::newRow("before any capture") << QPoint() << QPoint() << QRect(0, 0, 1, 1);
    }

    void selection_rect()
    {
        QFETCH(QPoint, a);
        QFETCH(QPoint, b);
        QTEST(canvas_geometry::selection_rect(a, b), "rect");
    }

    void capture_rect_data()
    {
        QTest::addColumn<QPoint>("a");
        QTest::addColumn<QPoint>("b");
        QTest::addColumn<QRect>("rect");
        // A null rectangle is the answer when there is nothing worth capturing.
        const QRect none;
        QTest::newRow("inside") << QPoint(10, 20) << QPoint(109, 69) << QRect(10, 20, 100, 50);
        QTest::newRow("dragged backwards") << QPoint(109, 69) << QPoint(10, 20) << QRect(10, 20, 100, 50);
        // The smallest capture that is accepted; one pixel less in either direction gives none.
        QTest::newRow("exactly 5 x 5") << QPoint(0, 0) << QPoint(4, 4) << QRect(0, 0, 5, 5);
        QTest::newRow("4 wide") << QPoint(0, 0) << QPoint(3, 40) << none;
        QTest::newRow("4 high") << QPoint(0, 0) << QPoint(40, 3) << none;
        QTest::newRow("click") << QPoint(50, 50) << QPoint(50, 50) << none;
        // The viewport used here is 200 x 200, so its last pixel is 199 and 150 to 199 leaves 50.
        QTest::newRow("past the bottom right") << QPoint(150, 150) << QPoint(900, 900) << QRect(150, 150, 50, 50);
        QTest::newRow("past the top left") << QPoint(-40, -40) << QPoint(20, 30) << QRect(0, 0, 21, 31);
        // Cutting to the viewport comes before the size check: the drag is 204 pixels wide, but
        // only 197 to 199 lie inside, and 3 is too narrow.
        QTest::newRow("mostly outside") << QPoint(197, 10) << QPoint(400, 60) << none;
        QTest::newRow("wholly outside") << QPoint(300, 300) << QPoint(400, 400) << none;
    }

    void capture_rect()
    {
        QFETCH(QPoint, a);
        QFETCH(QPoint, b);
        QTEST(canvas_geometry::capture_rect(a, b, QSize(200, 200)), "rect");
    }
};

QTEST_GUILESS_MAIN(TestCanvasGeometry)
#include "tst_canvas_geometry.moc"
