/*
 * Mouse events are sent straight to a ClickWarpSlider, and the value and the signal counts are
 * checked after each step. A left press off the handle jumps to the clicked value, a press on the
 * handle starts an ordinary drag, and other buttons cause no jump. Where a handle's place matters,
 * the style is asked for it, since its size differs between platforms. Receivers must expect
 * sliderReleased twice for one click or drag.
 */
#include "input/click_warp_slider.h"

#include <QMouseEvent>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest>

namespace {

// Sends a press, move or release at `x` (fractions included) straight to the slider, so that
// x = 0 and sliders of width 0 get exactly the event asked for.
void send_mouse(QWidget *slider, QEvent::Type type, double x, Qt::MouseButton button = Qt::LeftButton)
{
    const QPointF pos(x, slider->height() / 2.0);
    // A mouse event carries the buttons still down after it, so a release reports none while a
    // press or move reports the held one.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::MouseButtons() : Qt::MouseButtons(button);
    // A move is caused by no button, hence NoButton here. The held button is in the next argument.
    QMouseEvent event(type, pos, slider->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    // Delivery is synchronous, so the caller can check the slider on the next line and the event
    // may live on the stack.
    QCoreApplication::sendEvent(slider, &event);
}

// The slider's handle as the style draws it.
class HandleProbe : public ClickWarpSlider {
public:
    using ClickWarpSlider::ClickWarpSlider;
    // initStyleOption() is protected in QSlider, which is why a subclass asks the style.
    QRect handle_rect()
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    }
};

// A slider laid out `width` pixels wide in a window that is never shown.
struct LaidOutSlider {
    // Declared before the slider so that it is destroyed after it. The other way round, the host
    // would delete its child, which is a member and not on the heap.
    QWidget host;
    HandleProbe slider{Qt::Horizontal, &host};
    LaidOutSlider(int width, int minimum, int maximum, int value)
    {
        slider.setGeometry(0, 0, width, 20);
        // The range comes before the value, because setValue() clamps to the range in force.
        slider.setRange(minimum, maximum);
        slider.setValue(value);
    }
};

}  // namespace

class TestClickWarpSlider : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The range 1 to 11 spans ten steps over 400 pixels, so x = 200 gives 1 + 5 = 6. Positions
    // outside the slider give the nearer end.
    void value_at_data()
    {
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("value");
        QTest::newRow("left end") << false << 0 << 1;
        QTest::newRow("middle") << false << 200 << 6;
        QTest::newRow("right end") << false << 400 << 11;
        QTest::newRow("beyond the right") << false << 900 << 11;
        QTest::newRow("beyond the left") << false << -30 << 1;
        QTest::newRow("inverted left end") << true << 0 << 11;
        // Inverted, the value falls from 11: 300 / 400 of ten steps is 7.5, and 11 - 7.5 = 3.5
        // comes out as 4.
        QTest::newRow("inverted three quarters") << true << 300 << 4;
    }
    void value_at()
    {
        QFETCH(bool, inverted);
        QFETCH(int, x);
        QFETCH(int, value);
        ClickWarpSlider slider(Qt::Horizontal, nullptr);
        slider.setRange(1, 11);
        slider.resize(400, 20);
        slider.setInvertedAppearance(inverted);
        QCOMPARE(slider.value_at(x), value);
    }

    // A left click off the handle: the value at the press, reported released at the press and
    // again at the release.
    void click_off_the_handle_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("inverted");
        QTest::addColumn<int>("start");  // puts the handle away from the click
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("value");
        // 99 * 250 / 500 = 49.5 is cut to 49, and 1 + 49 = 50.
        QTest::newRow("half way, truncated") << 1 << 100 << 500 << false << 100 << 250.0 << 50;
        QTest::newRow("left edge") << 1 << 100 << 500 << false << 100 << 0.0 << 1;
        // 99 * 499 / 500 = 98.8 is cut to 98, giving 99. The maximum would need x = 500, one pixel
        // past the slider.
        QTest::newRow("last pixel: not the maximum") << 1 << 100 << 500 << false << 1 << 499.0 << 99;
        // 99 * 5.3 / 500 = 1.05 gives 2, while a position cut to 5 would give 0.99 and so 1.
        QTest::newRow("fractions of a pixel count") << 1 << 100 << 500 << false << 100 << 5.3 << 2;
        QTest::newRow("inverted, left edge") << 1 << 100 << 500 << true << 1 << 0.0 << 100;
        // The cut is made before subtracting from the maximum: 100 - 98 = 2, not 1.
        QTest::newRow("inverted, last pixel") << 1 << 100 << 500 << true << 100 << 499.0 << 2;
        QTest::newRow("video of 60000 ms, a quarter") << 1 << 60000 << 600 << false << 60000 << 150.0 << 15000;
        QTest::newRow("no book: 0 again, no change") << 0 << 0 << 500 << false << 0 << 250.0 << 0;
    }
    void click_off_the_handle()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, width);
        QFETCH(bool, inverted);
        QFETCH(int, start);
        QFETCH(double, x);
        QFETCH(int, value);
        LaidOutSlider laid_out(width, minimum, maximum, start);
        HandleProbe &slider = laid_out.slider;
        slider.setInvertedAppearance(inverted);
        // A precondition of the row: a press on the handle would start a drag and test something
        // else. The inverted look is set first because it moves the handle.
        QVERIFY(!slider.handle_rect().contains(QPointF(x, 10).toPoint()));
        QSignalSpy changed(&slider, &QSlider::valueChanged);
        QSignalSpy released(&slider, &QSlider::sliderReleased);

        send_mouse(&slider, QEvent::MouseButtonPress, x);
        QCOMPARE(slider.value(), value);
        // Setting the value it already has emits no valueChanged, but the release is still
        // reported.
        QCOMPARE(changed.count(), value == start ? 0 : 1);
        QCOMPARE(released.count(), 1);
        send_mouse(&slider, QEvent::MouseMove, width - 1 - x);  // no drag follows the jump
        QCOMPARE(slider.value(), value);
        send_mouse(&slider, QEvent::MouseButtonRelease, width - 1 - x);
        QCOMPARE(released.count(), 2);
        QCOMPARE(slider.value(), value);
    }

    // The handle keeps the drag of a plain slider, yet its end is reported twice, just like a
    // click.
    void drag_of_the_handle_ends_released_twice()
    {
        LaidOutSlider laid_out(500, 1, 100, 1);
        HandleProbe &slider = laid_out.slider;
        QSignalSpy pressed(&slider, &QSlider::sliderPressed);
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        const double grab = slider.handle_rect().center().x();
        send_mouse(&slider, QEvent::MouseButtonPress, grab);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(slider.value(), 1);  // grabbing the handle jumps nowhere
        send_mouse(&slider, QEvent::MouseMove, grab + 250);
        // A loose bound, because the travel left to the handle depends on its width in the current
        // style.
        QVERIFY(slider.value() > 40);
        QCOMPARE(released.count(), 0);
        send_mouse(&slider, QEvent::MouseButtonRelease, grab + 250);
        QCOMPARE(released.count(), 2);
        QVERIFY(!slider.isSliderDown());
    }

    void other_buttons_are_a_plain_slider_s()
    {
        ClickWarpSlider slider(Qt::Horizontal, nullptr);
        slider.setRange(1, 11);
        slider.resize(400, 20);
        // A jump to x = 20 would give 1, so starting at 9 makes one visible. What else a plain
        // slider does with this button is left open.
        slider.setValue(9);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        // No jump to the clicked point, and no release reported by the override.
        QTest::mouseClick(&slider, Qt::RightButton, {}, QPoint(20, 10));
        QVERIFY(slider.value() != 1);
        QCOMPARE(released.count(), 0);
    }

    void slider_of_width_zero_ignores_presses()
    {
        // A position has no share of a width of 0. Starting at 50 shows a jump to either end.
        LaidOutSlider laid_out(0, 1, 100, 50);
        HandleProbe &slider = laid_out.slider;
        QSignalSpy changed(&slider, &QSlider::valueChanged);
        QSignalSpy pressed(&slider, &QSlider::sliderPressed);
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        send_mouse(&slider, QEvent::MouseButtonPress, 0.0);
        send_mouse(&slider, QEvent::MouseButtonPress, 0.0, Qt::RightButton);
        QCOMPARE(slider.value(), 50);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(pressed.count(), 0);
        QCOMPARE(released.count(), 0);
        QVERIFY(!slider.isSliderDown());
    }
};

QTEST_MAIN(TestClickWarpSlider)
#include "tst_click_warp_slider.moc"
