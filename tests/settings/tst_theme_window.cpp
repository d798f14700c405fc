#include "app/manga_viewer.h"
#include "containers/text_pages.h"
#include "display/manga_canvas_view.h"
#include "settings/theme_style.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

int pixels_near(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 30)
                ++count;
        }
    return count;
}

}  // namespace

// The theme applied to the window: its sheet, the canvas behind the pages, the check mark and
// the file-mode frame as they are drawn.
class TestThemeWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QSettings(u"Orvandel"_s, u"Plomwick"_s).clear();
        // A sheet the toolkit cannot read would be dropped with only this warning.
        QTest::failOnWarning(QRegularExpression(u"parse.*stylesheet"_s, QRegularExpression::CaseInsensitiveOption));
    }

    void choosing_a_theme_restyles_the_window_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("canvas");
        QTest::newRow("dark") << 0 << QColor(Qt::black);
        QTest::newRow("white") << 1 << QColor(u"#F0F0F0"_s);
        QTest::newRow("sepia") << 2 << QColor(u"#EFE4D0"_s);
    }
    void choosing_a_theme_restyles_the_window()
    {
        QFETCH(int, theme);
        QFETCH(QColor, canvas);
        QSettings(u"Orvandel"_s, u"Plomwick"_s).setValue(u"font_size_tree"_s, 16);
        MangaViewer w;
        // Start from another theme, so that the choice is a change.
        w.parts().combo_theme->setCurrentIndex((theme + 1) % 3);
        w.parts().combo_theme->setCurrentIndex(theme);
        QCOMPARE(w.styleSheet(), theme_style_sheet(theme, {10, 10, 16}, w.reads_right_to_left())
                                     + inverted_slider_rules(theme, w.reads_right_to_left()));
        QCOMPARE(w.parts().manga_display->backgroundBrush().color(), canvas);
        QCOMPARE(w.parts().manga_display->backgroundBrush().style(), Qt::SolidPattern);
    }

    // The window's text size sets the sheet and, 3 points larger, the text pages; a size that
    // is no whole number reads as the default in both.
    void system_font_size_reaches_sheet_and_text_pages_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("points");
        QTest::newRow("absent") << QVariant() << 10;
        QTest::newRow("14") << QVariant(14) << 14;
        QTest::newRow("unreadable") << QVariant(u"abc"_s) << 10;
    }
    void system_font_size_reaches_sheet_and_text_pages()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, points);
        if (stored.isValid())
            QSettings(u"Orvandel"_s, u"Plomwick"_s).setValue(u"font_size_sys"_s, stored);
        MangaViewer w;
        QCOMPARE(w.styleSheet(), theme_style_sheet(0, {points, 10, 10}, w.reads_right_to_left())
                                     + inverted_slider_rules(0, w.reads_right_to_left()));
        const QString text = u"a line of text"_s;
        QCOMPARE(w.render_text_to_image(text, false), render_text_page(text, false, 0, points + 3));
    }

    // A checked box shows the white tick on the selection colour in every theme.
    void checked_box_shows_the_tick_data()
    {
        QTest::addColumn<int>("theme");
        QTest::newRow("dark") << 0;
        QTest::newRow("white") << 1;
        QTest::newRow("sepia") << 2;
    }
    void checked_box_shows_the_tick()
    {
        QFETCH(int, theme);
        QCheckBox box(u"x"_s);
        box.setStyleSheet(theme_style_sheet(theme, {}, true));
        box.resize(80, 30);
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        QVERIFY(indicator.width() >= 10);
        const QColor white(Qt::white);
        box.setChecked(true);
        const QImage checked = box.grab().toImage();
        QVERIFY(pixels_near(checked, indicator, white) > 10);
        QVERIFY(pixels_near(checked, indicator, QColor(QLatin1String(theme_palette(theme).s_bg))) > 10);
    }

    // The frame rings the sidebar, the middle list and the page area, on all four sides.
    void file_mode_frames_the_three_panes()
    {
        MangaViewer w;
        w.resize(1200, 800);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QColor frame(u"#FF5A36"_s);
        w.toggle_file_mode();
        QCoreApplication::processEvents();
        for (QWidget *pane : {w.parts().sidebar_widget, w.parts().middle_container, w.parts().right_canvas_container}) {
            const QImage image = pane->grab().toImage();
            const int h = image.height(), wd = image.width();
            QVERIFY2(wd > 20 && h > 20, pane->metaObject()->className());
            for (const QRect &edge : {QRect(0, h / 2, 2, 1), QRect(wd - 2, h / 2, 2, 1), QRect(wd / 2, 0, 1, 2),
                                      QRect(wd / 2, h - 2, 1, 2)})
                QCOMPARE(pixels_near(image, edge, frame), 2);
        }
        w.toggle_file_mode();
        QCoreApplication::processEvents();
        for (QWidget *pane : {w.parts().sidebar_widget, w.parts().middle_container, w.parts().right_canvas_container}) {
            const QImage image = pane->grab().toImage();
            QCOMPARE(pixels_near(image, QRect(0, image.height() / 2, 2, 1), frame), 0);
            QCOMPARE(pane->contentsMargins(), QMargins());
        }
    }
};

QTEST_MAIN(TestThemeWindow)
#include "tst_theme_window.moc"
