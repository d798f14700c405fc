#include "input/click_warp_slider.h"

#include <QSignalSpy>
#include <QtTest>

class TestClickWarpSlider : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

    void click_off_the_handle_jumps_and_reports_release()
    {
        ClickWarpSlider slider(Qt::Horizontal, nullptr);
        slider.setRange(1, 11);
        slider.resize(400, 20);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        QSignalSpy released(&slider, &QSlider::sliderReleased);
        QTest::mouseClick(&slider, Qt::LeftButton, {}, QPoint(300, 10));
        QCOMPARE(slider.value(), 9);
        QCOMPARE(released.count(), 1);
        // Another button behaves as on a plain slider: no jump to the clicked point.
        QTest::mouseClick(&slider, Qt::RightButton, {}, QPoint(20, 10));
        QVERIFY(slider.value() != 1);
    }

    void empty_range_stays_put()
    {
        ClickWarpSlider slider(Qt::Horizontal, nullptr);
        slider.setRange(0, 0);
        slider.resize(400, 20);
        QCOMPARE(slider.value_at(250), 0);
    }
};

QTEST_MAIN(TestClickWarpSlider)
#include "tst_click_warp_slider.moc"
