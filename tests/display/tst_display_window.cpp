#include "app/manga_viewer.h"
#include "containers/private_temp_dir.h"
#include "display/manga_canvas_view.h"
#include "display/preload_worker.h"

#include <QBuffer>
#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

namespace {

// Page i is (100 + i) pixels wide, so the width on the canvas tells which page it shows.
QByteArray page_png(int i)
{
    QImage image(100 + i, 60, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((i * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A folder book: "NN.png" pages, with some names given other contents.
QString make_folder_book(const QTemporaryDir &dir, int pages, const QHash<QString, QByteArray> &others = {})
{
    const QString folder = dir.filePath(QStringLiteral("book"));
    QDir().mkpath(folder);
    for (int i = 0; i < pages; ++i)
        write_file(folder + QStringLiteral("/%1.png").arg(i, 2, 10, QLatin1Char('0')), page_png(i));
    for (auto it = others.begin(); it != others.end(); ++it)
        write_file(folder + QLatin1Char('/') + it.key(), it.value());
    return folder;
}

bool write_zip(const QString &path, const QList<std::pair<QString, QByteArray>> &members)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &[name, bytes] : members) {
        zip_source_t *source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

int shown_width(const MangaViewer &w, bool right = false)
{
    const QGraphicsPixmapItem *item = right ? w.manga_display->right_item : w.manga_display->left_item;
    return item->pixmap().isNull() ? -1 : item->pixmap().width();
}

}  // namespace

class TstDisplayWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void opens_turns_and_counts();
    void keep_page_until_preloaded_data();
    void keep_page_until_preloaded();
    void spread_cache_follows_modes_and_direction();
    void reopened_book_resumes();
    void pages_the_thread_never_delivers_show_at_once_data();
    void pages_the_thread_never_delivers_show_at_once();
    void stale_preload_result_is_dropped();
    void turn_from_last_spread_wraps();
    void file_mode_blanks_the_canvas();
    void video_page_from_folder();
    void video_page_from_archive();

private:
    QTemporaryDir dir;
};

void TstDisplayWindow::init()
{
    QSettings settings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"));
    settings.clear();
}

void TstDisplayWindow::opens_turns_and_counts()
{
    const QString folder = make_folder_book(dir, 5);
    MangaViewer w;
    w.load_target(folder);
    QCOMPARE(w.current_index, 0);
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(w.lbl_page_counter->text(), QStringLiteral("[1 / 5]"));
    QCOMPARE(w.page_slider->minimum(), 1);
    QCOMPARE(w.page_slider->maximum(), 5);
    QVERIFY(w.page_slider->invertedAppearance());  // right-to-left by default

    w.next_page();
    QCOMPARE(w.current_index, 1);
    QTRY_COMPARE(shown_width(w), 101);
    w.prev_page();
    QCOMPARE(w.current_index, 0);
    QTRY_COMPARE(shown_width(w), 100);
    w.prev_page();  // wraps to the last page while looping
    QCOMPARE(w.current_index, 4);
    QTRY_COMPARE(shown_width(w), 104);
    QCOMPARE(w.page_slider->value(), 5);

    w.current_repeat_direction = 1;
    w._on_key_repeat_tick();  // held key at the last page: stays and stops
    QCOMPARE(w.current_index, 4);
    w.current_repeat_direction = 0;
    w.go_to_first_page();
    QCOMPARE(w.current_index, 0);
    QCOMPARE(shown_width(w), 100);
}

void TstDisplayWindow::keep_page_until_preloaded_data()
{
    QTest::addColumn<bool>("keep");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("kept_first");
    QTest::newRow("kept until it arrives") << true << false << true;
    QTest::newRow("forced: decoded now") << true << true << false;
    QTest::newRow("setting off: decoded now") << false << false << false;
}

void TstDisplayWindow::keep_page_until_preloaded()
{
    QFETCH(bool, keep);
    QFETCH(bool, force);
    QFETCH(bool, kept_first);
    const QString folder = make_folder_book(dir, 30);
    MangaViewer w;
    w.settings->setValue(QStringLiteral("keep_page_until_loaded"), keep);
    w.load_target(folder);
    QCOMPARE(shown_width(w), 100);
    // A far page is neither cached nor pooled yet.
    w.current_index = 25;
    QVERIFY(!w._preload_raw_pixmap_pool.contains(25));
    w.update_view(-1, force);
    QCOMPARE(w.lbl_page_counter->text(), QStringLiteral("[26 / 30]"));
    QCOMPARE(shown_width(w), kept_first ? 100 : 125);
    // The preloaded page arrives and is shown without a further call.
    QTRY_COMPARE(shown_width(w), 125);
    QVERIFY(w.pixmap_cache.contains(25));
    QVERIFY(w._preload_raw_pixmap_pool.contains(25));
    QTRY_VERIFY(w._preload_raw_pixmap_pool.contains(30 - 1));  // read ahead, within the book
}

void TstDisplayWindow::spread_cache_follows_modes_and_direction()
{
    const QString folder = make_folder_book(dir, 8);
    MangaViewer w;
    w.settings->setValue(QStringLiteral("keep_page_until_loaded"), false);
    w.load_target(folder);
    w.btn_spread->setChecked(true);
    w.toggle_spread_mode();
    QVERIFY(w.btn_shift->isEnabled());
    // Right-to-left: the higher page on the left.
    QCOMPARE(shown_width(w), 101);
    QCOMPARE(shown_width(w, true), 100);
    const SpreadEntry *entry = w.pixmap_cache.usable(0, true, false, true);
    QVERIFY(entry);
    w.is_right_to_left = false;
    w.update_view();
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(shown_width(w, true), 101);
    QVERIFY(!w.page_slider->invertedAppearance());
    QVERIFY(w.pixmap_cache.usable(0, true, false, false));

    w.btn_shift->setChecked(true);
    w.toggle_page_shift();  // page 0 alone
    QCOMPARE(shown_width(w), 100);
    QCOMPARE(shown_width(w, true), -1);
    w.next_page();
    QCOMPARE(w.current_index, 2);
    QTRY_COMPARE(shown_width(w), 101);
    QCOMPARE(shown_width(w, true), 102);

    w.btn_spread->setChecked(false);
    w.toggle_spread_mode();
    QVERIFY(w.page_shift);
    QVERIFY(!w.btn_shift->isEnabled());
    QCOMPARE(shown_width(w), 102);
    QCOMPARE(shown_width(w, true), -1);
}

void TstDisplayWindow::reopened_book_resumes()
{
    const QString folder = make_folder_book(dir, 6);
    {
        MangaViewer w;
        w.load_target(folder);
        w.next_page();
        w.next_page();
        w.next_page();
        QCOMPARE(w.current_index, 3);
    }
    MangaViewer w;
    QCOMPARE(w.load_book_page_history(folder), 3);
    w.load_target(folder);
    QCOMPARE(w.current_index, 3);
    QCOMPARE(shown_width(w), 103);
    const QString stored = w.settings->value(QStringLiteral("book_page_history_json")).toString();
    QVERIFY2(stored.startsWith(QStringLiteral("{\"")) && stored.endsWith(QStringLiteral("\": 3}")),
             qPrintable(stored));

    // An unreadable stored value: no position, and it is left as it is.
    w.settings->setValue(QStringLiteral("book_page_history_json"), QStringLiteral("[broken"));
    w.next_page();
    QCOMPARE(w.settings->value(QStringLiteral("book_page_history_json")).toString(), QStringLiteral("[broken"));
    QCOMPARE(w.load_book_page_history(folder), 0);
}

void TstDisplayWindow::pages_the_thread_never_delivers_show_at_once_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("blank");
    QTest::newRow("text file") << "02a.txt" << QByteArray("A short story.\n\nSecond paragraph.\n") << false;
    QTest::newRow("undecodable page") << "02a.png" << QByteArray("this is no picture") << true;
    QTest::newRow("png named avif") << "02a.avif" << page_png(40) << false;
}

void TstDisplayWindow::pages_the_thread_never_delivers_show_at_once()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, blank);
    const QString folder = make_folder_book(dir, 6, {{name, bytes}});
    MangaViewer w;
    w.load_target(folder);
    w.current_index = 3;  // 00, 01, 02, 02a, 03, ...
    w.update_view();
    QCOMPARE(w.lbl_page_counter->text().left(3), QStringLiteral("[4 "));
    // Keep-page is on; the page still replaces the old picture instead of freezing it.
    if (blank)
        QTRY_COMPARE(shown_width(w), -1);
    else
        QTRY_VERIFY(shown_width(w) > 0 && shown_width(w) != 100 && shown_width(w) != 102);
}

void TstDisplayWindow::stale_preload_result_is_dropped()
{
    const QString folder = make_folder_book(dir, 4);
    MangaViewer w;
    w.load_target(folder);
    w._preload_raw_pixmap_pool.clear();
    w.pixmap_cache.clear();
    const QImage image = QImage::fromData(page_png(70));
    // Made for another page (another book, or from before an expansion): dropped.
    w._on_preload_bytes_ready(2, image, page_tag_of(w.loaded_images_map.at(1)));
    QVERIFY(!w._preload_raw_pixmap_pool.contains(2));
    w._on_preload_bytes_ready(9, image, 0);  // outside the book
    QVERIFY(w._preload_raw_pixmap_pool.isEmpty());
    w._on_preload_bytes_ready(2, image, page_tag_of(w.loaded_images_map.at(2)));
    QVERIFY(w._preload_raw_pixmap_pool.contains(2));
    QVERIFY(w.pixmap_cache.contains(2));
}

void TstDisplayWindow::turn_from_last_spread_wraps()
{
    const QString folder = make_folder_book(dir, 10);
    MangaViewer w;
    w.settings->setValue(QStringLiteral("keep_page_until_loaded"), false);
    w.load_target(folder);
    w.btn_spread->setChecked(true);
    w.toggle_spread_mode();
    w.current_index = 8;
    w.update_view();
    w.next_page();
    QCOMPARE(w.current_index, 0);
    QCOMPARE(shown_width(w, true), 100);
    w.is_slideshow_loop = false;
    w.current_index = 8;
    w.update_view();
    w.next_page();
    QCOMPARE(w.current_index, 8);
}

void TstDisplayWindow::file_mode_blanks_the_canvas()
{
    const QString folder = make_folder_book(dir, 3);
    MangaViewer w;
    w.load_target(folder);
    w.next_page();
    const QString counter = w.lbl_page_counter->text();
    w.is_file_mode = true;
    w.update_view(-1, true);
    QCOMPARE(shown_width(w), -1);
    QCOMPARE(w.canvas_stacked_widget->currentIndex(), 0);
    QCOMPARE(w.lbl_page_counter->text(), counter);
}

void TstDisplayWindow::video_page_from_folder()
{
    const QString folder = make_folder_book(dir, 2, {{QStringLiteral("01a Clip.MP4"), QByteArray(64, 'v')}});
    MangaViewer w;
    w.load_target(folder);
    w.current_index = 2;
    w.update_view();
    QCOMPARE(w.canvas_stacked_widget->currentIndex(), 1);
    QVERIFY(!w.shortcut_left->isEnabled());
    QVERIFY(w.lbl_page_counter->isHidden());
    QVERIFY(!w.page_slider->invertedAppearance());
    QCOMPARE(QFileInfo(w.video_player->source().toLocalFile()).fileName(), QStringLiteral("01a Clip.MP4"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Varnock Viewer v4.6.0 - [3/3] book ＞ 01a Clip.MP4"));
    QCOMPARE(w.btn_video_play_pause->text(), QStringLiteral("⏸️"));
    w.btn_video_play_pause->setText(QStringLiteral("paused"));
    w.update_view();  // the same video again: not reloaded
    QCOMPARE(w.btn_video_play_pause->text(), QStringLiteral("paused"));

    w.prev_page();
    QCOMPARE(w.canvas_stacked_widget->currentIndex(), 0);
    QVERIFY(w.shortcut_left->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Varnock Viewer v4.6.0"));
}

void TstDisplayWindow::video_page_from_archive()
{
    const QString zip_path = dir.filePath(QStringLiteral("clips.cbz"));
    const QByteArray video(300, 'm');
    QVERIFY(write_zip(zip_path, {{QStringLiteral("00.png"), page_png(0)},
                                 {QStringLiteral("extras/../../escape me?.webm"), video}}));
    MangaViewer w;
    w.load_target(zip_path);
    QTRY_VERIFY(!w.is_archive_loading);
    QCOMPARE(w.loaded_images_map.size(), 2);
    w.current_index = 1;
    w.update_view();
    const PageNode &node = w.loaded_images_map.at(1);
    QVERIFY(node.is_temp_file);
    const QFileInfo temp(node.temp_file_path);
    QCOMPARE(temp.absolutePath(), QFileInfo(PrivateTempDir::path()).absoluteFilePath());
    QVERIFY2(!temp.fileName().contains(QLatin1Char(' ')) && temp.fileName().endsWith(QStringLiteral(".webm")),
             qPrintable(temp.fileName()));
    QFile written(node.temp_file_path);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), video);
    QCOMPARE(w.video_player->source().toLocalFile(), node.temp_file_path);
    // Shown again: the same file, not written anew.
    const QString first = node.temp_file_path;
    w.current_index = 0;
    w.update_view(-1, true);
    w.current_index = 1;
    w.update_view();
    QCOMPARE(w.loaded_images_map.at(1).temp_file_path, first);
}

QTEST_MAIN(TstDisplayWindow)
#include "tst_display_window.moc"
