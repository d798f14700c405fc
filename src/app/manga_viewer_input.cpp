// Keyboard, wheel and drops at window level, the page slider, the slideshow, and the last state
// restored at start and saved at close.
#include "app/manga_viewer.h"

#include "app/pane_sizes.h"
#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/shortcut_rules.h"
#include "core/translations.h"
#include "core/video_time.h"
#include "display/canvas_geometry.h"
#include "display/manga_canvas_view.h"
#include "input/slideshow_timing.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QVideoWidget>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <utility>

void MangaViewer::load_last_state()
{
    setAcceptDrops(true);
    _book.set_display_width(manga_display ? manga_display->width() : 1000);
    const AppSettings &stored = _app_settings;

    // Before the theme: the theme's slider colouring follows the direction.
    is_right_to_left = stored.is_right_to_left;
    apply_reading_direction();
    // The splitter is not laid out yet, so it could not mirror the split it was built with: it
    // gets the standard split in the stored direction's pane order.
    if (main_splitter)
        main_splitter->setSizes(standard_pane_sizes(width(), is_right_to_left));

    bind_shortcuts(usable_capture_text(stored.key_shortcut_full, DEFAULT_FULL_SHORTCUT),
                   usable_capture_text(stored.key_shortcut_crop, DEFAULT_CROP_SHORTCUT));

    if (combo_theme) {
        const int theme = stored.app_theme_idx;
        if (theme >= 0 && theme < combo_theme->count())
            combo_theme->setCurrentIndex(theme);
    }
    apply_theme_qss();
    restore_quick_access_state();
    install_tree_shortcuts();

    QString last_path = stored.last_path;  // read before the restores above write the store
    if (last_path.isEmpty() || !QFileInfo::exists(last_path))
        last_path = QDir::homePath();
    // Walking the folder model down to the path takes long on its first use: the reveal is
    // carried out once the window has been shown (the request stands from now on).
    pending_expand_path.request(last_path);
    QTimer::singleShot(0, this, [this] { _retry_tree_reveal(pending_expand_path.is_settled()); });
    update_middle_file_list(last_path);
}

void MangaViewer::closeEvent(QCloseEvent *event)
{
    // A running clip export ends here, unreported, and leaves no unfinished clip behind.
    _end_clip_exports();

    // A running copy or move batch finishes first; its thread is never torn down under it.
    wait_for_file_ops();
    stop_background_work();
    if (video_player)
        video_player->stop();
    clear_archive_handle_pool();
    _book.remove_temp_files();
    clear_pdf_cache();

    _write_setting(AppSettings::Key::is_right_to_left, is_right_to_left);
    _write_setting(AppSettings::Key::app_theme_idx, combo_theme ? combo_theme->currentIndex() : 0);
    // A session that only browsed keeps the book of the run before.
    if (!_book.target_path().isEmpty())
        _write_setting(AppSettings::Key::last_path, _book.target_path());
    _write_setting(AppSettings::Key::last_index, current_index);
    settings->sync();
    event->accept();
}

// The corner handles move the window, resize it from their corner with Shift, and maximise or
// restore it on a double click. The window system moves and resizes where it can; where it
// declines (no window manager, or one without the protocol), the drag is carried out here.
bool MangaViewer::handle_drag_handle_event(QObject *source, QEvent *event)
{
    struct Handle {
        QLabel *label;
        HandleCorner corner;
        Qt::Edges edges;
    };
    const Handle handles[] = {{lbl_drag_handle, HandleCorner::top_left, Qt::TopEdge | Qt::LeftEdge},
                              {lbl_drag_handle_tr, HandleCorner::top_right, Qt::TopEdge | Qt::RightEdge},
                              {lbl_drag_handle_bl, HandleCorner::bottom_left, Qt::BottomEdge | Qt::LeftEdge},
                              {lbl_drag_handle_br, HandleCorner::bottom_right, Qt::BottomEdge | Qt::RightEdge}};
    const auto it = std::find_if(std::begin(handles), std::end(handles),
                                 [source](const Handle &h) { return h.label && h.label == source; });
    if (it == std::end(handles))
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
        && type != QEvent::MouseMove)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    switch (type) {
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton)
            return false;
        on_drag_handle_double_click();
        return true;
    case QEvent::MouseButtonPress:
        if (mouse->button() != Qt::LeftButton)
            return false;
        _press_drag_handle(it->corner, it->edges, mouse);
        return true;
    case QEvent::MouseButtonRelease:
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Also frees limits the press did not set: the window is never left pinned.
        set_window_fixed(false);
        _handle_drag.release();
        return true;
    case QEvent::MouseMove:
        if (mouse->buttons() != Qt::LeftButton)
            return false;
        if (!_handle_drag_by_system)
            _drag_window_by_handle(mouse);
        return true;
    default:
        return false;
    }
}

// One meaning for the keyboard across the panes: on the video page the arrows seek and drive the
// middle list, Return opens its current row, Left and Right in a side panel turn pages, Escape
// ends range capture or full screen, Space plays the video or switches the slideshow.
bool MangaViewer::eventFilter(QObject *source, QEvent *event)
{
    if (handle_drag_handle_event(source, event))
        return true;
    // The canvas would scroll its scene; over the pages the wheel turns them instead.
    if (event->type() == QEvent::Wheel && manga_display && source == manga_display->viewport()) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    if (video_widget && source == video_widget && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggle_video_playback();
        return true;
    }
    if (event->type() == QEvent::KeyPress && handle_filtered_key(source, static_cast<QKeyEvent *>(event)))
        return true;
    return QMainWindow::eventFilter(source, event);
}

bool MangaViewer::handle_filtered_key(QObject *source, QKeyEvent *key)
{
    const bool video_page = canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1;
    const int code = key->key();
    const bool enter = code == Qt::Key_Return || code == Qt::Key_Enter;
    if (video_page) {
        const int row = file_list_widget ? file_list_widget->currentRow() : -1;
        const int count = file_list_widget ? file_list_widget->count() : 0;
        switch (code) {
        case Qt::Key_Right:
            skip_video_forward();
            return true;
        case Qt::Key_Left:
            skip_video_backward();
            return true;
        case Qt::Key_Up:
            if (row > 0)
                file_list_widget->setCurrentRow(row - 1);
            return true;
        case Qt::Key_Down:
            if (count > 0 && row < count - 1)
                file_list_widget->setCurrentRow(row < 0 ? 0 : row + 1);
            return true;
        default:
            break;
        }
        if (enter) {
            if (file_list_widget && file_list_widget->currentItem())
                file_list_item_clicked(file_list_widget->currentItem());
            return true;
        }
    } else if (enter && file_list_widget && source == file_list_widget && file_list_widget->currentItem()) {
        file_list_item_clicked(file_list_widget->currentItem());
        return true;
    }
    const bool side_panel = source == combo_quick_access || source == quick_access_list || source == tree_view
                            || source == file_list_widget;
    if (side_panel && (code == Qt::Key_Left || code == Qt::Key_Right)) {
        _arrow_key_press(code, _take_repeat_press(key));
        return true;
    }
    reset_slideshow_timer_on_action();
    if (code == Qt::Key_Escape) {
        if (manga_display && manga_display->sniper_mode == 1) {
            manga_display->exit_sniper_mode();
            return true;
        }
        if (isFullScreen() || theater_mode) {
            exit_theater_mode();
            return true;
        }
        return false;
    }
    if (code == Qt::Key_Space) {
        // A held Space switches once, not at every repeat of the system.
        if (_take_repeat_press(key))
            return true;
        if (video_page) {
            toggle_video_playback();
        } else if (btn_slideshow_toggle) {
            btn_slideshow_toggle->setChecked(!btn_slideshow_toggle->isChecked());
            toggle_slideshow();
        }
        return true;
    }
    return false;
}

namespace {

bool is_arrow_key(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

}  // namespace

// X11 sends its first auto-repeat 660 ms after the press, so the watchdog that ends a hold whose
// release never came waits longer than that before it gives up.
static constexpr int KEY_WATCHDOG_MS = 800;
static constexpr int KEY_HOLD_DELAY_MS = 1000;

void MangaViewer::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (!is_arrow_key(key)) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    event->accept();
    _arrow_key_press(key, _take_repeat_press(event));
}

// Every arrow press ends here, whichever way it came (a window shortcut, a side panel, the key
// handler): a press steps once, and the system's repeats only keep the hold alive, so that a
// held key turns pages at the fast repeat's pace alone, which stops at the end of the book.
void MangaViewer::_arrow_key_press(int key, bool auto_repeat)
{
    if (key_watchdog_timer)
        key_watchdog_timer->start(KEY_WATCHDOG_MS);
    if (auto_repeat)
        return;
    // Left acts as the Left key and the other arrows as the Right key.
    if (key == Qt::Key_Left)
        handle_global_left_key();
    else
        handle_global_right_key();
    _held_arrows.removeAll(key);
    _held_arrows.append(key);
    current_repeat_direction = _arrow_direction(key);
    if (!_key_delay_timer) {
        _key_delay_timer = new QTimer(this);
        _key_delay_timer->setSingleShot(true);
        connect(_key_delay_timer, &QTimer::timeout, this, &MangaViewer::_start_fast_repeat);
    }
    _key_delay_timer->start(KEY_HOLD_DELAY_MS);
}

int MangaViewer::_arrow_direction(int key) const
{
    return ((key == Qt::Key_Left) == is_right_to_left) ? 1 : -1;
}

// X11 sends the repeats of a held key as a release and a press with one time stamp, and the
// toolkit does not always mark such a pair as a repeat. A press that shares its time stamp with
// the release just before it is a repeat all the same; an arrow's undoes that release: the hold
// is as it was before it.
bool MangaViewer::_take_repeat_press(const QKeyEvent *press)
{
    if (press->isAutoRepeat())
        return true;
    const KeyRelease release = std::exchange(_last_key_release, KeyRelease{});
    if (press->timestamp() == 0 || release.key != press->key() || release.timestamp != press->timestamp())
        return false;
    if (!is_arrow_key(release.key))
        return true;
    _held_arrows = release.held;
    const bool ended = current_repeat_direction == 0;
    current_repeat_direction = release.direction;
    if (ended && release.direction != 0) {
        // The repeat goes on at its own pace: its next step comes when it would have come.
        if (release.repeat_left_ms >= 0 && key_repeat_timer)
            key_repeat_timer->start(release.repeat_left_ms);
        else if (release.delay_left_ms >= 0 && _key_delay_timer)
            _key_delay_timer->start(release.delay_left_ms);
    }
    return true;
}

// The Left and Right shortcuts take their key's presses before any key handler: the press they
// are about to take is told apart here. They never fire on a marked repeat, which they take
// silently; such a repeat still keeps the hold of the key alive.
void MangaViewer::_classify_shortcut_press(const QKeyEvent *press)
{
    const int key = press->key();
    QShortcut *shortcut = key == Qt::Key_Left ? shortcut_left : key == Qt::Key_Right ? shortcut_right : nullptr;
    if (!shortcut || !shortcut->isEnabled() || (press->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return;
    const bool repeat = _take_repeat_press(press);
    if (press->isAutoRepeat() && !shortcut->autoRepeat())
        _arrow_key_press(key, true);
    else
        _shortcut_press_repeats = repeat;
}

void MangaViewer::_on_arrow_shortcut(int key)
{
    _arrow_key_press(key, std::exchange(_shortcut_press_repeats, false));
}

void MangaViewer::_start_fast_repeat()
{
    if (current_repeat_direction == 0 || !key_repeat_timer)
        return;
    const std::optional<int> percent = _app_settings.key_repeat_speed_percent;
    if (!percent)
        return;  // the hold goes on with its single step and ends as usual
    _key_repeat_interval_ms = key_repeat_interval_ms(*percent);
    key_repeat_timer->start(_key_repeat_interval_ms);
}

void MangaViewer::_end_key_hold()
{
    _held_arrows.clear();
    if (key_watchdog_timer)
        key_watchdog_timer->stop();
    if (_key_delay_timer)
        _key_delay_timer->stop();
    if (key_repeat_timer)
        key_repeat_timer->stop();
    current_repeat_direction = 0;
    update_view();
}

void MangaViewer::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    const int key = event->key();
    KeyRelease &release = _last_key_release;
    release = KeyRelease{};
    release.key = key;
    release.timestamp = event->timestamp();
    if (!is_arrow_key(key)) {
        QMainWindow::keyReleaseEvent(event);
        return;
    }
    event->accept();
    release.held = _held_arrows;
    release.direction = current_repeat_direction;
    const bool owned_hold = !_held_arrows.isEmpty() && _held_arrows.last() == key;
    _held_arrows.removeAll(key);
    // A key's release ends its own hold only: while another arrow is down, its hold goes on.
    if (!_held_arrows.isEmpty()) {
        if (owned_hold) {
            // The hold goes back to the arrow pressed before. The system repeats only the key
            // pressed last, so no repeat of that one will come to hold the watchdog off: its
            // release, or the window losing the keyboard, ends the hold.
            current_repeat_direction = _arrow_direction(_held_arrows.last());
            if (key_watchdog_timer)
                key_watchdog_timer->stop();
        }
        return;
    }
    const bool repeating = key_repeat_timer && key_repeat_timer->isActive();
    const bool delaying = _key_delay_timer && _key_delay_timer->isActive();
    release.repeat_left_ms = repeating ? key_repeat_timer->remainingTime() : -1;
    release.delay_left_ms = delaying ? _key_delay_timer->remainingTime() : -1;
    // The last arrow up ends the hold at once: the watchdog, which outlasts the system's first
    // repeat delay, would let Up or Down turn pages on for most of a second after it.
    _end_key_hold();
}

void MangaViewer::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (manga_display)
        _book.set_display_width(manga_display->width());
    if (manga_display && manga_display->zoom_activated)
        return;  // leave the magnified view alone
    if (!_book.pages().isEmpty())
        update_view();
}

bool MangaViewer::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride)
        _classify_shortcut_press(static_cast<QKeyEvent *>(event));
    // The releases of the keys held now go to the window that takes the keyboard.
    if (event->type() == QEvent::WindowDeactivate && (!_held_arrows.isEmpty() || current_repeat_direction != 0))
        _end_key_hold();
    if (event->type() != QEvent::NativeGesture)
        return QMainWindow::event(event);
    const auto *gesture = static_cast<QNativeGestureEvent *>(event);
    switch (gesture->gestureType()) {
    case Qt::ZoomNativeGesture:
        if (manga_display)
            manga_display->setTransform(canvas_geometry::pinch_transform(manga_display->transform(), gesture->value()));
        // A pinch past the fit shows the pages whole, as the magnifier does.
        _page_show.request_whole_pages();
        return true;
    case Qt::SwipeNativeGesture: {
        const double v = gesture->value();
        if (v != 0)
            ((v > 0) == is_right_to_left) ? next_page() : prev_page();
        return true;
    }
    default:
        return QMainWindow::event(event);
    }
}

void MangaViewer::wheelEvent(QWheelEvent *event)
{
    reset_slideshow_timer_on_action();
    if (manga_display && manga_display->zoom_activated) {
        event->accept();
        return;
    }
    const int delta = event->angleDelta().y();
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        // Every notch seeks the same 5 s, whatever its size.
        if (delta != 0 && video_player) {
            video_player->setPosition(
                video_seek_target(video_player->position(), video_player->duration(), delta > 0 ? -5000 : 5000));
        }
        event->accept();
        return;
    }
    if (_book.pages().isEmpty() || delta == 0)
        return;
    // Upwards goes to lower page numbers in both reading directions; one event turns at most
    // one page.
    wheel_accumulator += delta;
    if (std::abs(wheel_accumulator) >= wheel_threshold) {
        if (wheel_accumulator > 0)
            prev_page();
        else
            next_page();
        wheel_accumulator = 0;
    }
    if (wheel_stop_timer)
        wheel_stop_timer->start(200);
    event->accept();
}

void MangaViewer::_on_key_watchdog_timeout()
{
    _end_key_hold();
}

void MangaViewer::on_wheel_stop_timeout()
{
    update_view(-1, true);
}

void MangaViewer::on_slider_released()
{
    update_view(-1, true);
}

void MangaViewer::on_slider_value_changed(int value)
{
    if (_book.is_loading() || _book.pages().isEmpty())
        return;
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        if (video_player)
            video_player->setPosition(value);
        return;
    }
    // The slider counts pages from 1.
    const int target = value - 1;
    if (target >= 0 && target < _book.pages().size() && target != current_index) {
        current_index = target;
        update_view();
    }
}

void MangaViewer::_stop_slideshow()
{
    if (btn_slideshow_toggle && btn_slideshow_toggle->isChecked()) {
        btn_slideshow_toggle->setChecked(false);
        btn_slideshow_toggle->setText(::tr(current_lang, QStringLiteral("btn_slideshow_play")));
    }
    if (slideshow_timer)
        slideshow_timer->stop();
}

void MangaViewer::slideshow_next()
{
    const int next = slideshow_next_index(current_index, int(_book.pages().size()), _page_show.spread_mode(),
                                          _page_show.page_shift(), is_slideshow_loop);
    if (next < 0) {
        _stop_slideshow();
        return;
    }
    current_index = next;
    update_view();
}

void MangaViewer::start_slideshow_timer()
{
    if (!btn_slideshow_toggle || !btn_slideshow_toggle->isChecked() || !slideshow_timer)
        return;
    const int position = combo_slideshow_interval ? combo_slideshow_interval->currentIndex() : -1;
    slideshow_timer->start(slideshow_interval_ms(position));
}

void MangaViewer::toggle_slideshow()
{
    if (!btn_slideshow_toggle)
        return;
    if (btn_slideshow_toggle->isChecked()) {
        btn_slideshow_toggle->setText(::tr(current_lang, QStringLiteral("btn_slideshow_stop")));
        start_slideshow_timer();
    } else {
        btn_slideshow_toggle->setText(::tr(current_lang, QStringLiteral("btn_slideshow_play")));
        if (slideshow_timer)
            slideshow_timer->stop();
    }
}

void MangaViewer::on_slideshow_interval_changed(int index)
{
    Q_UNUSED(index);
    if (slideshow_timer && slideshow_timer->isActive())
        start_slideshow_timer();
}

void MangaViewer::toggle_slideshow_loop()
{
    is_slideshow_loop = !is_slideshow_loop;
    if (btn_slideshow_loop)
        btn_slideshow_loop->setText(::tr(current_lang, is_slideshow_loop ? QStringLiteral("btn_slideshow_loop")
                                                                         : QStringLiteral("btn_slideshow_single")));
}
