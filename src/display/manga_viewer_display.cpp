// Showing pages: visible pages, turning, the slider range, decoding and the caches.
#include "app/manga_viewer.h"

#include "display/preload_worker.h"

#include <QTimer>

void MangaViewer::update_view(int text_trigger, bool force_immediate)
{
    Q_UNUSED(text_trigger);
    Q_UNUSED(force_immediate);
}

std::pair<int, int> MangaViewer::get_visible_pages(int index) const
{
    Q_UNUSED(index);
    return {-1, -1};
}

void MangaViewer::next_page()
{
}

void MangaViewer::prev_page()
{
}

void MangaViewer::go_to_first_page()
{
}

void MangaViewer::update_slider_range()
{
}

int MangaViewer::load_book_page_history(const QString &book_path)
{
    Q_UNUSED(book_path);
    return 0;
}

QByteArray MangaViewer::extract_single_page_bytes(int index)
{
    Q_UNUSED(index);
    return {};
}

QPixmap MangaViewer::process_bytes_to_pixmap(const QByteArray &img_bytes, int index_ref)
{
    Q_UNUSED(img_bytes);
    Q_UNUSED(index_ref);
    return {};
}

void MangaViewer::refresh_cache_limit_config()
{
    memory_cache_limit = 15;
}

void MangaViewer::_on_preload_bytes_ready(int target_idx, const QImage &qimg)
{
    Q_UNUSED(target_idx);
    Q_UNUSED(qimg);
}

void MangaViewer::_on_key_repeat_tick()
{
}

void MangaViewer::_execute_single_step_page(int direction)
{
    Q_UNUSED(direction);
}

void MangaViewer::toggle_spread_mode()
{
}

void MangaViewer::toggle_page_shift()
{
}

void MangaViewer::reset_slideshow_timer_on_action()
{
    if (slideshow_timer && slideshow_timer->isActive())
        start_slideshow_timer();
}
