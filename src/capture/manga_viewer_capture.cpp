// Screenshots, video controls and clip export.
#include "app/manga_viewer.h"

void MangaViewer::capture_entire_view()
{
}

void MangaViewer::start_range_capture()
{
}

void MangaViewer::save_screenshot_pixmap(const QPixmap &pixmap, const QString &prefix)
{
    Q_UNUSED(pixmap);
    Q_UNUSED(prefix);
}

void MangaViewer::open_screenshot_folder_in_finder()
{
}

void MangaViewer::_on_video_media_status_changed(QMediaPlayer::MediaStatus status)
{
    Q_UNUSED(status);
}

void MangaViewer::_on_video_position_changed(qint64 position)
{
    Q_UNUSED(position);
}

void MangaViewer::skip_video_backward()
{
}

void MangaViewer::skip_video_forward()
{
}

void MangaViewer::toggle_video_playback()
{
}

void MangaViewer::toggle_video_mute()
{
}

void MangaViewer::on_video_volume_changed(int value)
{
    Q_UNUSED(value);
}

void MangaViewer::toggle_video_segment_record()
{
}
