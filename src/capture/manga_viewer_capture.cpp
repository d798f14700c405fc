// Screenshots, video controls and clip export.
#include "app/manga_viewer.h"

#include "app/app_constants.h"
#include "capture/screenshot_naming.h"
#include "capture/video_time.h"
#include "display/manga_canvas_view.h"
#include "input/click_warp_slider.h"

#include <QAudioOutput>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// Gives a null pixmap when there is no widget, no sink or no valid frame. Callers need to test
// `isNull` before relying on it.
QPixmap current_video_frame(QVideoWidget *video_widget)
{
    QVideoSink *sink = video_widget ? video_widget->videoSink() : nullptr;
    if (!sink)
        return {};
    const QVideoFrame frame = sink->videoFrame();
    return frame.isValid() ? QPixmap::fromImage(frame.toImage()) : QPixmap();
}

} // namespace

QString MangaViewer::screenshot_folder_setting() const
{
    const QString fallback = QDir(CURRENT_DIR()).filePath(QStringLiteral("screenshot"));
    // The fallback also serves when the key is not in the settings, so both cases lead to the same
    // folder.
    return settings ? settings->value(QStringLiteral("screenshot_path"), fallback).toString()
                    : fallback;
}

void MangaViewer::capture_entire_view()
{
    if (loaded_images_map.isEmpty())
        return;
    QPixmap shot;
    // Position 1 of the stack is the page that shows the video.
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1)
        shot = current_video_frame(video_widget); // a grab of the video surface comes out black
    // Covers still pages as well as a video that has no frame to give; the image view is grabbed
    // instead.
    if (shot.isNull() && manga_display)
        shot = manga_display->viewport()->grab();
    save_screenshot_pixmap(shot, QStringLiteral("full"));
    // Focus is restored from the event loop 50 ms later. With `this` as context, the call is
    // dropped if the viewer is destroyed first.
    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

void MangaViewer::start_range_capture()
{
    if (loaded_images_map.isEmpty() || !manga_display)
        return;
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        // Playback stops before the frame is taken, so the frozen picture matches the place where
        // the video stands.
        if (video_player)
            video_player->pause();
        if (btn_video_play_pause)
            btn_video_play_pause->setText(QStringLiteral("▶️"));
        const QPixmap frame = current_video_frame(video_widget);
        if (!frame.isNull()) {
            // The selection is made on the image canvas, so the frame is drawn there first and
            // then that page is brought to the front. Without a valid frame the stack stays where
            // it is.
            manga_display->update_canvas(frame, QPixmap(), false, false);
            canvas_stacked_widget->setCurrentIndex(0);
        }
    }
    manga_display->enter_sniper_mode();
}

void MangaViewer::save_screenshot_pixmap(const QPixmap &pixmap, const QString &prefix)
{
    const QString setting = screenshot_folder_setting();
    // When the configured folder can't be had, the shot goes to `CURRENT_DIR()` rather than being
    // lost.
    const QString folder = ensure_screenshot_folder(setting) ? setting : CURRENT_DIR();
    const QString format =
        settings ? settings->value(QStringLiteral("screenshot_format"), QStringLiteral("PNG")).toString()
                 : QStringLiteral("PNG");
    const QString name = screenshot_file_name(prefix, current_target_path, current_index,
                                              QDateTime::currentDateTime(), format);
    const QString full_path = QDir(folder).filePath(name);
    // `save` fails for a null pixmap, so an empty shot leaves no file and no message. The Latin-1
    // temporary lives until the whole call ends, which keeps the format pointer valid.
    if (pixmap.save(full_path, screenshot_writer_format(format).toLatin1().constData())) {
        std::printf("[SCREENSHOT] 💾 保存成功: %s\n", full_path.toUtf8().constData());
        std::fflush(stdout);
    }
}

void MangaViewer::open_screenshot_folder_in_finder()
{
    const QString folder = screenshot_folder_setting();
    // Unlike saving, opening has no substitute folder: if the configured one can't be provided,
    // nothing opens.
    if (!ensure_screenshot_folder(folder))
        return;
    // The path is made absolute because a relative one gives no usable file URL.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folder).absoluteFilePath()));
}

void MangaViewer::_on_video_media_status_changed(QMediaPlayer::MediaStatus status)
{
    // Other states, such as loading or buffering, also arrive here and must not restart the video
    // or turn the page.
    if (status != QMediaPlayer::EndOfMedia)
        return;
    if (is_slideshow_loop && video_player) {
        video_player->setPosition(0);
        video_player->play();
    }
    if (btn_slideshow_toggle && btn_slideshow_toggle->isChecked())
        slideshow_next();
}

// Carries the player's position over to the slider and the time label; the values are in
// milliseconds.
void MangaViewer::_on_video_position_changed(qint64 position)
{
    const qint64 duration = video_player ? std::max<qint64>(0, video_player->duration()) : 0;
    if (page_slider) {
        // Has to stand before `setMaximum`, which can itself change the value. Without it, each
        // playback step would reach the slider's listeners as if the user had moved it.
        const QSignalBlocker blocker(page_slider);
        // The slider takes an int, so longer durations are capped at INT_MAX, about 24.8 days in
        // milliseconds.
        page_slider->setMaximum(int(std::min<qint64>(duration, INT_MAX)));
        // While the user holds the handle it is left alone, or playback would pull it away; the
        // time label goes on running.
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
    // Stops at the end: at 55000 of 60000 ms the target of 65000 becomes 60000.
    if (video_player)
        video_player->setPosition(std::min(video_player->duration(), video_player->position() + 10000));
}

void MangaViewer::toggle_video_playback()
{
    if (!video_player)
        return;
    // Read before the player is told anything, since the button text below depends on the state
    // before the switch. The button shows what the next press will do.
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
        // Remembered before the slider goes to 0, as the old value is gone after that. Muting at
        // 70 stores 70, and the next call sets it again.
        pre_mute_volume = video_volume_slider->value();
        video_volume_slider->setValue(0);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔇"));
    } else {
        // Also reached when the slider was pulled to 0 by hand; the volume then returns to the one
        // stored at the last mute.
        video_volume_slider->setValue(pre_mute_volume);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔊"));
    }
}

void MangaViewer::on_video_volume_changed(int value)
{
    // QAudioOutput expects a linear factor from 0 to 1, so a slider value of 35 becomes 0.35.
    if (audio_output)
        audio_output->setVolume(float(value) / 100.0f);
    // The symbol follows the value, so dragging the slider to 0 shows the muted sign too, without
    // `toggle_video_mute`.
    if (btn_video_mute)
        btn_video_mute->setText(value == 0 ? QStringLiteral("🔇") : QStringLiteral("🔊"));
}

void MangaViewer::toggle_video_segment_record()
{
}
