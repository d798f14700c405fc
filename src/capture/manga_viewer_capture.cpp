// Screenshots, video controls and clip export.
#include "app/manga_viewer.h"

#include "app/app_constants.h"
#include "capture/video_time.h"
#include "input/click_warp_slider.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <climits>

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
    const QString folder =
        settings ? settings->value(QStringLiteral("screenshot_path"),
                                   QDir(CURRENT_DIR()).filePath(QStringLiteral("screenshot")))
                       .toString()
                 : QString();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

void MangaViewer::_on_video_media_status_changed(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::EndOfMedia)
        return;
    if (is_slideshow_loop && video_player) {
        video_player->setPosition(0);
        video_player->play();
    }
    if (btn_slideshow_toggle && btn_slideshow_toggle->isChecked())
        slideshow_next();
}

void MangaViewer::_on_video_position_changed(qint64 position)
{
    const qint64 duration = video_player ? std::max<qint64>(0, video_player->duration()) : 0;
    if (page_slider) {
        const QSignalBlocker blocker(page_slider);
        page_slider->setMaximum(int(std::min<qint64>(duration, INT_MAX)));
        if (!page_slider->isSliderDown())
            page_slider->setValue(int(std::min<qint64>(position, INT_MAX)));
    }
    if (lbl_video_time)
        lbl_video_time->setText(format_video_time(position, duration));
}

void MangaViewer::skip_video_backward()
{
    if (video_player)
        video_player->setPosition(std::max<qint64>(0, video_player->position() - 10000));
}

void MangaViewer::skip_video_forward()
{
    if (video_player)
        video_player->setPosition(std::min(video_player->duration(), video_player->position() + 10000));
}

void MangaViewer::toggle_video_playback()
{
    if (!video_player)
        return;
    const bool playing = video_player->playbackState() == QMediaPlayer::PlayingState;
    if (playing)
        video_player->pause();
    else
        video_player->play();
    if (btn_video_play_pause)
        btn_video_play_pause->setText(playing ? QStringLiteral("▶️") : QStringLiteral("⏸️"));
}

void MangaViewer::toggle_video_mute()
{
    if (!video_volume_slider)
        return;
    // The volume changes only through the slider, whose signal reaches the audio output.
    if (video_volume_slider->value() > 0) {
        pre_mute_volume = video_volume_slider->value();
        video_volume_slider->setValue(0);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔇"));
    } else {
        video_volume_slider->setValue(pre_mute_volume);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔊"));
    }
}

void MangaViewer::on_video_volume_changed(int value)
{
    if (audio_output)
        audio_output->setVolume(float(value) / 100.0f);
    if (btn_video_mute)
        btn_video_mute->setText(value == 0 ? QStringLiteral("🔇") : QStringLiteral("🔊"));
}

void MangaViewer::toggle_video_segment_record()
{
}
