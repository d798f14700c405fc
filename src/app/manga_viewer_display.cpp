// Showing pages: visible pages, turning, the slider range, decoding, the caches, preloading,
// reading positions and video pages.
#include "app/manga_viewer.h"

#include "containers/private_temp_dir.h"
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/translations.h"
#include "core/video_time.h"
#include "display/manga_canvas_view.h"
#include "display/page_decoder.h"
#include "display/page_history.h"
#include "display/page_show.h"
#include "input/click_warp_slider.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

// Either pointer may be null. Image pages switch the pair on and video pages switch it off, so
// each display path has to set its own state.
void set_shortcuts_enabled(QShortcut *left, QShortcut *right, bool enabled)
{
    if (left)
        left->setEnabled(enabled);
    if (right)
        right->setEnabled(enabled);
}

// A name for the temporary copy of a video page: the member's own file name, reduced to
// characters that are safe in a file name, so that a display name with " / " and folders in it
// stays one file inside the private temporary folder.
QString video_temp_suffix(int index, const QString &display_name)
{
    // Keeps what follows the last slash: "vol1.zip / extras/clip 01.mp4" gives "clip 01.mp4",
    // which the loop below turns into "clip_01.mp4".
    QString base = display_name.section(QLatin1Char('/'), -1).trimmed();
    QString safe;
    for (const QChar c : base) {
        // isLetterOrNumber() also accepts letters of other scripts, so the bound of 0x80 is needed
        // to narrow it to ASCII.
        const bool plain = (c.isLetterOrNumber() && c.unicode() < 0x80) || c == '.' || c == '-' || c == '_';
        safe += plain ? c : QLatin1Char('_');
    }
    // Cut from the front, so that the file extension at the end survives.
    if (safe.size() > 80)
        safe = safe.right(80);
    // The page index keeps two members with the same file name apart: page 4 with "clip.mp4" gives
    // "_vpage_4_clip.mp4".
    return QStringLiteral("_vpage_%1_%2").arg(QString::number(index), safe);
}

}  // namespace

// ----- Visible pages and turning -----

void MangaViewer::_sync_page_show()
{
    // Copies the reading direction and the current settings into _page_show, which does not read
    // them from the window itself. Methods here call this before they use the layout, plan a view
    // or merge a result, so a changed setting takes effect at the next use. Spread mode and page
    // shift are not included because their toggles pass them on directly.
    _page_show.set_right_to_left(is_right_to_left);
    _page_show.set_keep_page_until_loaded(_app_settings.keep_page_until_loaded);
    _page_show.set_preload_page_count(_app_settings.preload_page_count);
    _page_show.set_max_dimension(page_decoder::max_dimension_from_setting(_app_settings.max_image_dimension));
    _page_show.set_max_dimension_error(page_decoder::max_dimension_error(_app_settings.max_image_dimension));
}

// Builds a layout of its own from the current reading direction, since a const method cannot first
// bring _page_show up to date. A side without a page is given as a negative index.
std::pair<int, int> MangaViewer::get_visible_pages(int index) const
{
    const VisiblePages pages =
        SpreadLayout(int(_book.pages().size()), _page_show.spread_mode(), _page_show.page_shift(), is_right_to_left)
            .visible(index);
    return {pages.left, pages.right};
}

void MangaViewer::update_slider_range()
{
    const int count = int(_book.pages().size());
    if (page_slider) {
        // Signals are blocked because setting the range and value here only mirrors current_index
        // and must not come back as a page change.
        page_slider->blockSignals(true);
        page_slider->setMinimum(count > 0 ? 1 : 0);
        page_slider->setMaximum(count);
        // The slider and counter count from 1 and current_index from 0: index 4 of 20 shows as 5
        // and "[5 / 20]". Without pages the index is -1, which gives 0 and "[0 / 0]". A video page
        // uses the same slider for milliseconds, so the whole range is set again.
        page_slider->setValue(current_index + 1);
        page_slider->blockSignals(false);
    }
    if (lbl_page_counter)
        lbl_page_counter->setText(QStringLiteral("[%1 / %2]").arg(current_index + 1).arg(count));
    if (manga_display)
        manga_display->set_has_pages(count > 0);
}

void MangaViewer::toggle_spread_mode()
{
    const bool spread = btn_spread && btn_spread->isChecked();
    _page_show.set_spread_mode(spread);
    // The shift applies to how pages are paired, so its button can be used only in spread mode.
    if (btn_shift)
        btn_shift->setEnabled(spread);
    if (btn_spread)
        btn_spread->setText(
            ::tr(current_lang, spread ? QStringLiteral("btn_spread_on") : QStringLiteral("btn_spread_off")));
    update_view();
}

void MangaViewer::toggle_page_shift()
{
    _page_show.set_page_shift(btn_shift && btn_shift->isChecked());
    update_view();
}

void MangaViewer::go_to_first_page()
{
    if (_book.pages().isEmpty())
        return;
    current_index = 0;
    update_view(-1, true);
    force_restore_focus();
}

void MangaViewer::next_page()
{
    _sync_page_show();
    // No target means there is nowhere to turn to, and the view is left as it is. The loop flag is
    // passed so that the layout can wrap at the end of the book.
    if (const auto target = _page_show.layout().next_index(current_index, is_slideshow_loop)) {
        current_index = *target;
        update_view();
    }
}

void MangaViewer::prev_page()
{
    _sync_page_show();
    if (const auto target = _page_show.layout().prev_index(current_index, is_slideshow_loop)) {
        current_index = *target;
        update_view();
    }
}

void MangaViewer::_on_key_repeat_tick()
{
    // A hold resumed in the middle of a step ran only what was left of it.
    if (key_repeat_timer && _key_repeat_interval_ms > 0 && key_repeat_timer->interval() != _key_repeat_interval_ms)
        key_repeat_timer->setInterval(_key_repeat_interval_ms);
    // A direction of 0 means no key is held, so a late tick turns nothing.
    if (current_repeat_direction != 0)
        _execute_single_step_page(current_repeat_direction);
}

void MangaViewer::_execute_single_step_page(int direction)
{
    if (_book.pages().isEmpty() || current_index < 0)
        return;
    // On a video page a held key seeks by one second per step in place of turning pages.
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        if (!video_player)
            return;
        video_player->setPosition(
            video_seek_target(video_player->position(), video_player->duration(), direction > 0 ? 1000 : -1000));
        return;
    }
    _sync_page_show();
    const HeldStep step = _page_show.layout().held_step(current_index, direction);
    current_index = step.index;
    // The layout reports when the hold should end; the timer is stopped before the redraw so that
    // it does not keep ticking.
    if (step.stop_repeat && key_repeat_timer)
        key_repeat_timer->stop();
    update_view();
}

void MangaViewer::reset_slideshow_timer_on_action()
{
    // An action by the user restarts the running timer, so the page turned to is given a new
    // interval. The test keeps such an action from starting a slideshow that was off.
    if (slideshow_timer && slideshow_timer->isActive())
        start_slideshow_timer();
}

// ----- Showing the current page -----

void MangaViewer::_show_empty_canvas()
{
    _video_waiting_path.clear();
    if (video_player)
        video_player->stop();
    if (canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(0);
    if (manga_display)
        manga_display->update_canvas(QPixmap(), QPixmap(), false, false);
    // The record of what is on screen has to be emptied along with the canvas; otherwise
    // _page_show would still count the previous pages as shown.
    _page_show.note_shown({}, {}, {});
    if (lbl_video_time)
        lbl_video_time->hide();
    if (video_mini_controls)
        video_mini_controls->hide();
}

void MangaViewer::update_view(int text_trigger, bool force_immediate)
{
    Q_UNUSED(text_trigger);
    if (is_file_mode) {
        _show_empty_canvas();
        return;
    }
    if (_book.pages().isEmpty() || current_index < 0)
        return;
    if (current_index >= _book.pages().size())
        current_index = int(_book.pages().size()) - 1;

    // An inner archive that comes into view is opened now; the re-run shows its first page.
    _sync_page_show();
    const VisiblePages seen = _page_show.layout().visible(current_index);
    bool expanded = false;
    for (const int side : {seen.left, seen.right}) {
        if (side < 0 || side >= _book.pages().size())
            continue;
        const PageNode &node = _book.pages().at(side);
        if (!is_unexpanded_placeholder(node))
            continue;
        if (_book.expand_placeholder_at(side))
            expanded = true;
    }
    if (expanded) {
        QTimer::singleShot(0, this, [this] { update_view(-1, true); });
        return;
    }

    if (!_book.target_path().isEmpty() && current_index >= 0)
        save_book_page_history(_book.target_path(), current_index);

    const int total = int(_book.pages().size());
    if (is_video_page(_book.pages().at(current_index))) {
        _show_video_page(total);
        return;
    }
    _show_image_page_chrome();

    _page_show.set_current_index(current_index);
    const ViewPlan plan = _page_show.plan_view(current_index, force_immediate);
    switch (plan.show) {
    case ViewPlan::Show::nothing:
        return;
    case ViewPlan::Show::cached:
        if (manga_display)
            manga_display->update_canvas(plan.entry.left, plan.entry.right, _page_show.spread_mode(),
                                         _page_show.page_shift());
        _page_show.note_shown(plan.pages, plan.entry.left, plan.entry.right);
        _keep_whole_pages();
        update_slider_range();
        _trigger_preload_next_pages(current_index);
        return;
    case ViewPlan::Show::keep_old:
        _trigger_preload_next_pages(current_index);
        update_slider_range();
        return;
    case ViewPlan::Show::compose:
        break;
    }
    const ComposedView view = _page_show.compose(plan);
    if (manga_display)
        manga_display->update_canvas(view.left, view.right, _page_show.spread_mode(), _page_show.page_shift());
    _page_show.note_shown(_page_show.layout().visible(current_index), view.left, view.right);
    _keep_whole_pages();
    update_slider_range();
    QTimer::singleShot(100, this, &MangaViewer::force_restore_focus);
    _trigger_preload_next_pages(current_index);
}

void MangaViewer::_show_image_page_chrome()
{
    // Undoes what a video page set up: the player stops, the canvas returns to the front, and the
    // shortcuts and page counter come back.
    _video_waiting_path.clear();
    if (video_player && video_player->playbackState() != QMediaPlayer::StoppedState)
        video_player->stop();
    if (canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(0);
    set_shortcuts_enabled(shortcut_left, shortcut_right, true);
    if (lbl_video_time)
        lbl_video_time->hide();
    if (video_mini_controls)
        video_mini_controls->hide();
    if (lbl_page_counter)
        lbl_page_counter->show();
    // In a book read from right to left the slider runs that way as well.
    if (page_slider)
        page_slider->setInvertedAppearance(is_right_to_left);
    // A video page put its name into the title; an image page takes the plain title back.
    if (windowTitle() != WINDOW_TITLE)
        setWindowTitle(WINDOW_TITLE);
}

// ----- Page bytes and decoding -----

QByteArray MangaViewer::extract_single_page_bytes(int index)
{
    return _book.read_page(index);
}

QPixmap MangaViewer::process_bytes_to_pixmap(const QByteArray &img_bytes, int index_ref)
{
    // Brings the size limits up to date first, so that the bytes are decoded under the current
    // settings.
    _sync_page_show();
    return _page_show.decode_pixmap(img_bytes, index_ref);
}

// ----- Spread cache and preload requests -----

void MangaViewer::refresh_cache_limit_config()
{
    _page_show.refresh_cache_limit();
}

void MangaViewer::_push_to_pixmap_cache(int key, const SpreadEntry &entry)
{
    _page_show.push_to_cache(key, entry);
}

void MangaViewer::_on_preload_bytes_ready(int target_idx, const QImage &qimg, quint64 page_tag)
{
    _sync_page_show();
    // merge_preloaded says whether the arrival calls for a redraw. The redraw is queued, so this
    // handler returns before the view is rebuilt.
    if (_page_show.merge_preloaded(target_idx, qimg, page_tag, current_index))
        QTimer::singleShot(0, this, [this] { update_view(); });
}

void MangaViewer::_on_preload_page_failed(int target_idx, quint64 page_tag)
{
    _sync_page_show();
    // A failure goes the same way as a success, so a view waiting for this page can still be
    // redrawn.
    if (_page_show.note_failed(target_idx, page_tag, current_index))
        QTimer::singleShot(0, this, [this] { update_view(); });
}

void MangaViewer::_on_full_page_ready(int target_idx, const QImage &qimg, quint64 page_tag)
{
    if (_page_show.merge_full_page(target_idx, qimg, page_tag))
        _keep_whole_pages();
}

void MangaViewer::_keep_whole_pages()
{
    if (!manga_display)
        return;
    const auto [left, right] = _page_show.screen_pixmaps();
    manga_display->set_whole_pages(left, right);
}

void MangaViewer::_on_canvas_fit_changed()
{
    // A canvas not on screen yet has no size of its own to fit pages to.
    if (!manga_display || !manga_display->isVisible())
        return;
    // Stops here when _page_show reports no need to act on the new box and fit mode, which spares
    // a new round of preloading.
    if (!_page_show.set_canvas_fit({manga_display->page_box(), manga_display->fit_mode()}))
        return;
    // The canvas keeps what it shows, fitted the new way, while the stores are filled again at
    // the new size.
    manga_display->fit_images_to_window();
    if (!is_file_mode && !_book.pages().isEmpty() && current_index >= 0)
        _trigger_preload_next_pages(current_index);
}

void MangaViewer::_trigger_preload_next_pages(int index)
{
    _sync_page_show();
    // The second argument is true while a page key is held or the slider is dragged, that is,
    // while pages are passing quickly.
    _page_show.preload_around(index, current_repeat_direction != 0 || (page_slider && page_slider->isSliderDown()));
}

// ----- Reading positions -----

int MangaViewer::load_book_page_history(const QString &book_path)
{
    // Without a settings store each book opens at its first page, as 0 is a page index.
    if (!settings)
        return 0;
    return page_history::read(_app_settings.book_page_history_json, book_path);
}

void MangaViewer::save_book_page_history(const QString &book_path, int index)
{
    if (!settings)
        return;
    // An empty result means there is nothing to write. That matters because update_view calls this
    // on every redraw that gets past its checks, not only on page turns.
    const std::optional<QString> text = page_history::record(_app_settings.book_page_history_json, book_path, index);
    if (text)
        _write_setting(AppSettings::Key::book_page_history_json, *text);
}

// ----- Video pages -----

QString MangaViewer::_video_file_for_current_page()
{
    // Taken as a copy, not a reference, so it does not depend on the page list staying unchanged
    // while the bytes are read and the temporary path is stored.
    const PageNode node = _book.pages().at(current_index);
    if (node.type == page_kind::local_file)
        return node.file_path;
    // An earlier copy is used again only if it still exists; otherwise the bytes are read and
    // written out once more.
    if (!node.temp_file_path.isEmpty() && QFileInfo::exists(node.temp_file_path))
        return node.temp_file_path;
    const QByteArray bytes = extract_bytes_from_node(node);
    if (bytes.isEmpty())
        return {};
    const QString path = PrivateTempDir::write_file(bytes, video_temp_suffix(current_index, node.display_name));
    if (path.isEmpty()) {
        QTextStream(stdout) << "[VIDEO_TEMP_WRITE_ERROR] could not write the video page " << node.display_name
                            << " into the temporary folder\n";
        return {};
    }
    // Recording the path lets the next visit skip the extraction, and gives the clip export its
    // source file for this page.
    _book.set_page_temp_file(current_index, path);
    return path;
}

void MangaViewer::_show_video_page(int total)
{
    // The video page comes into view now, not redrawn (a resize, a refresh, a slider release).
    const bool entered = !canvas_stacked_widget || canvas_stacked_widget->currentIndex() != 1;
    // Must follow the computation of entered, which would be false on every call if the stack had
    // already been switched.
    if (canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(1);
    set_shortcuts_enabled(shortcut_left, shortcut_right, false);
    if (lbl_page_counter)
        lbl_page_counter->hide();
    if (lbl_video_time)
        lbl_video_time->show();
    if (video_mini_controls)
        video_mini_controls->show();
    // As a seek bar the slider runs from left to right, whatever the book's reading direction.
    if (page_slider)
        page_slider->setInvertedAppearance(false);

    const QString path = _video_file_for_current_page();
    // Called even when no file could be produced, because the slider update below reads
    // video_player in any case.
    ensure_video_player();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        // Comparing the loaded source with the page's file keeps a mere redraw from starting the
        // same video over.
        const QString playing = video_player->source().toLocalFile();
        // Paths compare exactly: file names that differ only in letter case are other files here.
        if (playing.isEmpty() || QDir::cleanPath(playing) != QDir::cleanPath(path)) {
            _start_video(path);
        } else if (entered && video_player->playbackState() == QMediaPlayer::StoppedState) {
            // Leaving the page stopped it: shown again, it plays from the start. A video that
            // only ended (no looping) is not entered again by a redraw, and stays at its end.
            video_player->play();
            if (btn_video_play_pause)
                btn_video_play_pause->setText(QStringLiteral("⏸️"));
        }
    }
    if (page_slider) {
        // Signals are blocked so that showing the playback position is not taken for a seek. The
        // value is in milliseconds here, not a page number.
        page_slider->blockSignals(true);
        page_slider->setValue(int(video_player->position()));
        page_slider->blockSignals(false);
    }
    if (lbl_page_counter)
        lbl_page_counter->setText(QStringLiteral("[%1 / %2]").arg(current_index + 1).arg(total));

    const QString display_name = _book.pages().at(current_index).display_name;
    QString name = display_name;
    const QFileInfo book(_book.target_path());
    // completeBaseName() drops only the last suffix, so "Vol.1.cbz" gives "Vol.1". A folder has no
    // suffix to drop: with the same call a folder named "Vol.1" would shrink to "Vol".
    if (!_book.target_path().isEmpty() && book.exists())
        name = (book.isDir() ? book.fileName() : book.completeBaseName()) + QStringLiteral(" ＞ ") + display_name;
    // All the strings go into one arg() call, so a "%1" inside a file name is kept as text and not
    // taken for a placeholder.
    setWindowTitle(QStringLiteral("%1 - [%2/%3] %4")
                       .arg(WINDOW_TITLE, QString::number(current_index + 1), QString::number(total), name));
    QTimer::singleShot(100, this, &MangaViewer::force_restore_focus);
}
