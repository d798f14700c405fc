// Screenshots, video controls and clip export in a window built offscreen.
#include "app/manga_viewer.h"
#include "capture/clip_export.h"
#include "containers/special_files.h"
#include "core/app_constants.h"
#include "display/display_fixture.h"
#include "input/click_warp_slider.h"
#include "support/box_closer.h"
#include "support/desktop_recorder.h"

#include <QAudioOutput>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMediaPlayer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/fsuid.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace display_fixture;

namespace {

// One message from the window, as the notify hook set in init() receives it.
struct Box {
    QString title, text;
};

// What a fake ffmpeg run does: write the clip and end with 0, leave an empty file, write part of
// it and end with 1, or write it and die of a signal.
QString run_body(const QString &mode)
{
    if (mode == u"ok"_s)
        return u"printf clip > \"$out\"; exit 0"_s;
    if (mode == u"empty"_s)
        return u": > \"$out\"; exit 0"_s;
    if (mode == u"fail"_s)
        return u"printf part > \"$out\"; exit 1"_s;
    if (mode == u"crash"_s)
        return u"printf clip > \"$out\"; kill -9 $$"_s;
    if (mode == u"args"_s)  // the clip holds the arguments, one a line
        return u"printf '%s\\n' \"$@\" > \"$out\"; exit 0"_s;
    return u"printf part > \"$out\"; exec sleep 30"_s;  // "hang"
}

// A fake `ffmpeg` in `folder`: the stream copy behaves as `copy_mode`, the re-encoding retry as
// `encode_mode`. The clip's path is the last argument, after "file:".
QString write_fake_ffmpeg(const QString &folder, const QString &copy_mode, const QString &encode_mode)
{
    const QString path = QDir(folder).filePath(u"ffmpeg"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // The loop leaves the last argument in "last" and ${last#file:} cuts the prefix:
    // file:/t/clip.mp4 gives /t/clip.mp4. The arguments are padded with blanks so that "copy"
    // matches only as a whole word; a run without it takes the second branch.
    file.write(("#!/bin/sh\nfor a; do last=$a; done\nout=${last#file:}\n"
                "case \" $* \" in *\" copy \"*) "
                + run_body(copy_mode) + ";;\n*) " + run_body(encode_mode) + ";;\nesac\n")
                   .toUtf8());
    // Closing writes the buffered script out, and Linux refuses to execute a file that is still
    // open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// The process has exited (waiting to be reaped, or reaped already).
bool process_has_ended(qint64 pid)
{
    // An entry missing from /proc means the process is gone and reaped.
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    // The state letter follows the command name, which stands in brackets and may hold blanks or
    // brackets itself; hence the search for the last one. In "12 (sh) Z 1" the letter is two
    // places after the bracket, and Z marks a zombie.
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Colours of the page slider's groove a quarter and three quarters along, with the handle in the
// middle.
std::pair<QColor, QColor> groove_sides(ClickWarpSlider *slider)
{
    {
        // The slider belongs to the live window, so the range and value set for the measurement
        // must not be reported as a move by the user. The blocker ends before the picture is
        // taken.
        const QSignalBlocker blocker(slider);
        slider->setRange(0, 100);
        slider->setValue(50);
    }
    const QImage image = slider->grab().toImage();
    // With the value at 50 of 100 the handle covers the middle. In a picture 200 wide the samples
    // lie at x = 50 and x = 150, one on each side of it.
    const int y = image.height() / 2;
    return {image.pixelColor(image.width() / 4, y), image.pixelColor(image.width() * 3 / 4, y)};
}

}  // namespace

class TestCaptureWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void start_volume_follows_the_slider();
    void position_reports_only_on_video_pages();
    void video_end_sets_the_play_button_data();
    void video_end_sets_the_play_button();
    void folder_button_opens_folders_only_data();
    void folder_button_opens_folders_only();
    void screenshots_never_replace_each_other();
    void unwritable_screenshot_warns_data();
    void unwritable_screenshot_warns();
    void clip_export_end_data();
    void clip_export_end();
    void close_ends_running_export_data();
    void close_ends_running_export();
    void video_seek_bar_fills_the_played_side();
    void video_reached_by_a_turn_plays();
    void clip_beside_the_program_when_a_file_takes_the_folder_path();
    void clip_of_an_archive_video_after_a_failed_opening();
    void ffmpeg_without_execute_bit_data();
    void ffmpeg_without_execute_bit();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<MangaViewer> w_;
    QList<Box> boxes_;
    QByteArray saved_path_;
    // A folder book of two image pages and a video page (index 2).
    QString open_book_with_video();
    // A folder of 01.png, 02.mp4 (a real video of 20 s) and 03.png; empty without an ffmpeg to
    // make the video.
    QString make_playable_book();
    // What a test put beside the program (its ffmpeg, clips), removed after it.
    QStringList beside_the_program_;
    void put_first_on_path(const QString &folder);
    // A fake ffmpeg whose runs both behave as `mode`, first on the search path.
    void put_fake_ffmpeg_first(const QString &mode);
    // Marks a clip of the video playing and ends it 300 ms further on; the box that reports the
    // export is in boxes_.
    void record_clip(QMediaPlayer *player);
};

void TestCaptureWindow::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Stored settings are cleared before the window is built, so that it starts from defaults; the
    // volume test relies on that.
    QSettings(u"Orvandel"_s, u"Plomwick"_s).clear();
    saved_path_ = qgetenv("PATH");
    w_ = std::make_unique<MangaViewer>();
    w_->settings_store()->setValue(u"screenshot_path"_s, dir_->filePath(u"shots"_s));
    w_->reread_settings();
    w_->reread_settings();
    // Fixed here because several tests compare English titles and texts.
    w_->set_language(u"English"_s);
    boxes_.clear();
    // The hook writes into a member of this object, so tests with other needs replace it by a
    // later call.
    w_->set_capture_notify([this](const QString &title, const QString &text) { boxes_.append({title, text}); });
}

void TestCaptureWindow::cleanup()
{
    // The window goes first, while the files and the PATH it may still use are in place.
    w_.reset();
    // exchange() empties the list before the loop walks its old content, so the next test starts
    // without leftovers.
    for (const QString &path : std::exchange(beside_the_program_, {}))
        QFile::remove(path);
    qputenv("PATH", saved_path_);
}

QString TestCaptureWindow::open_book_with_video()
{
    // The video page is 64 bytes of the letter v. It counts as a video by its name, but no player
    // can decode it, so its duration stays 0.
    const QString folder = make_folder_book(*dir_, 2, {{u"02 clip.mp4"_s, QByteArray(64, 'v')}});
    w_->load_target(folder);
    return folder;
}

void TestCaptureWindow::put_first_on_path(const QString &folder)
{
    // Built from the saved PATH, so repeated calls do not pile up, and the shell tools the fake
    // script uses are still found.
    qputenv("PATH", QFile::encodeName(folder) + ':' + saved_path_);
}

void TestCaptureWindow::put_fake_ffmpeg_first(const QString &mode)
{
    const QString bin = dir_->filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    write_fake_ffmpeg(bin, mode, mode);
    put_first_on_path(bin);
}

void TestCaptureWindow::record_clip(QMediaPlayer *player)
{
    w_->toggle_video_segment_record();
    QVERIFY(w_->clip_start_ms());
    const qint64 mark = *w_->clip_start_ms();
    QTRY_VERIFY_WITH_TIMEOUT(player->position() > mark + 300, 20000);
    w_->toggle_video_segment_record();
    QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), 1, 20000);
}

void TestCaptureWindow::start_volume_follows_the_slider()
{
    QCOMPARE(w_->parts().video_volume_slider->value(), 50);
    // The audio output is read only after this call, which has to have set up the player; slider
    // value 50 corresponds to volume 0.5.
    w_->ensure_video_player();
    QVERIFY(qFuzzyCompare(w_->parts().audio_output->volume(), 0.5f));
}

void TestCaptureWindow::position_reports_only_on_video_pages()
{
    open_book_with_video();
    w_->show_page(1, true);
    // One slider serves for pages and for the playing position, so a late report from the player
    // could overwrite the page range. Both values are kept to show that it does not.
    const int maximum = w_->parts().page_slider->maximum(), value = w_->parts().page_slider->value();
    QVERIFY(maximum > 0);
    w_->_on_video_position_changed(4321);  // the player stopping after a video page
    QCOMPARE(w_->parts().page_slider->maximum(), maximum);
    QCOMPARE(w_->parts().page_slider->value(), value);

    w_->show_page(2, true);
    // Index 1 of the stack is the video surface, so from here on position reports do apply to the
    // slider.
    QCOMPARE(w_->parts().canvas_stacked_widget->currentIndex(), 1);
    w_->_on_video_position_changed(0);
    QCOMPARE(w_->parts().page_slider->maximum(), 0);  // the duration of a video the player cannot read
}

void TestCaptureWindow::video_end_sets_the_play_button_data()
{
    QTest::addColumn<bool>("loop");
    QTest::addColumn<QString>("button");
    QTest::newRow("looping: plays again") << true << u"⏸️"_s;
    QTest::newRow("no looping: stays stopped at its end") << false << u"▶️"_s;
}

void TestCaptureWindow::video_end_sets_the_play_button()
{
    QFETCH(bool, loop);
    QFETCH(QString, button);
    open_book_with_video();
    w_->show_page(2, true);
    // Looping can only be toggled, so the present state is asked first and switched only when it
    // differs from the row.
    if (w_->slideshow_loops() != loop)
        w_->toggle_slideshow_loop();
    // The status is handed over directly, since the fake video would never play to its end.
    w_->_on_video_media_status_changed(QMediaPlayer::EndOfMedia);
    QCOMPARE(w_->parts().btn_video_play_pause->text(), button);
}

void TestCaptureWindow::folder_button_opens_folders_only_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("opened");
    QTest::newRow("missing, several levels deep") << u"a/b/c"_s << true;
    QTest::newRow("a regular file") << u"plain.sh"_s << false;
    QTest::newRow("empty text") << u""_s << false;
}

void TestCaptureWindow::folder_button_opens_folders_only()
{
    QFETCH(QString, setting);
    QFETCH(bool, opened);
    write_file(dir_->filePath(u"plain.sh"_s), "#!/bin/sh\n");
    // Joined to the folder, an empty setting would name the temporary folder, which exists and
    // could be opened. The row needs a path that is really empty.
    const QString path = setting.isEmpty() ? QString() : dir_->filePath(setting);
    w_->settings_store()->setValue(u"screenshot_path"_s, path);
    w_->reread_settings();
    w_->reread_settings();
    DesktopRecorder desktop;
    // For the time of the call file URLs go to the recorder's slot, so no file manager starts. The
    // handler is removed at once, before the recorder goes out of scope.
    QDesktopServices::setUrlHandler(u"file"_s, &desktop, "open");
    w_->open_screenshot_folder_in_finder();
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QCOMPARE(desktop.opened, opened ? QList<QUrl>{QUrl::fromLocalFile(path)} : QList<QUrl>{});
}

void TestCaptureWindow::screenshots_never_replace_each_other()
{
    QPixmap shot(8, 8);
    shot.fill(Qt::red);
    // Quicker than the clock's milliseconds: several of them share a time stamp.
    for (int i = 0; i < 5; ++i)
        w_->save_screenshot_pixmap(shot, u"full"_s);
    // Two shots under one name would leave fewer than five files, so the count shows that each got
    // its own.
    QCOMPARE(QDir(dir_->filePath(u"shots"_s)).entryList(QDir::Files).size(), 5);
    QVERIFY(boxes_.isEmpty());
}

void TestCaptureWindow::unwritable_screenshot_warns_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("place");  // what stands at the screenshot folder's path
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");  // the box's last line
    QTest::newRow("English") << u"English"_s << u"file"_s << u"Could not save the screenshot"_s
                             << u"a part of the path is a file, not a folder"_s;
    QTest::newRow("Japanese") << u"日本語"_s << u"file"_s << u"スクリーンショットを保存できませんでした"_s
                              << u"パスの途中にフォルダではなくファイルがあります"_s;
    QTest::newRow("German") << u"Deutsch"_s << u"file"_s << u"Could not save the screenshot"_s
                            << u"ein Teil des Pfades ist eine Datei, kein Ordner"_s;
    QTest::newRow("folder without write permission")
        << u"English"_s << u"locked folder"_s << u"Could not save the screenshot"_s << u"permission denied"_s;
}

// The box says why the file could not be written, in the interface language.
void TestCaptureWindow::unwritable_screenshot_warns()
{
    QFETCH(QString, lang);
    QFETCH(QString, place);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    w_->set_language(lang);
    const QString folder = dir_->filePath(u"taken"_s);
    if (place == u"file"_s) {
        // A file stands where the folder should be.
        write_file(folder, "x");
    } else {
        QVERIFY(QDir().mkdir(folder));
        const auto read_and_enter = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
        QFile::setPermissions(folder, read_and_enter);
        QFile::setPermissions(dir_->path(), read_and_enter | QFileDevice::WriteOwner);
    }
    w_->settings_store()->setValue(u"screenshot_path"_s, folder);
    w_->reread_settings();
    w_->reread_settings();
    QPixmap shot(8, 8);
    shot.fill(Qt::blue);
    // Mode bits do not stop root: this thread's file-system user is "nobody" meanwhile (Linux
    // keeps it per thread).
    const bool as_nobody = place != u"file"_s && ::geteuid() == 0;
    if (as_nobody)
        ::setfsuid(65534);
    const int probe = ::open(QFile::encodeName(folder + u"/probe"_s).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (probe < 0)
        w_->save_screenshot_pixmap(shot, u"full"_s);
    if (as_nobody)
        ::setfsuid(0);
    if (probe >= 0) {
        ::close(probe);
        QSKIP("this process writes into folders whatever their mode");
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_.at(0).title, u"Error"_s);
    QVERIFY2(boxes_.at(0).text.contains(text), qPrintable(boxes_.at(0).text));
    QVERIFY2(boxes_.at(0).text.endsWith(u'\n' + reason), qPrintable(boxes_.at(0).text));
}

void TestCaptureWindow::clip_export_end_data()
{
    QTest::addColumn<QString>("copy_mode");
    QTest::addColumn<QString>("encode_mode");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("clip_left");
    // The retry is set to fail here, so success shows that it was not needed.
    QTest::newRow("stream copy") << u"ok"_s << u"fail"_s << u"Success"_s << u"lossless"_s << true;
    // Exit code 0 is not enough: a clip without content counts as a failed copy and leads to the
    // retry.
    QTest::newRow("copy writes nothing, re-encoded")
        << u"empty"_s << u"ok"_s << u"Success"_s << u"re-encoded"_s << true;
    // The crashed copy left a file with content, yet the way the process ended decides, and the
    // clip is encoded again.
    QTest::newRow("copy crashes, re-encoded") << u"crash"_s << u"ok"_s << u"Success"_s << u"re-encoded"_s << true;
    // Both runs leave a partial file; clip_left is false because a failed export must remove it.
    QTest::newRow("both fail") << u"fail"_s << u"fail"_s << u"Error"_s << u"Failed to export"_s << false;
    QTest::newRow("retry crashes") << u"fail"_s << u"crash"_s << u"Error"_s << u"Failed to export"_s << false;
    QTest::newRow("retry writes nothing") << u"fail"_s << u"empty"_s << u"Error"_s << u"Failed to export"_s << false;
}

void TestCaptureWindow::clip_export_end()
{
    QFETCH(QString, copy_mode);
    QFETCH(QString, encode_mode);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, clip_left);
    const QString program = write_fake_ffmpeg(dir_->path(), copy_mode, encode_mode);
    const QString source = dir_->filePath(u"a.mp4"_s), output = dir_->filePath(u"clip.mp4"_s);
    write_file(source, "video");
    // The two argument lists differ in the last flag: false gives the stream copy, true the
    // re-encoding retry. The fake tells them apart by the word "copy".
    w_->_run_ffmpeg(program, clip_ffmpeg_arguments(source, output, 0, 5000, false), output,
                    clip_ffmpeg_arguments(source, output, 0, 5000, true));
    // The runs end asynchronously, so the macro keeps the event loop going until the message is
    // there.
    QTRY_COMPARE_WITH_TIMEOUT(boxes_.size(), 1, 20000);
    QCOMPARE(boxes_.at(0).title, title);
    QVERIFY2(boxes_.at(0).text.contains(text), qPrintable(boxes_.at(0).text));
    QCOMPARE(QFileInfo::exists(output), clip_left);
    QVERIFY(w_->running_clip_exports().isEmpty());
    // Gives a second message time to appear; an export must report its end once, even when two
    // runs were needed.
    QTest::qWait(50);
    QCOMPARE(boxes_.size(), 1);
}

void TestCaptureWindow::close_ends_running_export_data()
{
    QTest::addColumn<bool>("destroy_only");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("clip_kept");
    QTest::newRow("window closed") << false << u"hang"_s << false;
    QTest::newRow("window destroyed without a close") << true << u"hang"_s << false;
    // The process has finished, but its signal is still waiting for the event loop. Closing must
    // recognise the complete clip and not delete it as a broken one.
    QTest::newRow("clip written, its end not seen yet") << false << u"ok"_s << true;
}

void TestCaptureWindow::close_ends_running_export()
{
    QFETCH(bool, destroy_only);
    QFETCH(QString, mode);
    QFETCH(bool, clip_kept);
    // The fake is found on the search path, the way the window looks ffmpeg up.
    const QString bin = dir_->filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin));
    write_fake_ffmpeg(bin, mode, mode);
    put_first_on_path(bin);
    // With no folder given, the lookup must come to the first ffmpeg on PATH, which is the fake
    // just placed there.
    const QString program = find_ffmpeg_in(QString());
    QCOMPARE(program, QDir(bin).filePath(u"ffmpeg"_s));
    const QString source = dir_->filePath(u"a.mp4"_s), output = dir_->filePath(u"clip.mp4"_s);
    write_file(source, "video");
    w_->_run_ffmpeg(program, clip_ffmpeg_arguments(source, output, 0, 5000, false), output,
                    clip_ffmpeg_arguments(source, output, 0, 5000, true));
    // Without the event loop: the run begins its clip, or writes it and ends, its end unseen.
    QCOMPARE(w_->running_clip_exports().size(), 1);
    // Read while the run is still listed, because the polling below needs the process id.
    const qint64 pid = w_->running_clip_exports().at(0)->processId();
    QElapsedTimer waited;
    waited.start();
    // Sleeping instead of running the event loop keeps QProcess from reporting the end. A hanging
    // run is ready once its partial clip has content, a finished one once the process has ended.
    while (!(clip_kept ? process_has_ended(pid) : QFileInfo(output).size() > 0) && waited.elapsed() < 10000)
        QThread::msleep(20);
    int late_boxes = 0;
    // The counter is a local variable captured by reference, so the window has to be destroyed
    // before this function returns; the reset further down sees to that.
    w_->set_capture_notify([&late_boxes](const QString &, const QString &) { ++late_boxes; });
    QElapsedTimer clock;
    clock.start();
    if (destroy_only) {
        w_.reset();
    } else {
        QVERIFY(w_->close());
        QVERIFY(w_->running_clip_exports().isEmpty());
    }
    // The hanging fake sleeps for 30 seconds, so staying below 10 shows that the process was
    // ended.
    QVERIFY(clock.elapsed() < 10000);  // ended, not waited out
    QCOMPARE(QFileInfo::exists(output), clip_kept);
    // Delivers what is still queued, so that a message sent after the close would be counted.
    QCoreApplication::processEvents();
    w_.reset();
    QCOMPARE(late_boxes, 0);
}

void TestCaptureWindow::video_seek_bar_fills_the_played_side()
{
    open_book_with_video();
    QVERIFY(w_->reads_right_to_left());
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    w_->show_page(0, true);
    QVERIFY(w_->parts().page_slider->invertedAppearance());
    // Reading right to left, page 1 lies at the right: the pages read fill the right side.
    const auto [left_image, right_image] = groove_sides(w_->parts().page_slider);
    QVERIFY(left_image != right_image);
    // The style decides the actual colours, so the page slider supplies the reference: right is
    // filled, left is empty. The video bar must show the same two the other way round.
    const QColor filled = right_image, empty = left_image;

    w_->show_page(2, true);
    QCOMPARE(w_->parts().canvas_stacked_widget->currentIndex(), 1);
    QVERIFY(!w_->parts().page_slider->invertedAppearance());
    // A video plays from the left: the part played is the filled one.
    const auto [left_video, right_video] = groove_sides(w_->parts().page_slider);
    QCOMPARE(left_video, filled);
    QCOMPARE(right_video, empty);
}

QString TestCaptureWindow::make_playable_book()
{
    const QString folder = dir_->filePath(u"book"_s);
    QDir().mkpath(folder);
    write_file(folder + u"/01.png"_s, page_png(1));
    write_file(folder + u"/03.png"_s, page_png(3));
    QProcess ffmpeg;
    // Uses the real ffmpeg, so it has to run before a test puts a fake first on PATH. The test
    // pattern lasts 20 seconds at 10 frames per second, which makes 200 frames.
    ffmpeg.start(u"ffmpeg"_s,
                 {u"-loglevel"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                  u"testsrc=duration=20:size=160x120:rate=10"_s, u"-pix_fmt"_s, u"yuv420p"_s, folder + u"/02.mp4"_s});
    // waitForFinished() also returns false when the program could not be started. The empty result
    // then lets the caller skip the test.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0)
        return {};
    return folder;
}

void TestCaptureWindow::video_reached_by_a_turn_plays()
{
    const QString folder = make_playable_book();
    if (folder.isEmpty())
        QSKIP("no ffmpeg to make the video page");

    w_->load_target(folder + u"/01.png"_s, true);
    QCOMPARE(w_->current_page(), 0);
    // Turned to while the window is not on screen yet: the video waits for its surface, which
    // would take a stream started before it apart.
    w_->next_page();
    QCOMPARE(w_->current_page(), 1);
    QMediaPlayer *player = w_->parts().video_player;
    QVERIFY(player);
    // No file is handed to the player yet, although the button already shows the playing state.
    QVERIFY(player->source().isEmpty());
    QCOMPARE(w_->parts().btn_video_play_pause->text(), u"⏸️"_s);
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));

    for (const char *visit : {"first visit", "turned away and back"}) {
        // The state alone could be reported without any progress, so the position has to pass 300
        // ms too.
        QTRY_VERIFY2_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState && player->position() > 300,
                                  visit, 20000);
        // The encoded length may differ slightly from 20000 ms, so a little room is left.
        QVERIFY2(player->duration() > 19000, visit);
        QCOMPARE(player->source(), QUrl::fromLocalFile(folder + u"/02.mp4"_s));
        QCOMPARE(w_->parts().btn_video_play_pause->text(), u"⏸️"_s);
        QTRY_VERIFY2(w_->parts().lbl_video_time->text().endsWith(u" / 00:20"_s), visit);
        // Away with the first-page button, which stops the video, and forward again.
        w_->go_to_first_page();
        QCOMPARE(w_->current_page(), 0);
        QCOMPARE(player->playbackState(), QMediaPlayer::StoppedState);
        w_->next_page();
        QCOMPARE(w_->current_page(), 1);
    }
    // A redraw of the page shown does not start the video over.
    QTRY_VERIFY(player->position() > 300);
    // Paused first, because a restart caused by the redraw would then show as a change back to
    // playing.
    player->pause();
    w_->update_view(-1, true);
    QCOMPARE(player->playbackState(), QMediaPlayer::PausedState);
}

void TestCaptureWindow::clip_beside_the_program_when_a_file_takes_the_folder_path()
{
    const QString folder = make_playable_book();
    if (folder.isEmpty())
        QSKIP("no ffmpeg to make the video page");
    const QString taken = dir_->filePath(u"taken"_s);
    write_file(taken, "x");
    w_->settings_store()->setValue(u"screenshot_path"_s, taken);
    w_->reread_settings();
    w_->reread_settings();
    // A fake ffmpeg, first on the search path, writes the clip where it is told to.
    put_fake_ffmpeg_first(u"ok"_s);
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    w_->load_target(folder + u"/02.mp4"_s, true);
    QMediaPlayer *player = w_->parts().video_player;
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0, 20000);

    record_clip(player);
    if (QTest::currentTestFailed())
        return;
    const QString clip = boxes_.at(0).text.section(u"📂 Path: "_s, 1);
    if (!clip.isEmpty())
        beside_the_program_ << clip;
    QCOMPARE(boxes_.at(0).title, u"Success"_s);
    QCOMPARE(QFileInfo(clip).absolutePath(), QDir(CURRENT_DIR()).absolutePath());
    QVERIFY(QFileInfo(clip).fileName().startsWith(u"clip_02_"_s));
    QVERIFY(QFileInfo(clip).size() > 0);
    QVERIFY(QFileInfo(taken).isFile());  // the file in the way is left alone
}

// A book that cannot be opened, clicked while a video of an archive plays, leaves the video
// playing and its temporary file in place: a clip of it is cut from that file.
void TestCaptureWindow::clip_of_an_archive_video_after_a_failed_opening()
{
    const QString folder = make_playable_book();
    if (folder.isEmpty())
        QSKIP("no ffmpeg to make the video page");
    QFile video(folder + u"/02.mp4"_s);
    QVERIFY(video.open(QIODevice::ReadOnly));
    const QString archive = dir_->filePath(u"clips.cbz"_s);
    QVERIFY(book_fixtures::write_zip(archive, {{u"01.png"_s, page_png(1)}, {u"02.mp4"_s, video.readAll()}}));
    const QString unopenable = dir_->filePath(u"x.cbz"_s);
    QVERIFY(special_files::make_fifo(unopenable));
    put_fake_ffmpeg_first(u"args"_s);
    w_->show();
    QVERIFY(QTest::qWaitForWindowExposed(w_.get()));
    w_->load_target(archive);
    QTRY_VERIFY(!w_->book().is_loading());
    w_->show_page(1);
    QMediaPlayer *player = w_->parts().video_player;
    QVERIFY(player);
    QTRY_VERIFY_WITH_TIMEOUT(player->playbackState() == QMediaPlayer::PlayingState && player->position() > 0, 20000);
    const QString temp = w_->book().pages().at(1).temp_file_path;
    QVERIFY(!temp.isEmpty());

    const BoxCloser closer;
    w_->load_target(unopenable);
    QTRY_COMPARE_WITH_TIMEOUT(closer.boxes().size(), 1, 10000);
    QVERIFY(!w_->book().is_loading());
    QCOMPARE(w_->book().target_path(), archive);
    QCOMPARE(w_->current_page(), 1);
    QCOMPARE(player->playbackState(), QMediaPlayer::PlayingState);
    QVERIFY(QFileInfo::exists(temp));

    record_clip(player);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(boxes_.at(0).title, u"Success"_s);
    QFile clip(boxes_.at(0).text.section(u"📂 Path: "_s, 1));
    QVERIFY(clip.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(clip.readAll()).split(u'\n').contains(u"file:"_s + QFileInfo(temp).absoluteFilePath()));
}

void TestCaptureWindow::ffmpeg_without_execute_bit_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << u"English"_s << u"🎥 ffmpeg Not Executable"_s << u"cannot be run"_s;
    QTest::newRow("Japanese") << u"日本語"_s << u"🎥 ffmpeg を実行できません"_s << u"実行権限がない"_s;
    QTest::newRow("German") << u"Deutsch"_s << u"🎥 ffmpeg Not Executable"_s << u"cannot be run"_s;
}

void TestCaptureWindow::ffmpeg_without_execute_bit()
{
    QFETCH(QString, lang);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const QString beside = QDir(CURRENT_DIR()).filePath(u"ffmpeg"_s);
    // A real ffmpeg in this place would be overwritten here and deleted by cleanup(), so the test
    // stops before it notes the path.
    QVERIFY2(!QFileInfo::exists(beside), qPrintable(beside));
    beside_the_program_ << beside;
    write_file(beside, "#!/bin/sh\nexit 0\n");
    // Setting exactly read and write for the owner leaves no execute bit for anyone.
    QVERIFY(QFile::setPermissions(beside, QFile::ReadOwner | QFile::WriteOwner));
    // Nothing on the search path.
    const QString empty = dir_->filePath(u"empty"_s);
    QVERIFY(QDir().mkpath(empty));
    // PATH is replaced, not extended, so no other ffmpeg can be found in place of the one that
    // cannot run. cleanup() restores it.
    qputenv("PATH", QFile::encodeName(empty));
    w_->set_language(lang);

    w_->toggle_video_segment_record();
    // The message is there as soon as the call returns: no process is started, so there is nothing
    // to wait for.
    QCOMPARE(boxes_.size(), 1);
    QCOMPARE(boxes_.at(0).title, title);
    QVERIFY2(boxes_.at(0).text.contains(text), qPrintable(boxes_.at(0).text));
    QVERIFY2(boxes_.at(0).text.contains(u"📂 "_s + beside), qPrintable(boxes_.at(0).text));
    // The recording must not have begun: no start mark is set and the button keeps its idle
    // picture.
    QVERIFY(!w_->clip_start_ms());
    QCOMPARE(w_->parts().btn_video_record->text(), u"🎬"_s);
    // No execute bit added.
    const QFile::Permissions execute = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Masked with the execute bits of owner, user, group and others, the result must be empty: the
    // program reports the problem and leaves the file's permissions alone.
    QCOMPARE(QFile::permissions(beside) & execute, QFile::Permissions());
}

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestCaptureWindow)
#include "tst_capture_window.moc"
