// Window chrome: capture shortcuts, arrow keys, focus, sidebar, theater mode, reading direction
// and refresh.
#include "app/manga_viewer.h"

#include "app/pane_sizes.h"
#include "core/file_kinds.h"
#include "core/shortcut_rules.h"
#include "core/translations.h"
#include "display/manga_canvas_view.h"
#include "input/click_warp_slider.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeySequence>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVideoWidget>

#include <algorithm>
#include <cstdio>

// Keeps the window's panes, buttons and keys in step with a few shared members. The flag
// is_right_to_left decides which way the arrow keys turn, how the splitter's panes are ordered and
// which sizes they get, while current_lang picks the button texts. Showing or hiding panes takes
// effect at once, but work that depends on the new layout waits for short single-shot timers.
// Refreshing lists the open folder and loads the open book again, then gives the focus back to the
// page that is showing.
void MangaViewer::bind_shortcuts(const QString &full_seq_str, const QString &crop_seq_str)
{
    const QString full = bindable_full_capture_text(full_seq_str);
    const QString crop = bindable_crop_capture_text(crop_seq_str);
    // setShortcut replaces the key an action had, so calling this again rebinds instead of adding.
    // An empty sequence leaves the action without a key.
    if (action_full_capture)
        action_full_capture->setShortcut(QKeySequence(full));
    if (action_crop_capture)
        action_crop_capture->setShortcut(QKeySequence(crop));
}

void MangaViewer::handle_global_left_key()
{
    // While the canvas has sniper_mode 1 the arrow keys turn no page; with another value, or
    // without a canvas, they do.
    if (manga_display && manga_display->sniper_mode == 1)
        return;
    // Read right to left, the following page lies to the left, so the left key goes forward.
    if (is_right_to_left)
        next_page();
    else
        prev_page();
}

// Mirror of the left key. The two must change together, or both keys would turn the same way.
void MangaViewer::handle_global_right_key()
{
    if (manga_display && manga_display->sniper_mode == 1)
        return;
    if (is_right_to_left)
        prev_page();
    else
        next_page();
}

void MangaViewer::force_restore_focus()
{
    // The window is activated before a widget is given the focus, since a widget receives keys
    // only while its window is active.
    activateWindow();
    raise();
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        ensure_video_player();  // the video page shows the video widget
        if (video_widget)
            video_widget->setFocus(Qt::ActiveWindowFocusReason);
        // Returns even without a video widget, so the canvas behind the video page does not take
        // the focus.
        return;
    }
    if (manga_display)
        manga_display->setFocus(Qt::ActiveWindowFocusReason);
}

void MangaViewer::toggle_sidebar()
{
    if (!sidebar_widget || !middle_container)
        return;
    // The two panes are switched as a pair: if just one of them is visible, this call hides both
    // and the next one shows both.
    if (sidebar_widget->isVisible() || middle_container->isVisible()) {
        sidebar_widget->hide();
        middle_container->hide();
        btn_toggle_sidebar->setText(QStringLiteral("▶"));
    } else {
        sidebar_widget->show();
        middle_container->show();
        btn_toggle_sidebar->setText(QStringLiteral("◀"));
        if (main_splitter) {
            // The sizes are worked out now and copied into the timer. They are applied 50 ms
            // later, once the panes just shown have had time to be laid out, and only if the
            // splitter still exists.
            const QList<int> sizes = standard_pane_sizes(width(), is_right_to_left);
            QPointer<QSplitter> splitter = main_splitter;
            QTimer::singleShot(50, this, [splitter, sizes] {
                if (splitter)
                    splitter->setSizes(sizes);
            });
        }
        if (left_sidebar_splitter) {
            QPointer<QSplitter> splitter = left_sidebar_splitter;
            QTimer::singleShot(50, this, [splitter] {
                // QSplitter treats these as weights when they do not add up to its length: a
                // length of 1300 gives about 300 and 1000.
                if (splitter)
                    splitter->setSizes({150, 500});
            });
        }
    }
    QTimer::singleShot(50, this, [this] { update_view(); });
}

void MangaViewer::toggle_theater_mode()
{
    if (!isFullScreen()) {
        // The same four widgets are shown again in exit_theater_mode. A widget added to one list
        // belongs in the other too, or it would stay hidden after leaving.
        for (QWidget *w : {toolbar_container, sidebar_widget, middle_container, slider_container})
            if (w)
                w->hide();
        showFullScreen();
        // In full screen the button names the way back to a window.
        if (btn_fullscreen)
            btn_fullscreen->setText(text_language(current_lang) == Language::japanese ? QStringLiteral("🔲 元に戻す")
                                                                                      : QStringLiteral("🔲 Window"));
    } else {
        exit_theater_mode();
    }
    QTimer::singleShot(50, this, [this] { update_view(); });
}

void MangaViewer::exit_theater_mode()
{
    showNormal();
    // All four come back, even a sidebar that was hidden before full screen, so the sidebar button
    // below is set to its open state.
    for (QWidget *w : {toolbar_container, sidebar_widget, middle_container, slider_container})
        if (w)
            w->show();
    if (main_splitter) {
        // The width is read when the timer fires: by then the window has left full screen.
        QTimer::singleShot(50, this, [this] {
            if (main_splitter)
                main_splitter->setSizes(standard_pane_sizes(width(), is_right_to_left));
        });
    }
    if (btn_toggle_sidebar)
        btn_toggle_sidebar->setText(QStringLiteral("◀"));
    if (btn_fullscreen)
        btn_fullscreen->setText(::tr(current_lang, QStringLiteral("btn_fullscreen")));
    // 100 ms comes after the 50 ms timer above, so the view is updated with the final pane sizes.
    QTimer::singleShot(100, this, [this] { update_view(); });
}

void MangaViewer::toggle_reading_direction()
{
    // The flag flips first because apply_reading_direction only reads it. That method can
    // therefore also be called alone to bring the widgets in line with the flag.
    is_right_to_left = !is_right_to_left;
    apply_reading_direction();
    apply_theme_qss();
    update_view();
}

void MangaViewer::apply_reading_direction()
{
    if (btn_direction)
        btn_direction->setText(::tr(current_lang, is_right_to_left ? QStringLiteral("btn_direction_r")
                                                                   : QStringLiteral("btn_direction_l")));
    if (page_slider)
        page_slider->setInvertedAppearance(is_right_to_left);
    if (manga_display)
        manga_display->set_right_to_left(is_right_to_left);
    if (!main_splitter)
        return;
    // Read before the panes move, while the sizes still belong to the old order.
    const QList<int> sizes = main_splitter->sizes();
    const QList<QWidget *> order = is_right_to_left
                                       ? QList<QWidget *>{sidebar_widget, middle_container, right_canvas_container}
                                       : QList<QWidget *>{right_canvas_container, middle_container, sidebar_widget};
    // insertWidget moves a pane the splitter already holds. From canvas, middle, sidebar, step 0
    // gives sidebar, canvas, middle and step 1 gives sidebar, middle, canvas; step 2 changes
    // nothing.
    for (int i = 0; i < order.size(); ++i)
        main_splitter->insertWidget(i, order[i]);
    if (sizes.size() < 3)
        return;
    int total = 0;
    for (int s : sizes)
        total += s;
    // With a total of zero there are no widths to carry over.
    if (total <= 0)
        return;
    const int first = sizes.first();
    const int last = sizes.last();
    // The larger outer width follows the canvas area to its end of the splitter.
    if ((is_right_to_left && first > last) || (!is_right_to_left && last > first)) {
        // Turning right to left with sizes 1000, 200, 150 gives 150, 200, 1000. Sizes already the
        // right way round fail the test above, so a repeated call does not swap them back.
        QList<int> reversed(sizes.rbegin(), sizes.rend());
        main_splitter->setSizes(reversed);
    }
}

void MangaViewer::refresh_current_view()
{
    // The timer at the end uses this copy, so the label returns in the language the refresh
    // started with.
    const QString lang = current_lang;
    const bool japanese = text_language(lang) == Language::japanese;
    const QString running = japanese ? QStringLiteral("🔄 更新中...") : QStringLiteral("🔄 Refreshing...");
    const QString done = japanese ? QStringLiteral("🔄 更新完了！") : QStringLiteral("🔄 Refreshed!");
    if (btn_refresh) {
        btn_refresh->setText(running);
        // Stays disabled until the 800 ms timer below, so clicks in the meantime start no second
        // refresh.
        btn_refresh->setEnabled(false);
    }

    _mount_roots_listed = list_mount_roots(_mount_roots);
    // Re-rooting the model makes it forget what it cached and list mounted volumes afresh.
    if (dir_model) {
        // Two calls are needed because setRootPath does nothing when the path is already the root.
        dir_model->setRootPath(QStringLiteral("/"));
        dir_model->setRootPath(QString());
    }

    if (!current_middle_folder.isEmpty() && QFileInfo::exists(current_middle_folder))
        update_middle_file_list(current_middle_folder);

    if (!_book.target_path().isEmpty() && QFileInfo::exists(_book.target_path())) {
        // Kept aside because loading the book again may change current_index.
        const int current_idx_backup = current_index;
        // A single page file was opened with its folder: reopen it the same way, so that it
        // does not go down the archive road and leave the book empty.
        load_target(_book.target_path(), is_single_page_file(_book.target_path()));
        // The book may have shrunk on disk. Index 9 is restored if 10 pages are left, but with 9
        // pages the index set by the load stands.
        if (!_book.pages().isEmpty() && current_idx_backup >= 0 && current_idx_backup < _book.pages().size()) {
            current_index = current_idx_backup;
            update_view();
        }
    }

    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
    if (btn_refresh) {
        btn_refresh->setText(done);
        QPointer<QPushButton> button = btn_refresh;
        QTimer::singleShot(800, this, [button, lang] {
            if (button) {
                button->setText(::tr(lang, QStringLiteral("btn_refresh")));
                button->setEnabled(true);
            }
        });
    }
}
