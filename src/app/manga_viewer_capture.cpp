// Screenshots, video controls and clip export.
#include "app/manga_viewer.h"

#include "capture/clip_export.h"
#include "capture/screenshot_file.h"
#include "capture/screenshot_naming.h"
#include "core/app_constants.h"
#include "core/app_settings.h"
#include "core/language.h"
#include "core/video_time.h"
#include "display/manga_canvas_view.h"
#include "input/click_warp_slider.h"

#include <QAudioOutput>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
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
#include <utility>

namespace {

// Reads the frame the video sink holds at this moment. A missing widget, a missing sink or an
// invalid frame each give a null pixmap, so callers test isNull() before they use the result.
QPixmap current_video_frame(QVideoWidget *video_widget)
{
    QVideoSink *sink = video_widget ? video_widget->videoSink() : nullptr;
    if (!sink)
        return {};
    const QVideoFrame frame = sink->videoFrame();
    return frame.isValid() ? QPixmap::fromImage(frame.toImage()) : QPixmap();
}

bool japanese(const QString &lang)
{
    return text_language(lang) == Language::japanese;
}

// When notify is set it takes the place of the modal box and receives only the title and text; the
// icon matters just for the real box. A real box blocks its caller until the user closes it.
void show_capture_box(QWidget *window, const MangaViewer::MessageBoxStandIn &notify, QMessageBox::Icon icon,
                      const QString &title, const QString &text)
{
    if (notify) {
        notify(title, text);
        return;
    }
    if (icon == QMessageBox::Warning)
        QMessageBox::warning(window, title, text);
    else
        QMessageBox::information(window, title, text);
}

// Shared by the two ways an export can end without a clip: ffmpeg could not be started, or the
// last run permitted failed.
void show_clip_export_failed(QWidget *window, const MangaViewer::MessageBoxStandIn &notify, const QString &lang)
{
    show_capture_box(window, notify, QMessageBox::Warning, QStringLiteral("Error"),
                     japanese(lang) ? QStringLiteral(
                         "❌ 動画切り出しに失敗しました。ファイル形式またはFFmpegの設定を確認してください。")
                                    : QStringLiteral("❌ Failed to export segment. Check file format or FFmpeg."));
}

}  // namespace

QString MangaViewer::screenshot_folder_setting() const
{
    return _app_settings.screenshot_path;
}

void MangaViewer::capture_entire_view()
{
    if (_book.pages().isEmpty())
        return;
    QPixmap shot;
    // Index 1 of the stack is the video page and index 0 the page canvas; the other methods here
    // test the same number.
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1)
        shot = current_video_frame(video_widget);  // a grab of the video surface comes out black
    // Reached for image pages, and also for a video page whose sink had no valid frame, since the
    // pixmap is then still null.
    if (shot.isNull() && manga_display)
        shot = manga_display->viewport()->grab();
    save_screenshot_pixmap(shot, QStringLiteral("full"));
    QTimer::singleShot(50, this, &MangaViewer::force_restore_focus);
}

// The range is picked on the page canvas, so a video page first has its current frame copied there
// and the stack switched to index 0. From then on position reports no longer move the page slider,
// because their handler returns unless index 1 is shown.
void MangaViewer::start_range_capture()
{
    if (_book.pages().isEmpty() || !manga_display)
        return;
    if (canvas_stacked_widget && canvas_stacked_widget->currentIndex() == 1) {
        // Playback is paused before the frame is read, so the picture offered for selection is the
        // one the video stands at. The button is set by hand to match.
        if (video_player)
            video_player->pause();
        if (btn_video_play_pause)
            btn_video_play_pause->setText(QStringLiteral("▶️"));
        const QPixmap frame = current_video_frame(video_widget);
        if (!frame.isNull()) {
            manga_display->update_canvas(frame, QPixmap(), false, false);
            canvas_stacked_widget->setCurrentIndex(0);
        }
    }
    manga_display->enter_sniper_mode();
}

void MangaViewer::save_screenshot_pixmap(const QPixmap &pixmap, const QString &prefix)
{
    const QString setting = screenshot_folder_setting();
    const QString folder = ensure_screenshot_folder(setting) ? setting : CURRENT_DIR();
    const QString format = _app_settings.screenshot_format;
    const QString name =
        screenshot_file_name(prefix, _book.target_path(), current_index, QDateTime::currentDateTime(), format);
    const QString full_path = unused_screenshot_path(folder, name);
    const QString problem = write_screenshot_file(
        pixmap.toImage(), full_path, screenshot_writer_format(format).toLatin1(), text_language(current_lang));
    if (problem.isEmpty()) {
        std::printf("[SCREENSHOT] 💾 保存成功: %s\n", full_path.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    show_capture_box(this, capture_notify, QMessageBox::Warning, QStringLiteral("Error"),
                     (japanese(current_lang) ? QStringLiteral("❌ スクリーンショットを保存できませんでした。\n📂 ")
                                             : QStringLiteral("❌ Could not save the screenshot.\n📂 "))
                         + full_path + u'\n' + problem);
}

void MangaViewer::open_screenshot_folder_in_finder()
{
    const QString folder = screenshot_folder_setting();
    // This has to come before the QFileInfo is built, so that a folder created here is seen as
    // one. Its result is not needed, as the isDir() test below decides.
    ensure_screenshot_folder(folder);
    // Only a folder goes to the desktop: a file standing at that path could be run by it.
    const QFileInfo info(folder);
    if (!folder.isEmpty() && info.isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void MangaViewer::_on_video_media_status_changed(QMediaPlayer::MediaStatus status)
{
    if (status != QMediaPlayer::EndOfMedia)
        return;
    // The loop flag is the one that also lets page turning wrap around; for a video it means
    // rewinding and playing again.
    if (is_slideshow_loop && video_player) {
        video_player->setPosition(0);
        video_player->play();
    } else if (btn_video_play_pause) {
        // The video stays at its end, stopped: a press plays it again.
        btn_video_play_pause->setText(QStringLiteral("▶️"));
    }
    // Tested apart from the loop flag: with both on, the video is rewound and the slideshow still
    // moves on.
    if (btn_slideshow_toggle && btn_slideshow_toggle->isChecked())
        slideshow_next();
}

void MangaViewer::_on_video_position_changed(qint64 position)
{
    // Reports also come when the player stops on leaving a video page; the page slider is the
    // seek bar only while a video page is shown.
    if (!canvas_stacked_widget || canvas_stacked_widget->currentIndex() != 1)
        return;
    // A missing player or a negative duration counts as 0, which keeps the slider's maximum from
    // going below zero.
    const qint64 duration = video_player ? std::max<qint64>(0, video_player->duration()) : 0;
    if (page_slider) {
        // The slider follows playback here, so its signals are held back; otherwise each report
        // would look like a move made by the user.
        const QSignalBlocker blocker(page_slider);
        // Positions are 64-bit milliseconds but a slider holds an int, so both values are capped
        // at INT_MAX, about 24.8 days. The maximum is set before the value because a slider clamps
        // its value to the range it has at that time.
        page_slider->setMaximum(int(std::min<qint64>(duration, INT_MAX)));
        // While the user drags the handle it is left where it is; the time label below still
        // follows the playback.
        if (!page_slider->isSliderDown())
            page_slider->setValue(int(std::min<qint64>(position, INT_MAX)));
    }
    if (lbl_video_time)
        lbl_video_time->setText(format_video_time(position, duration));
}

void MangaViewer::skip_video_backward()
{
    QMediaPlayer *player = ensure_video_player();
    // Positions and offsets are in milliseconds, so this asks for a target ten seconds back.
    player->setPosition(video_seek_target(player->position(), player->duration(), -10000));
}

void MangaViewer::skip_video_forward()
{
    QMediaPlayer *player = ensure_video_player();
    player->setPosition(video_seek_target(player->position(), player->duration(), 10000));
}

void MangaViewer::toggle_video_playback()
{
    QMediaPlayer *player = ensure_video_player();
    // The state is read once, before play() or pause() changes it, so the button text below can
    // still be chosen from the old state. The button shows what the next press will do: pausing
    // puts the play sign on it.
    const bool playing = player->playbackState() == QMediaPlayer::PlayingState;
    if (playing)
        player->pause();
    else
        player->play();
    if (btn_video_play_pause)
        btn_video_play_pause->setText(playing ? QStringLiteral("▶️") : QStringLiteral("⏸️"));
}

void MangaViewer::toggle_video_mute()
{
    if (!video_volume_slider)
        return;
    // The volume changes only through the slider, whose signal reaches the audio output.
    if (video_volume_slider->value() > 0) {
        // Stored only when the slider is above 0, so a mute never records silence as the volume to
        // return to. From 70, the first press stores 70 and sets 0; the next press sets 70 again.
        pre_mute_volume = video_volume_slider->value();
        video_volume_slider->setValue(0);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔇"));
    } else {
        // Also taken when the user dragged the slider down to 0; the volume then returns to
        // whatever pre_mute_volume last held.
        video_volume_slider->setValue(pre_mute_volume);
        if (btn_video_mute)
            btn_video_mute->setText(QStringLiteral("🔊"));
    }
}

void MangaViewer::on_video_volume_changed(int value)
{
    // The slider's value is a percentage and the audio output takes a linear factor from 0 to 1:
    // 35 becomes 0.35.
    if (audio_output)
        audio_output->setVolume(float(value) / 100.0f);
    if (btn_video_mute)
        btn_video_mute->setText(value == 0 ? QStringLiteral("🔇") : QStringLiteral("🔊"));
}

// Returns true without showing anything when a program was found. Otherwise it explains the
// problem in a box and returns false, so callers only have to stop.
bool MangaViewer::ensure_ffmpeg_installed()
{
    const FfmpegLookup found = look_up_ffmpeg(CURRENT_DIR());
    if (!found.program.isEmpty())
        return true;
    const bool ja = japanese(current_lang);
    if (!found.not_executable.isEmpty()) {
        // There, but not to be run: saying it is missing would send the user looking for it.
        show_capture_box(
            this, capture_notify, QMessageBox::Warning,
            ja ? QStringLiteral("🎥 ffmpeg を実行できません") : QStringLiteral("🎥 ffmpeg Not Executable"),
            ja ? QStringLiteral("アプリフォルダの 'ffmpeg' には実行権限がないため、実行できません：\n📂 ")
                     + found.not_executable
                     + QStringLiteral("\n\n実行権限を付与するか（chmod +x）、ffmpeg "
                                      "パッケージをインストールしてください（apt install ffmpeg）。")
               : QStringLiteral("The file 'ffmpeg' in the application folder cannot be run: it lacks the execute "
                                "permission.\n📂 ")
                     + found.not_executable
                     + QStringLiteral("\n\nAllow it to run (chmod +x), or install the ffmpeg package (apt "
                                      "install ffmpeg)."));
        return false;
    }
    // Made absolute so that the box names a place the user can find, even if the application
    // folder is given as a relative path.
    const QString folder = QDir(CURRENT_DIR()).absolutePath();
    const QString title = ja ? QStringLiteral("🎥 ffmpeg が見つかりません") : QStringLiteral("🎥 ffmpeg Missing");
    const QString text =
        ja ? QStringLiteral("部分録画（切り出し）機能を利用するには 'ffmpeg' が必要です。\n\n"
                            "ffmpeg パッケージをインストールするか（apt install "
                            "ffmpeg）、以下のアプリフォルダ（同階層）の中に 'ffmpeg' を配置してください：\n📂 ")
                 + folder
           : QStringLiteral("The utility 'ffmpeg' is required to use the clip-recording feature.\n\n"
                            "Install the ffmpeg package (apt install ffmpeg), or place 'ffmpeg' into the following "
                            "application folder:\n📂 ")
                 + folder;
    show_capture_box(this, capture_notify, QMessageBox::Warning, title, text);
    return false;
}

// One button does both ends of a clip: the first press notes the start, the second takes the end
// and launches the export. ffmpeg is looked for on either press, so a recording is not begun when
// no clip could be made from it.
void MangaViewer::toggle_video_segment_record()
{
    if (!ensure_ffmpeg_installed())
        return;
    QMediaPlayer *player = ensure_video_player();
    // Whether a recording is running is told by the optional being filled, not by its number,
    // because 0 is a valid start for a clip from the very beginning.
    if (!video_record_start_ms) {
        video_record_start_ms = player->position();
        if (btn_video_record) {
            btn_video_record->setText(QStringLiteral("💾"));
            btn_video_record->setStyleSheet(
                QStringLiteral("background-color: #CC0000; color: white; font-weight: bold;"));
        }
        return;
    }
    const qint64 end_ms = player->position();
    const qint64 start_ms = *video_record_start_ms;
    // Cleared before any of the checks below, so every early return leaves the recorder idle and
    // the next press begins a new clip.
    video_record_start_ms.reset();
    if (btn_video_record) {
        btn_video_record->setText(QStringLiteral("🎬"));
        btn_video_record->setStyleSheet(QString());
    }
    // Drops clips of 100 ms or less without a message: 5000 to 5080 is 80 ms. It also catches an
    // end before the start after seeking back: 5000 to 3000 gives -2000.
    if (end_ms - start_ms <= 100)
        return;
    const QString ffmpeg = find_ffmpeg_in(CURRENT_DIR());
    if (ffmpeg.isEmpty() || current_index < 0 || current_index >= _book.pages().size())
        return;
    const PageNode &node = _book.pages()[current_index];
    // A page that is a file on disk is cut directly. For other pages the source is the temporary
    // copy recorded when the video page was shown.
    const QString source = node.type == page_kind::local_file ? node.file_path : node.temp_file_path;
    if (source.isEmpty() || !QFileInfo::exists(source))
        return;
    const QString folder = clip_folder(screenshot_folder_setting(), CURRENT_DIR());
    const QString output =
        QDir(folder).filePath(clip_file_name(source, start_ms, end_ms, QDateTime::currentDateTime()));
    // Two argument lists for the same output path are prepared at once: the first run copies the
    // streams, and the second, which re-encodes, is used only if the first fails.
    _run_ffmpeg(ffmpeg, clip_ffmpeg_arguments(source, output, start_ms, end_ms, false), output,
                clip_ffmpeg_arguments(source, output, start_ms, end_ms, true));
}

// Starts ffmpeg without waiting for it. Each running process is kept in _clip_exports with its
// output path, so that _end_clip_exports can stop it and judge its file; whichever handler sees
// the end takes the entry out again.
void MangaViewer::_run_ffmpeg(const QString &program, const QStringList &args, const QString &output_path,
                              const QStringList &fallback_args)
{
    auto *process = new QProcess(this);
    _clip_exports.insert(process, output_path);
    connect(process, &QProcess::finished, this,
            [this, process, program, output_path, fallback_args](int exit_code, QProcess::ExitStatus status) {
                _clip_exports.remove(process);
                process->deleteLater();
                _on_ffmpeg_finished(exit_code, status == QProcess::NormalExit, output_path, fallback_args, program);
            });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError e) {
        // Only a failed start is handled here, as no finished signal follows it. A crash also
        // reports an error but then emits finished, so handling it here as well would report the
        // same run twice.
        if (e != QProcess::FailedToStart)
            return;
        // Nothing ran, so nothing at the clip's path is this run's to remove.
        _clip_exports.remove(process);
        process->deleteLater();
        show_clip_export_failed(this, capture_notify, current_lang);
    });
    // Started after both handlers are connected, so even a failure reported during start() is
    // caught.
    process->start(program, args);
}

void MangaViewer::_on_ffmpeg_finished(int exit_code, bool normal_exit, const QString &output_path,
                                      const QStringList &fallback_args, const QString &ffmpeg_path)
{
    // ffmpeg can end with 0 and still leave no clip (nothing in the range, a stream it dropped).
    if (normal_exit && exit_code == 0 && QFileInfo(output_path).size() > 0) {
        const bool ja = japanese(current_lang);
        // The re-encoding retry is the run without a further fallback.
        const bool reencoded = fallback_args.isEmpty();
        const QString text = reencoded
                                 ? (ja ? QStringLiteral("🎉 部分動画を再エンコードして切り出しました！\n📂 保存先: ")
                                       : QStringLiteral("🎉 Segment exported (re-encoded)!\n📂 Path: "))
                                 : (ja ? QStringLiteral("🎉 部分動画を無劣化で切り出しました！\n📂 保存先: ")
                                       : QStringLiteral("🎉 Segment exported with lossless stream!\n📂 Path: "));
        show_capture_box(this, capture_notify, QMessageBox::Information, QStringLiteral("Success"), text + output_path);
        return;
    }
    // What a failed run left at the clip's path is no clip.
    QFile::remove(output_path);
    // The retry passes an empty fallback list, so a second failure falls through to the error box:
    // there are at most two runs for one clip.
    if (!fallback_args.isEmpty() && !ffmpeg_path.isEmpty()) {
        _run_ffmpeg(ffmpeg_path, fallback_args, output_path, {});
        return;
    }
    show_clip_export_failed(this, capture_notify, current_lang);
}

void MangaViewer::_end_clip_exports()
{
    // The table is moved out and left empty first, so the loop walks a copy that nothing else
    // changes.
    const QHash<QProcess *, QString> running = std::exchange(_clip_exports, {});
    for (auto it = running.begin(); it != running.end(); ++it) {
        QProcess *process = it.key();
        // No end of this run may reach the window any more.
        process->disconnect();
        // Comes after the disconnect because waitForFinished() can emit finished, whose handler
        // would start the re-encoding run or open a box. The wait is limited to five seconds for
        // each process.
        process->kill();
        process->waitForFinished(5000);
        // A run that had ended with its clip written before its end was seen keeps the clip.
        const bool written = process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::NormalExit
                             && process->exitCode() == 0 && QFileInfo(it.value()).size() > 0;
        if (!written)
            QFile::remove(it.value());
        // Deleted directly, since no handler of this process is on the call stack here and a
        // deferred delete would need the event loop to run again.
        delete process;
    }
}
