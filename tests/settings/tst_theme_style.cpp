#include "settings/theme_style.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestThemeStyle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void theme_slider_fill_follows_direction()
    {
        const QString rtl = theme_style_sheet(0, {}, true);
        const QString ltr = theme_style_sheet(0, {}, false);
        QVERIFY(rtl.contains(u"QSlider::add-page"_s));
        QVERIFY(!rtl.contains(u"QSlider::sub-page"_s));
        QVERIFY(ltr.contains(u"QSlider::sub-page"_s));
        QVERIFY(theme_style_sheet(1, {}, true) != rtl);
        QVERIFY(theme_style_sheet(2, {}, true) != theme_style_sheet(1, {}, true));
        QCOMPARE(theme_style_sheet(7, {}, true), rtl);
        QVERIFY(theme_style_sheet(0, {14, 12, 9}, true).contains(u"font-size: 14pt"_s));
    }
};

QTEST_GUILESS_MAIN(TestThemeStyle)
#include "tst_theme_style.moc"
