#include "app/manga_viewer.h"
#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "containers/text_pages.h"
#include "display/manga_canvas_view.h"
#include "settings/theme_style.h"
#include "support/page_pictures.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QGraphicsPixmapItem>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;
using page_pictures::pixels_near;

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
                                     + inverted_slider_rules(theme, w.reads_right_to_left()) + theme_menu_rules(theme));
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
                                     + inverted_slider_rules(0, w.reads_right_to_left()) + theme_menu_rules(0));
        const QString text = u"a line of text"_s;
        QCOMPARE(w.render_text_to_image(text, false), render_text_page(text, false, 0, points + 3));
    }

    // The context menus of the folder tree and the middle list, as drawn: the lists' background
    // and text colours, the selection's for the item under the pointer, an item that cannot be
    // chosen dimmed.
    void context_menus_take_the_theme_data()
    {
        QTest::addColumn<int>("theme");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("dimmed");
        QTest::newRow("dark") << 0 << QColor(u"#1E1E1E"_s) << QColor(u"#E0E0E0"_s) << QColor(u"#7F7F7F"_s);
        QTest::newRow("white") << 1 << QColor(u"#FFFFFF"_s) << QColor(u"#000000"_s) << QColor(u"#7F7F7F"_s);
        QTest::newRow("sepia") << 2 << QColor(u"#FDF5E6"_s) << QColor(u"#4A3B2A"_s) << QColor(u"#A39888"_s);
    }
    void context_menus_take_the_theme()
    {
        QFETCH(int, theme);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        QFETCH(QColor, dimmed);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(u"books"_s));
        QFile file(dir.filePath(u"books/one.cbz"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        MangaViewer w;
        w.parts().combo_theme->setCurrentIndex(theme);
        w.update_middle_file_list(dir.filePath(u"books"_s));
        QListWidget *list = w.parts().file_list_widget;
        const QList<QListWidgetItem *> rows = list->findItems(u"one.cbz"_s, Qt::MatchEndsWith);
        QCOMPARE(rows.size(), 1);
        const QString folder = dir.filePath(u"books"_s);
        w.expand_to_index(w.parts().dir_model->index(folder));
        const QPoint tree_point = w.parts().tree_view->visualRect(w.parts().dir_model->index(folder)).center();

        std::unique_ptr<QMenu> menus[] = {w.build_file_list_menu(list->visualItemRect(rows[0]).center()),
                                          w.build_tree_menu(tree_point)};
        for (const std::unique_ptr<QMenu> &menu : menus) {
            QVERIFY(menu);
            QCOMPARE(menu->actions().size(), 2);
            QAction *off = menu->addAction(u"Not available"_s);
            off->setEnabled(false);
            menu->setActiveAction(menu->actions().at(0));
            menu->adjustSize();
            const QImage image = menu->grab().toImage();
            const auto area = [&](QAction *action) {
                const QRect r = menu->actionGeometry(action);
                return QRect(r.x() * image.width() / menu->width(), r.y() * image.height() / menu->height(), r.width(),
                             r.height());
            };
            const QRect chosen = area(menu->actions().at(0));
            const QRect plain = area(menu->actions().at(1));
            const QRect disabled = area(off);
            // Away from the text: the background of its item.
            QCOMPARE(image.pixelColor(plain.right() - 2, plain.center().y()), background);
            QCOMPARE(image.pixelColor(chosen.right() - 2, chosen.center().y()),
                     QColor(QLatin1String(theme_palette(theme).s_bg)));
            QVERIFY(pixels_near(image, plain, text) > 10);
            QVERIFY(pixels_near(image, chosen, Qt::white) > 10);
            QVERIFY(pixels_near(image, disabled, dimmed) > 10);
            QCOMPARE(pixels_near(image, disabled, text), 0);
        }
    }

    // Text pages already drawn are drawn again in a new look: the page on screen at once, the
    // pages the display holds when they are reached again.
    void text_pages_follow_a_change_of_look()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(u"notes.txt"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const QByteArray line(500, 'x');
        file.write(line + '\n' + line + '\n' + line);
        file.close();
        MangaViewer w;
        w.parts().combo_theme->setCurrentIndex(0);
        w.load_target(dir.path());
        w.show_page(1, true);
        QCOMPARE(w.book().pages().size(), 3);
        const auto shown = [&w] {
            return w.parts().manga_display->left_item->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto drawn = [&w](int index, int theme, int points) {
            return render_text_page(w.book().pages().at(index).page_text, false, theme, points)
                .convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(shown(), drawn(1, 0, 13));
        w.show_page(2, true);
        w.show_page(1, true);  // page 3 and page 2 are held by the display now

        w.parts().combo_theme->setCurrentIndex(1);
        QCOMPARE(shown(), drawn(1, 1, 13));
        w.show_page(2, true);
        QCOMPARE(shown(), drawn(2, 1, 13));
        w.show_page(1, true);
        QCOMPARE(shown(), drawn(1, 1, 13));

        // A new text size saved in the settings.
        QSettings(u"Orvandel"_s, u"Plomwick"_s).setValue(u"font_size_sys"_s, 14);
        w.reread_settings();
        w.apply_theme_qss();
        QCOMPARE(shown(), drawn(1, 1, 17));
        w.show_page(2, true);
        QCOMPARE(shown(), drawn(2, 1, 17));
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
