/*
 * A real viewer window opens a folder and then a zip archive whose last page is a video, and the
 * checks follow that page from the page list to the media player. Showing it switches the stacked
 * widget to the video side, and going back restores the image side and its shortcuts. Both tests
 * rely on init() for empty settings and a fresh directory, and wait where loading finishes after
 * the call returns.
 */
#include "display_fixture.h"

#include "containers/private_temp_dir.h"
#include "display/preload_worker.h"
#include "input/click_warp_slider.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QVideoWidget>

using namespace display_fixture;

class TstVideoPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void video_page_from_folder();
    void video_page_from_archive();

private:
    // Holds the books of the running test. Replacing it in init() deletes the previous directory
    // with its contents.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs before each test function, so settings saved by one test cannot change what the next one
// sees.
void TstVideoPages::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QSettings settings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"));
    settings.clear();
}

void TstVideoPages::video_page_from_folder()
{
    // Two images come before the clip, so it has index 2 and the title says 3/3. The upper-case
    // ending must still count as a video.
    const QString folder = make_folder_book(*dir_, 2, {{QStringLiteral("01a Clip.MP4"), QByteArray(64, 'v')}});
    MangaViewer w;
    // On screen: the first video goes to the player once the video widget can draw it.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.load_target(folder);
    QVERIFY(!w.parts().video_player);  // image pages need no media player
    w.show_page(2);
    QCOMPARE(w.parts().canvas_stacked_widget->currentIndex(), 1);
    QCOMPARE(w.parts().video_player->videoOutput(), w.parts().video_widget);
    QVERIFY(w.parts().video_container->isAncestorOf(w.parts().video_widget));
    QVERIFY(!w.parts().shortcut_left->isEnabled());
    QVERIFY(w.parts().lbl_page_counter->isHidden());
    QVERIFY(!w.parts().page_slider->invertedAppearance());
    QTRY_COMPARE(QFileInfo(w.parts().video_player->source().toLocalFile()).fileName(), QStringLiteral("01a Clip.MP4"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Varnock Viewer v4.6.0 - [3/3] book ＞ 01a Clip.MP4"));
    QCOMPARE(w.parts().btn_video_play_pause->text(), QStringLiteral("⏸️"));
    // A marker text: loading sets the pause sign, so the marker survives only if the clip is not
    // loaded again.
    w.parts().btn_video_play_pause->setText(QStringLiteral("paused"));
    w.update_view();  // the same video again: not reloaded
    QCOMPARE(w.parts().btn_video_play_pause->text(), QStringLiteral("paused"));

    w.prev_page();
    QCOMPARE(w.parts().canvas_stacked_widget->currentIndex(), 0);
    QVERIFY(w.parts().shortcut_left->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Varnock Viewer v4.6.0"));
}

void TstVideoPages::video_page_from_archive()
{
    const QString zip_path = dir_->filePath(QStringLiteral("clips.cbz"));
    const QByteArray video(300, 'm');
    // The entry name climbs out of its folder and holds a space and a question mark. The checks
    // below want a file directly in the private directory, with no space and the ending kept.
    QVERIFY(book_fixtures::write_zip(
        zip_path, {{QStringLiteral("00.png"), page_png(0)}, {QStringLiteral("extras/../../escape me?.webm"), video}}));
    MangaViewer w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.load_target(zip_path);
    // An archive is still loading when load_target() returns, so the page list is read after this
    // wait.
    QTRY_VERIFY(!w.book().is_loading());
    QCOMPARE(w.book().pages().size(), 2);
    w.show_page(1);
    const PageNode &node = w.book().pages().at(1);
    QVERIFY(node.is_temp_file);
    const QFileInfo temp(node.temp_file_path);
    QCOMPARE(temp.absolutePath(), QFileInfo(PrivateTempDir::path()).absoluteFilePath());
    QVERIFY2(!temp.fileName().contains(QLatin1Char(' ')) && temp.fileName().endsWith(QStringLiteral(".webm")),
             qPrintable(temp.fileName()));
    QFile written(node.temp_file_path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), video);
    QTRY_COMPARE(w.parts().video_player->source().toLocalFile(), node.temp_file_path);
    // Shown again: the same file, not written anew.
    const QString first = node.temp_file_path;
    w.show_page(0, true);
    w.show_page(1);
    QCOMPARE(w.book().pages().at(1).temp_file_path, first);
}

QTEST_MAIN(TstVideoPages)
#include "tst_video_pages.moc"
