// Showing pages: visible pages, turning, the slider range, decoding, the caches, preloading,
// reading positions and video pages.
#include "app/manga_viewer.h"

#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/translations.h"
#include "core/video_time.h"
#include "containers/private_temp_dir.h"
#include "input/click_warp_slider.h"
#include "display/manga_canvas_view.h"
#include "display/page_decoder.h"
#include "display/page_history.h"
#include "display/preload_policy.h"
#include "display/preload_worker.h"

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

#include <future>

namespace {

// Image pages call this with true and video pages with false; either pointer may be null and is
// then skipped.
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
    // Only the part after the last slash is used: "Extras / cut/clip 1.mp4" gives "clip 1.mp4",
    // which becomes "clip_1.mp4" below.
    QString base = display_name.section(QLatin1Char('/'), -1).trimmed();
    QString safe;
    for (const QChar c : base) {
        // The letter test alone would let letters of other scripts through, so the code must also
        // be below 0x80. A replaced character becomes one underscore, which keeps the length.
        const bool plain = (c.isLetterOrNumber() && c.unicode() < 0x80) || c == '.' || c == '-' || c == '_';
        safe += plain ? c : QLatin1Char('_');
    }
    // Cut from the front, so that the end of the name, with its extension, survives.
    if (safe.size() > 80)
        safe = safe.right(80);
    // The page index keeps two pages with the same file name apart.
    return QStringLiteral("_vpage_%1_%2").arg(index).arg(safe);
}

}  // namespace

// ----- Visible pages and turning -----

SpreadLayout MangaViewer::_spread_layout() const
{
    // Built from the current page count and modes on each call. A layout held across an expansion
    // still describes the old page list, so code that may have changed the list has to ask again.
    return SpreadLayout(int(_book.pages().size()), spread_mode, page_shift, is_right_to_left);
}

// A side with no page is negative; callers test for that before using it as an index.
std::pair<int, int> MangaViewer::get_visible_pages(int index) const
{
    const VisiblePages pages = _spread_layout().visible(index);
    return {pages.left, pages.right};
}

// Brings the slider, the counter and the canvas's click handling in line with the page list. The
// slider counts from 1, so index 4 of 20 pages gives value 5 and "[5 / 20]"; an empty book gives
// the range 0 to 0. Signals are blocked because changing the range or value would otherwise be
// reported like a move of the slider.
void MangaViewer::update_slider_range()
{
    const int count = int(_book.pages().size());
    if (page_slider) {
        page_slider->blockSignals(true);
        page_slider->setMinimum(count > 0 ? 1 : 0);
        page_slider->setMaximum(count);
        page_slider->setValue(current_index + 1);
        page_slider->blockSignals(false);
    }
    if (lbl_page_counter)
        lbl_page_counter->setText(QStringLiteral("[%1 / %2]").arg(current_index + 1).arg(count));
    if (manga_display)
        manga_display->set_has_pages(count > 0);
}

// The mode is read from the button rather than flipped, so the two cannot drift apart; without a
// button the mode is single page. The shift button is usable only in spread mode.
void MangaViewer::toggle_spread_mode()
{
    spread_mode = btn_spread && btn_spread->isChecked();
    if (btn_shift)
        btn_shift->setEnabled(spread_mode);
    if (btn_spread)
        btn_spread->setText(::tr(current_lang, spread_mode ? QStringLiteral("btn_spread_on")
                                                           : QStringLiteral("btn_spread_off")));
    update_view();
}

// Takes the button's checked state, as the spread toggle does. Cached spreads composed with the
// other shift are passed over, since the lookup in update_view includes this flag.
void MangaViewer::toggle_page_shift()
{
    page_shift = btn_shift && btn_shift->isChecked();
    update_view();
}

// Forces the view, so the first page is decoded on the spot if need be, even when the setting says
// to keep the old page until the new one is loaded.
void MangaViewer::go_to_first_page()
{
    if (_book.pages().isEmpty())
        return;
    current_index = 0;
    update_view(-1, true);
    force_restore_focus();
}

// When the layout offers no target the index stays as it is and nothing is redrawn.
void MangaViewer::next_page()
{
    if (const auto target = _spread_layout().next_index(current_index, is_slideshow_loop)) {
        current_index = *target;
        update_view();
    }
}

void MangaViewer::prev_page()
{
    if (const auto target = _spread_layout().prev_index(current_index, is_slideshow_loop)) {
        current_index = *target;
        update_view();
    }
}

void MangaViewer::_on_key_repeat_tick()
{
    // A hold resumed in the middle of a step ran only what was left of it.
    if (key_repeat_timer && _key_repeat_interval_ms > 0 && key_repeat_timer->interval() != _key_repeat_interval_ms)
        key_repeat_timer->setInterval(_key_repeat_interval_ms);
    // Direction zero means that no key is held, so a tick arriving then moves nothing.
    if (current_repeat_direction != 0)
        _execute_single_step_page(current_repeat_direction);
}

// One step of a held key. On a video page it seeks, otherwise it moves through the pages; the sign
// of the direction says which way.
void MangaViewer::_execute_single_step_page(int direction)
{
    if (_book.pages().isEmpty() || current_index < 0)
        return;
    // Index 1 of the stack is the video page and 0 the canvas, as the two show methods below set
    // them.
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        if (!video_player)
            return;
        // A step is 1000 ms either way; the current position and the duration go along so that the
        // target can be worked out against both.
        video_player->setPosition(
            video_seek_target(video_player->position(), video_player->duration(), direction > 0 ? 1000 : -1000));
        return;
    }
    const HeldStep step = _spread_layout().held_step(current_index, direction);
    // The index is taken even when the step also ends the repeat, so the page reached last is
    // still shown.
    current_index = step.index;
    if (step.stop_repeat && key_repeat_timer)
        key_repeat_timer->stop();
    update_view();
}

// Starts the wait over only for a running slideshow; a user action never starts a stopped one.
void MangaViewer::reset_slideshow_timer_on_action()
{
    if (slideshow_timer && slideshow_timer->isActive())
        start_slideshow_timer();
}

// ----- Showing the current page -----

void MangaViewer::_show_empty_canvas()
{
    if (video_player)
        video_player->stop();
    if (canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(0);
    // Two null pixmaps clear both page items, and the canvas returns before it touches its scene
    // rectangle or fit.
    if (manga_display)
        manga_display->update_canvas(QPixmap(), QPixmap(), false, false);
    if (lbl_video_time)
        lbl_video_time->hide();
    if (video_mini_controls)
        video_mini_controls->hide();
}

// Shows the page at current_index; page turns, mode changes and finished preloads all come through
// here. It tries the cheapest way first: a composed spread from the cache, then single pages from
// the pool, then reading and decoding. force_immediate skips only the wait for preloaded pages,
// not the cache.
void MangaViewer::update_view(int text_trigger, bool force_immediate)
{
    Q_UNUSED(text_trigger);
    // Checked before everything else, so that in file mode no archive is expanded and no reading
    // position is saved.
    if (is_file_mode) {
        _show_empty_canvas();
        return;
    }
    if (_book.pages().isEmpty() || current_index < 0)
        return;
    // An index past the end falls back to the last page: 12 in a book of 10 pages becomes 9. The
    // list is not empty here, so the result is at least 0.
    if (current_index >= _book.pages().size())
        current_index = int(_book.pages().size()) - 1;

    // An inner archive that comes into view is opened now; the re-run shows its first page.
    const VisiblePages seen = _spread_layout().visible(current_index);
    bool expanded = false;
    // The bounds and the node are looked up again for each side, because expanding the first side
    // can change what the second index refers to.
    for (const int side : {seen.left, seen.right}) {
        if (side < 0 || side >= _book.pages().size())
            continue;
        const PageNode &node = _book.pages().at(side);
        if (!is_unexpanded_placeholder(node))
            continue;
        // The call may change the page list that node refers into, so node must not be used after
        // it. A placeholder that fails to open leaves the flag false and the view carries on,
        // which avoids an endless re-run.
        if (_book.expand_placeholder_at(side))
            expanded = true;
    }
    if (expanded) {
        QTimer::singleShot(0, this, [this] { update_view(-1, true); });
        return;
    }

    // Saved before anything is drawn, so the position is kept for video pages too and when the old
    // page stays on screen while the new one loads.
    if (!_book.target_path().isEmpty() && current_index >= 0)
        save_book_page_history(_book.target_path(), current_index);

    const int total = int(_book.pages().size());
    if (is_video_page(_book.pages().at(current_index))) {
        _show_video_page(total);
        return;
    }
    _show_image_page_chrome();

    const SpreadLayout layout = _spread_layout();
    const int key = layout.display_key(current_index);
    // The modes are part of the lookup because an entry holds a spread composed under particular
    // modes; after a toggle the same key must not bring back the old arrangement.
    if (const SpreadEntry *entry = pixmap_cache.usable(key, spread_mode, page_shift, is_right_to_left)) {
        if (manga_display)
            manga_display->update_canvas(entry->left, entry->right, spread_mode, page_shift);
        update_slider_range();
        _trigger_preload_next_pages(current_index);
        return;
    }

    const bool keep_page = _app_settings.keep_page_until_loaded;
    const VisiblePages pages = layout.visible(current_index);
    bool ready = true;
    // A side is worth waiting for only if the worker can still deliver it. One that has to be
    // composed here, such as a page whose preload failed, counts as ready; otherwise the old page
    // would stay for good.
    for (const int side : {pages.left, pages.right}) {
        if (side >= 0 && !_preload_raw_pixmap_pool.contains(side) && !_composes_on_main_thread(side))
            ready = false;
    }
    // The canvas keeps its old picture while the slider and counter already show the new index.
    // The preload handlers call update_view again once the missing sides have arrived or failed.
    if (!ready && keep_page && !force_immediate) {
        _trigger_preload_next_pages(current_index);
        update_slider_range();
        return;
    }

    // Reading a side can expand a text file in place, which moves the pages behind it: a side
    // taken before that (from the pool, or its bytes read) belongs to a page that has moved on,
    // and the pair is taken again. A pair that keeps moving is shown but neither pooled nor kept.
    QPixmap sides[2];
    VisiblePages shown = pages;
    bool settled = false;
    for (int attempt = 0; attempt < 3 && !settled; ++attempt) {
        shown = _spread_layout().visible(current_index);
        const int indexes[2] = {shown.left, shown.right};
        QByteArray bytes[2];
        bool pooled[2] = {false, false};
        // Each tag identifies the page a side was taken from. Say side 0 is page 5 and side 1 is
        // page 4: if reading 4 expands it, index 5 holds another page, its tag no longer matches,
        // and both sides are taken again.
        quint64 tags[2] = {0, 0};
        for (int s = 0; s < 2; ++s) {
            sides[s] = QPixmap();
            const int side = indexes[s];
            if (side < 0)
                continue;
            pooled[s] = _preload_raw_pixmap_pool.contains(side);
            if (pooled[s])
                sides[s] = _preload_raw_pixmap_pool.value(side);
            else
                bytes[s] = extract_single_page_bytes(side);
            // Taken after the read, so that an expansion caused by reading this very side does not
            // count against its own tag.
            if (side < _book.pages().size())
                tags[s] = page_tag_of(_book.pages().at(side));
            // The view has this page in hand now, so a queued preload of it would only repeat the
            // work.
            if (preload_worker)
                preload_worker->remove_queued_task(side);
        }
        // Both tests are needed: a changed page count can pair the pages differently, and an
        // unchanged pair of indexes can hold other pages.
        settled = _spread_layout().visible(current_index) == shown;
        for (int s = 0; s < 2 && settled; ++s) {
            const int side = indexes[s];
            settled = side < 0 || (side < _book.pages().size() && page_tag_of(_book.pages().at(side)) == tags[s]);
        }
        // The first two attempts start over. The third goes on to decode what it has, with settled
        // still false, so its pixmaps stay out of the pool and the cache.
        if (!settled && attempt < 2)
            continue;
        // With both sides to decode, the second decodes on its own thread meanwhile, so that a
        // spread costs the wall time of one page.
        std::future<QImage> second;
        // Worth a thread only if both sides have bytes; a pooled, absent or empty side leaves at
        // most one to decode. The arguments are evaluated on this thread, so the decoding thread
        // works on its own handle to the bytes and never reads the book.
        if (!bytes[0].isEmpty() && !bytes[1].isEmpty()) {
            second = std::async(std::launch::async, page_decoder::decode_page, bytes[1],
                                _is_avif_page(indexes[1]), page_decoder::avif_available());
        }
        for (int s = 0; s < 2; ++s) {
            const int side = indexes[s];
            if (side < 0 || pooled[s])
                continue;
            // get() waits for the decoding thread. The conversion stays on this thread because
            // pixmaps belong to the GUI thread, and the size limit is applied just as
            // process_bytes_to_pixmap does it.
            if (s == 1 && second.valid())
                sides[s] = QPixmap::fromImage(page_decoder::limit_size(second.get(), _max_image_dimension()));
            else
                sides[s] = process_bytes_to_pixmap(bytes[s], side);
            if (settled)
                _preload_raw_pixmap_pool.insert(side, sides[s]);
        }
    }
    if (manga_display)
        manga_display->update_canvas(sides[0], sides[1], spread_mode, page_shift);
    // The entry records the modes and the two page indexes along with the pixmaps.
    if (settled) {
        _push_to_pixmap_cache(key, SpreadEntry{sides[0], sides[1], spread_mode, page_shift,
                                               is_right_to_left, shown.left, shown.right});
    }
    update_slider_range();
    QTimer::singleShot(100, this, &MangaViewer::force_restore_focus);
    _trigger_preload_next_pages(current_index);
}

// Undoes what _show_video_page set: stops the player, brings the canvas and the shortcuts back,
// and swaps the time label and video controls for the page counter.
void MangaViewer::_show_image_page_chrome()
{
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
    // In a right-to-left book the slider runs from the right as well; a video page always uses the
    // normal direction.
    if (page_slider)
        page_slider->setInvertedAppearance(is_right_to_left);
    // A video page put its name into the title; an image page takes the plain title back.
    if (windowTitle() != WINDOW_TITLE)
        setWindowTitle(WINDOW_TITLE);
}

// True for pages that no preload will bring: the preloader skips them and the view does not wait
// for them. An index outside the book counts too, which also lets callers use this as their bounds
// check.
bool MangaViewer::_composes_on_main_thread(int index) const
{
    if (index < 0 || index >= _book.pages().size())
        return true;
    const PageNode &node = _book.pages().at(index);
    if (is_video_page(node) || Book::needs_main_thread(node))
        return true;
    // The mark counts only while the tag matches. If page 7 failed and an expansion then puts
    // another page at 7, that page is preloaded normally.
    const auto failed = _preload_failed_pages.constFind(index);
    return failed != _preload_failed_pages.cend() && *failed == page_tag_of(node);
}

// The stores are keyed by page index, so once pages move, what is held from that index on may
// belong to other pages. With index 5, failed marks for 5 and above go and those below stay.
void MangaViewer::_drop_display_stores_from(int index)
{
    pixmap_cache.drop_from_index(index);
    _preload_raw_pixmap_pool.drop_from_index(index);
    _preload_failed_pages.removeIf([index](const auto &it) { return it.key() >= index; });
}

// ----- Page bytes and decoding -----

QByteArray MangaViewer::extract_single_page_bytes(int index)
{
    // Can change the page list, since reading a text file may expand it in place; indexes taken
    // before the call have to be checked again afterwards.
    return _book.read_page(index);
}

// Worked out from the setting on each call, so a change applies from the next page decoded or
// requested.
std::optional<int> MangaViewer::_max_image_dimension() const
{
    return page_decoder::max_dimension_from_setting(_app_settings.max_image_dimension);
}

// Goes by the page's name, not its bytes; an index outside the book gives false.
bool MangaViewer::_is_avif_page(int index) const
{
    return index >= 0 && index < _book.pages().size()
           && page_decoder::is_avif_name(_book.pages().at(index).display_name);
}

// Empty or undecodable bytes give a null pixmap, which the canvas shows as no page. The index
// serves only to tell whether the name is that of an AVIF page. Must run on the GUI thread, as it
// creates a pixmap.
QPixmap MangaViewer::process_bytes_to_pixmap(const QByteArray &img_bytes, int index_ref)
{
    if (img_bytes.isEmpty())
        return {};
    QImage image = page_decoder::decode_page(img_bytes, _is_avif_page(index_ref));
    if (image.isNull())
        return {};
    return QPixmap::fromImage(page_decoder::limit_size(image, _max_image_dimension()));
}

// ----- Spread cache and preload requests -----

void MangaViewer::refresh_cache_limit_config()
{
    memory_cache_limit = 15;
    pixmap_cache.set_limit(memory_cache_limit);
}

void MangaViewer::_push_to_pixmap_cache(int key, const SpreadEntry &entry)
{
    // Applied before each push, so a limit changed since the last one is in force before the new
    // entry goes in.
    pixmap_cache.set_limit(memory_cache_limit);
    pixmap_cache.push(key, entry);
}

// Takes in a page decoded by the worker: pools it, composes its spread into the cache if both
// sides are there, and redraws if that spread is the current one. A tag of zero skips the check
// for stale pages.
void MangaViewer::_on_preload_bytes_ready(int target_idx, const QImage &qimg, quint64 page_tag)
{
    if (target_idx < 0 || target_idx >= _book.pages().size())
        return;
    // A page decoded for another book, or for pages an expansion has moved since, is stale.
    if (page_tag != 0 && page_tag_of(_book.pages().at(target_idx)) != page_tag)
        return;
    // The request carried the limit of its time; the setting may have changed while the page was
    // being decoded.
    const QImage limited = page_decoder::limit_size(qimg, _max_image_dimension());
    const QPixmap pixmap = QPixmap::fromImage(limited);
    if (pixmap.isNull())
        return;
    _preload_raw_pixmap_pool.insert(target_idx, pixmap);
    // A page that has arrived is no longer a failed one, so later passes may preload it again.
    _preload_failed_pages.remove(target_idx);

    const SpreadLayout layout = _spread_layout();
    const int arrived_key = layout.display_key(target_idx);
    const VisiblePages pages = spread_mode ? layout.visible(target_idx) : VisiblePages{target_idx, -1};
    // The flags differ when a side will never come from the worker. With page 6 pooled and page 7
    // marked as failed, all_pooled is false, so nothing is cached, but ready is true, so the view
    // runs again and composes 7 itself.
    bool all_pooled = true;
    bool ready = true;
    for (const int side : {pages.left, pages.right}) {
        if (side < 0 || _preload_raw_pixmap_pool.contains(side))
            continue;
        all_pooled = false;
        if (!_composes_on_main_thread(side))
            ready = false;
    }
    // Done for spreads ahead of the reader too, so that turning to one finds it already composed.
    if (all_pooled && !pixmap_cache.usable(arrived_key, spread_mode, page_shift, is_right_to_left)) {
        auto side_pixmap = [this](int side) {
            return side >= 0 ? _preload_raw_pixmap_pool.value(side) : QPixmap();
        };
        _push_to_pixmap_cache(arrived_key, SpreadEntry{side_pixmap(pages.left), side_pixmap(pages.right),
                                                       spread_mode, page_shift, is_right_to_left,
                                                       pages.left, pages.right});
    }
    if (!ready)
        return;
    // Comparing keys rather than indexes lets either half of the current spread trigger the
    // redraw. The call is queued and uses whatever page is current when it runs.
    if (current_index >= 0 && layout.display_key(current_index) == arrived_key)
        QTimer::singleShot(0, this, [this] { update_view(); });
}

// Unlike an arrived page, a failed one must match its tag in every case.
void MangaViewer::_on_preload_page_failed(int target_idx, quint64 page_tag)
{
    if (target_idx < 0 || target_idx >= _book.pages().size()
        || page_tag_of(_book.pages().at(target_idx)) != page_tag)
        return;
    // From now on _composes_on_main_thread is true for this page, so it is neither waited for nor
    // requested again while its tag stays the same.
    _preload_failed_pages.insert(target_idx, page_tag);
    // The view may be keeping the old page for this one: compose without it now.
    const SpreadLayout layout = _spread_layout();
    if (current_index >= 0 && layout.display_key(current_index) == layout.display_key(target_idx))
        QTimer::singleShot(0, this, [this] { update_view(); });
}

// Runs before each preload pass but acts only once a worker exists, and then a single time; a
// second connection would deliver every failure twice.
void MangaViewer::_connect_preload_source()
{
    if (_preload_source_connected || !preload_worker)
        return;
    _preload_source_connected = true;
    PreloadPageSource source = book_page_source(_book);
    // Read through the lambda, so the source gets the page current at the moment of asking, not
    // the one at setup.
    source.current_index = [this] { return current_index; };
    preload_worker->set_page_source(source);
    // Queued, so the handler, which changes display state, runs from this object's own event loop.
    connect(preload_worker, &PreloadWorker::page_failed, this, &MangaViewer::_on_preload_page_failed,
            Qt::QueuedConnection);
}

// Trims the pool around the given page, then replaces the worker's queue with the pages the plan
// wants next. The trimming comes first because it must also happen when the pass itself is held
// back.
void MangaViewer::_trigger_preload_next_pages(int index)
{
    if (!preload_worker || _book.pages().isEmpty() || index < 0)
        return;
    const int ahead = _app_settings.preload_page_count;
    const SpreadLayout layout = _spread_layout();
    const PreloadPlan plan = plan_preload(layout, index, ahead);
    // The pool is kept to the pass's stretch also while passes are held back (held key, slider
    // drag), when the view decodes every page it passes itself.
    if (!_preload_raw_pixmap_pool.isEmpty())
        _preload_raw_pixmap_pool.trim(plan.keep_low, plan.keep_high);
    if (current_repeat_direction != 0 || (page_slider && page_slider->isSliderDown()))
        return;

    _connect_preload_source();
    // Requests made for an earlier position are dropped before the new plan's pages go in.
    preload_worker->clear_queue();
    preload_worker->set_purge_reach(plan.reach_behind, plan.reach_ahead);
    const std::optional<int> limit = _max_image_dimension();
    for (const int page : plan.targets) {
        // Passes over pages already composed, pooled or queued, and those the worker cannot
        // deliver. The last test also rejects an index outside the book, so the lookup below
        // always has a valid one.
        if (pixmap_cache.usable(layout.display_key(page), spread_mode, page_shift, is_right_to_left)
            || _preload_raw_pixmap_pool.contains(page) || preload_worker->is_queued(page)
            || _composes_on_main_thread(page))
            continue;
        const PageNode &node = _book.pages().at(page);
        preload_worker->request_preload(page, node, page_tag_of(node), limit);
    }
}

// ----- Reading positions -----

int MangaViewer::load_book_page_history(const QString &book_path)
{
    // Without a settings store every book starts at its first page.
    if (!settings)
        return 0;
    return page_history::read(_app_settings.book_page_history_json, book_path);
}

void MangaViewer::save_book_page_history(const QString &book_path, int index)
{
    if (!settings)
        return;
    const std::optional<QString> text =
        page_history::record(_app_settings.book_page_history_json, book_path, index);
    // An empty result means that there is nothing to write, so the setting is left alone.
    if (text)
        _write_setting(AppSettings::Key::book_page_history_json, *text);
}

// ----- Video pages -----

QString MangaViewer::_video_file_for_current_page()
{
    // A copy, so it stays valid while the book's page is changed further down. Needs a valid
    // current_index, which update_view has made sure of.
    const PageNode node = _book.pages().at(current_index);
    if (node.type == page_kind::local_file)
        return node.file_path;
    // The temporary copy from an earlier visit is used again; if the file is gone, it is extracted
    // anew.
    if (!node.temp_file_path.isEmpty() && QFileInfo::exists(node.temp_file_path))
        return node.temp_file_path;
    const QByteArray bytes = extract_bytes_from_node(node);
    if (bytes.isEmpty())
        return {};
    const QString path = PrivateTempDir::write_file(bytes, video_temp_suffix(current_index, node.display_name));
    if (path.isEmpty()) {
        QTextStream(stdout) << "[VIDEO_TEMP_WRITE_ERROR] could not write the video page "
                            << node.display_name << " into the temporary folder\n";
        return {};
    }
    // Remembered so that the next call returns the same path, which also lets _show_video_page
    // recognise the video already loaded.
    _book.set_page_temp_file(current_index, path);
    return path;
}

// Switches to the player and hands the slider over to the playback position, which is why
// update_slider_range is not called here.
void MangaViewer::_show_video_page(int total)
{
    if (canvas_stacked_widget)
        canvas_stacked_widget->setCurrentIndex(1);
    set_shortcuts_enabled(shortcut_left, shortcut_right, false);
    if (lbl_page_counter)
        lbl_page_counter->hide();
    if (lbl_video_time)
        lbl_video_time->show();
    if (video_mini_controls)
        video_mini_controls->show();
    if (page_slider)
        page_slider->setInvertedAppearance(false);

    const QString path = _video_file_for_current_page();
    if (video_player && !path.isEmpty() && QFileInfo::exists(path)) {
        const QString playing = video_player->source().toLocalFile();
        // Paths compare exactly: file names that differ only in letter case are other files here.
        if (playing.isEmpty() || QDir::cleanPath(playing) != QDir::cleanPath(path)) {
            video_player->setSource(QUrl::fromLocalFile(path));
            video_player->play();
            if (btn_video_play_pause)
                btn_video_play_pause->setText(QStringLiteral("⏸️"));
        }
    }
    if (page_slider && video_player) {
        // The value is the position in milliseconds, not a page number; with signals on, setting
        // it would look like a seek.
        page_slider->blockSignals(true);
        page_slider->setValue(int(video_player->position()));
        page_slider->blockSignals(false);
    }
    if (lbl_page_counter)
        lbl_page_counter->setText(QStringLiteral("[%1 / %2]").arg(current_index + 1).arg(total));

    const QString display_name = _book.pages().at(current_index).display_name;
    QString name = display_name;
    const QFileInfo book(_book.target_path());
    // A folder keeps its full name, while a file loses only its last extension: "vol.01.zip"
    // becomes "vol.01". If the path no longer exists, the page's own name stands alone.
    if (!_book.target_path().isEmpty() && book.exists())
        name = (book.isDir() ? book.fileName() : book.completeBaseName()) + QStringLiteral(" ＞ ") + display_name;
    setWindowTitle(QStringLiteral("%1 - [%2/%3] %4").arg(WINDOW_TITLE).arg(current_index + 1).arg(total).arg(name));
    QTimer::singleShot(100, this, &MangaViewer::force_restore_focus);
}
