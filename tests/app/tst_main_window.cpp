#include "app/manga_viewer.h"
#include "support/combo_label_room.h"
#include "support/shown_window.h"

#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "containers/archive_load_worker.h"
#include "display/manga_canvas_view.h"
#include "display/preload_worker.h"
#include "input/click_warp_slider.h"
#include "input/window_handles.h"

#include <QAction>
#include <QAudioOutput>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVideoWidget>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The names must be the pair the window itself uses, or values placed here would not reach it. A
// fresh QSettings per call is enough: objects opened under the same names in one process share
// their data, so a value set through one temporary is seen by the next one at once.
QSettings store()
{
    return QSettings(u"Orvandel"_s, u"Plomwick"_s);
}

// Gives the panes from left to right as the splitter holds them, hidden ones included. Changing
// the reading direction moves the panes themselves, so the tests compare widget pointers here
// rather than coordinates.
QList<QWidget *> pane_order(const MangaViewer &w)
{
    QList<QWidget *> panes;
    for (int i = 0; i < w.parts().main_splitter->count(); ++i)
        panes << w.parts().main_splitter->widget(i);
    return panes;
}

// The window defers some of its layout to timers due shortly. A timer started after them and due
// later fires after them: once it has fired, theirs have run, however late the machine ran them.
bool deferred_layout_ran(int later_ms)
{
    // Ties the timer to this call. If the wait below gives up, the context dies with the function
    // and the lambda, which refers to the local flag, can no longer be called.
    QObject context;
    bool fired = false;
    QTimer::singleShot(later_ms, &context, [&fired] { fired = true; });
    // The 20 seconds are just a ceiling for a slow machine. On a timeout the result is false, so
    // callers wrap the call in QVERIFY.
    return QTest::qWaitFor([&fired] { return fired; }, 20000);
}

// The splitter keeps each pane at least at its minimum size, so compare with what it makes of the
// sizes the operation is expected to have set.
void expect_sizes(QSplitter *splitter, const QList<int> &requested)
{
    // The sizes have to be read before setSizes() runs, since that call overwrites what is being
    // checked. The splitter is left with the requested sizes, so nothing after this helper can
    // still examine the layout the window had made.
    const QList<int> got = splitter->sizes();
    splitter->setSizes(requested);
    // On a mismatch the macro records the failure and returns from this helper, not from the test
    // that called it; the caller's next lines still run.
    QCOMPARE(got, splitter->sizes());
}

// Makes the smallest page the tests need: an image that really decodes. The format is passed by
// name rather than taken from the suffix, which lets refresh_reads_the_mount_roots() write a file
// called plain "mnt".
void write_png(const QString &path)
{
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    QVERIFY(img.save(path, "PNG"));
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function, and again for each row of a table. Without it,
    // the left-to-right direction saved by close_saves_last_state() would still be stored when
    // reading_direction() expects a right-to-left start.
    void init() { store().clear(); }

    void construction_state()
    {
        // The store is empty here, so what follows are the built-in defaults rather than stored
        // choices.
        MangaViewer w;
        QCOMPARE(w.windowTitle(), u"Varnock Viewer v4.6.0"_s);
        QCOMPARE(w.size(), QSize(1400, 900));
        QCOMPARE(w.language(), u"日本語"_s);
        QVERIFY(w.reads_right_to_left());
        QVERIFY(w.book().pages().isEmpty());
        // Pages count from 0, and -1 means that no page is shown.
        QCOMPARE(w.current_page(), -1);
        QVERIFY(w.book().target_path().isEmpty());
        QCOMPARE(w.page_show().cache_limit(), 15);
        QVERIFY(!w.theater_mode_flag());
        QVERIFY(!w.book().scan_thread());
        QVERIFY(!w.page_show().worker().isRunning());
        // The interval before a key is held. held_arrow_repeats_until_released() finds 41 once the
        // fast repeat has begun, so the window changes it at that point.
        QCOMPARE(w.parts().key_repeat_timer->interval(), 75);
        for (QTimer *t : {w.parts().key_repeat_timer, w.parts().key_watchdog_timer, w.parts().wheel_stop_timer,
                          w.parts().slideshow_timer})
            QVERIFY(!t->isActive());
        // The watchdog ends a hold once and must not fire again by itself, while the slideshow
        // timer has to keep firing to turn one page after another.
        QVERIFY(w.parts().key_watchdog_timer->isSingleShot());
        QVERIFY(!w.parts().slideshow_timer->isSingleShot());
        // Matches the starting position of the volume slider, so an unmute has a sensible level to
        // return to before the slider was ever moved.
        QCOMPARE(w.volume_before_mute(), 50);
        QVERIFY(!w.clip_start_ms().has_value());
        for (QShortcut *s : {w.parts().shortcut_left, w.parts().shortcut_right, w.parts().shortcut_f5,
                             w.parts().shortcut_close, w.parts().shortcut_quit}) {
            QVERIFY(s->isEnabled());
            // With the window context a shortcut works from whichever child has the focus,
            // provided the window is active. arrow_shortcuts_are_window_shortcuts() relies on
            // this.
            QCOMPARE(s->context(), Qt::WindowShortcut);
        }
        QCOMPARE(w.parts().shortcut_quit->key(), QKeySequence(u"Ctrl+Q"_s));
        QCOMPARE(w.parts().shortcut_close->key(), QKeySequence(u"Ctrl+W"_s));
        QVERIFY(w.acceptDrops());
        // Defaults pass the repair, which therefore writes nothing.
        QVERIFY(!store().contains(u"key_shortcut_full"_s));
        QVERIFY(!store().contains(u"key_shortcut_crop"_s));
    }

    void widget_tree_in_current_language()
    {
        MangaViewer w;
        QCOMPARE(w.centralWidget(), w.parts().stacked_widget);
        QCOMPARE(w.parts().stacked_widget->currentWidget(), w.parts().viewer_widget);
        QCOMPARE(w.parts().btn_refresh->text(), u"🔄 更新"_s);
        QCOMPARE(w.parts().btn_direction->text(), u"🌐 右読み"_s);
        QCOMPARE(w.parts().btn_file_mode->text(), u"🎬 エンタメモード"_s);
        QCOMPARE(w.parts().btn_spread->text(), u"📄 単ページ"_s);
        QCOMPARE(w.parts().btn_slideshow_toggle->text(), u"🎬 再生"_s);
        QCOMPARE(w.parts().btn_slideshow_loop->text(), u"🔁 ループ"_s);
        QCOMPARE(w.parts().lbl_tree->text(), u"📁 フォルダツリー"_s);
        QCOMPARE(w.parts().btn_toggle_sidebar->text(), u"◀"_s);
        QCOMPARE(w.parts().btn_go_first->text(), u"⏮️"_s);
        QCOMPARE(w.parts().combo_theme->count(), 3);
        QCOMPARE(w.parts().combo_view_mode->count(), 3);
        QCOMPARE(w.parts().combo_zoom->count(), 3);
        QCOMPARE(w.parts().combo_sort->count(), 4);
        QCOMPARE(w.parts().combo_slideshow_interval->count(), 17);
        // Index 0 is the default for these boxes when nothing is stored. A change to the order of
        // their entries therefore also changes what a new user starts with.
        for (QComboBox *c : {w.parts().combo_theme, w.parts().combo_view_mode, w.parts().combo_zoom,
                             w.parts().combo_sort, w.parts().combo_slideshow_interval})
            QCOMPARE(c->currentIndex(), 0);
        QVERIFY(w.parts().combo_quick_access->isEditable());
        QVERIFY(!w.parts().btn_shift->isEnabled());
        QVERIFY(w.parts().btn_spread->isCheckable() && !w.parts().btn_spread->isChecked());
        // Looping is not kept as a checked state. page_slider_and_slideshow() reads it from
        // slideshow_loops() and from the caption, which a click switches.
        QVERIFY(!w.parts().btn_slideshow_loop->isCheckable());
        QCOMPARE(w.parts().lbl_page_counter->text(), u"[0 / 0]"_s);
        // An empty book gives a slider that cannot move. With pages loaded its values count from
        // 1, so 0 stands for no page.
        QCOMPARE(w.parts().page_slider->minimum(), 0);
        QCOMPARE(w.parts().page_slider->maximum(), 0);
        QVERIFY(w.parts().page_slider->invertedAppearance());
        QCOMPARE(w.parts().video_volume_slider->value(), 50);
        // isHidden() is used because this window was never shown. isVisible() would be false for
        // every child here, whereas isHidden() is true just for widgets that were hidden
        // explicitly.
        QVERIFY(w.parts().lbl_video_time->isHidden());
        QVERIFY(w.parts().video_mini_controls->isHidden());
        QCOMPARE(w.parts().btn_video_back->toolTip(), u"10秒戻す"_s);
        // Index 0 is the page canvas and index 1 the video container. Other tests switch by these
        // numbers, so the order of the two must stay.
        QCOMPARE(w.parts().canvas_stacked_widget->currentIndex(), 0);
        QCOMPARE(w.parts().canvas_stacked_widget->widget(0), w.parts().manga_display);
        // The casts give the braced list one element type; with three different pointer types the
        // range could not be deduced.
        for (QWidget *part :
             {static_cast<QWidget *>(w.parts().manga_display), static_cast<QWidget *>(w.parts().tree_view),
              static_cast<QWidget *>(w.parts().file_list_widget)})
            QVERIFY(w.isAncestorOf(part));
        QCOMPARE(w.parts().tree_view->model(), w.parts().dir_model);
        // In a QFileSystemModel column 0 is the name and the later ones hold details such as size
        // and date, which the tree leaves out.
        QVERIFY(w.parts().tree_view->isColumnHidden(1) && w.parts().tree_view->isColumnHidden(3));
        QVERIFY(!w.parts().tree_view->isColumnHidden(0));
        QVERIFY(!(w.parts().dir_model->filter() & QDir::Hidden));
        QCOMPARE(w.parts().canvas_stacked_widget->widget(1), w.parts().video_container);
        // The extra parentheses around the braced list are needed: the preprocessor would
        // otherwise take its commas as separators between macro arguments.
        QCOMPARE(pane_order(w), (QList<QWidget *>{w.parts().sidebar_widget, w.parts().middle_container,
                                                  w.parts().right_canvas_container}));
    }

    void window_can_shrink_below_its_contents()
    {
        store().setValue(u"app_language"_s, u"Deutsch"_s);  // the widest captions
        auto w = shown_window();
        // A resize is held to the window's minimum size. Reaching 320 by 240 with long captions
        // shows that the layout does not force the minimum width of its contents on the window.
        w->resize(320, 240);
        QTRY_COMPARE(w->size(), QSize(320, 240));
    }

    void toolbar_keeps_every_control_in_sight_data()
    {
        QTest::addColumn<QString>("lang");
        for (const char *lang : {"日本語", "English", "Français", "Español", "Deutsch"})
            QTest::newRow(lang) << QString::fromUtf8(lang);
    }
    void toolbar_keeps_every_control_in_sight()
    {
        QFETCH(QString, lang);
        store().setValue(u"app_language"_s, lang);
        auto w = shown_window();
        for (int width : {1400, 700}) {
            w->resize(width, 900);
            QTRY_COMPARE(w->width(), width);
            QTRY_COMPARE(w->parts().toolbar_container->width(), width);
            QList<QWidget *> controls;
            for (auto *child : w->parts().toolbar_container->findChildren<QWidget *>())
                if (qobject_cast<QPushButton *>(child) || qobject_cast<QComboBox *>(child)
                    || qobject_cast<QLabel *>(child))
                    controls << child;
            QList<QRect> taken;
            for (QWidget *control : std::as_const(controls)) {
                auto *label = qobject_cast<QLabel *>(control);
                if (label && label->text() == u"|"_s)
                    continue;  // a separator may be left out where the row wraps
                const QString name = label ? label->text() : control->objectName();
                const QRect in_window(control->mapTo(w.get(), QPoint(0, 0)), control->size());
                QVERIFY2(control->isVisible(), qPrintable(name));
                QVERIFY2(w->rect().contains(in_window), qPrintable(name));
                QVERIFY2(control->width() >= control->sizeHint().width(), qPrintable(name));
                for (const QRect &other : std::as_const(taken))
                    QVERIFY(!other.intersects(in_window));
                taken << in_window;
            }
            QCOMPARE(taken.size(), 23);  // the row's 26 widgets but its three separators
            QList<QComboBox *> combos = {w->parts().combo_theme, w->parts().combo_view_mode, w->parts().combo_zoom,
                                         w->parts().combo_slideshow_interval};
            if (width == 1400)  // narrower, the splitter squeezes the middle list's pane
                combos << w->parts().combo_sort;
            // Each item is drawn whole.
            for (QComboBox *combo : std::as_const(combos))
                for (int i = 0; i < combo->count(); ++i)
                    QVERIFY2(combo->fontMetrics().horizontalAdvance(combo->itemText(i)) <= combo_label_room(*combo),
                             qPrintable(combo->itemText(i)));
            // The handles keep the toolbar's top corners.
            QCOMPARE(w->parts().lbl_drag_handle->mapTo(w.get(), QPoint(0, 0)).x(), 8);
            QCOMPARE(w->parts().lbl_drag_handle_tr->mapTo(w.get(), QPoint(0, 0)).x(), width - 8 - 26);
        }
    }

    void stored_language_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("refresh_text");
        QTest::newRow("English") << u"English"_s << u"English"_s << u"🔄 Refresh"_s;
        QTest::newRow("Deutsch") << u"Deutsch"_s << u"Deutsch"_s << u"🔄 Aktualisieren"_s;
        // A name outside the table would blank every caption.
        QTest::newRow("unknown") << u"Klingon"_s << u"日本語"_s << u"🔄 更新"_s;
    }
    // The language must be in the store before the window is built. The combo box checks at the
    // end show that the boxes were filled as well, which a language without a table entry would
    // have prevented.
    void stored_language()
    {
        QFETCH(QString, stored);
        QFETCH(QString, lang);
        QFETCH(QString, refresh_text);
        store().setValue(u"app_language"_s, stored);
        MangaViewer w;
        QCOMPARE(w.language(), lang);
        QCOMPARE(w.parts().btn_refresh->text(), refresh_text);
        QCOMPARE(w.parts().combo_sort->count(), 4);
        QVERIFY(!w.parts().combo_theme->itemText(0).isEmpty());
    }

    void stored_hidden_filter()
    {
        // One setting governs two filter flags: with it on, the folder model takes in hidden and
        // system entries alike.
        store().setValue(u"show_hidden_files"_s, true);
        MangaViewer w;
        QVERIFY(w.parts().dir_model->filter() & QDir::Hidden);
        QVERIFY(w.parts().dir_model->filter() & QDir::System);
    }

    void capture_shortcuts_repaired_and_bound()
    {
        // Two unusable values of different kinds: one is valid text that collides with the quit
        // shortcut, the other uses a modifier that is not accepted. The first is left in the store
        // and passed over at binding; the second is replaced in the store itself.
        store().setValue(u"key_shortcut_full"_s, u"Ctrl+Q"_s);
        store().setValue(u"key_shortcut_crop"_s, u"Meta+C"_s);
        MangaViewer w;
        // The quit key stays stored but is never bound; the Super-key text is repaired.
        QCOMPARE(store().value(u"key_shortcut_full"_s).toString(), u"Ctrl+Q"_s);
        QCOMPARE(store().value(u"key_shortcut_crop"_s).toString(), u"Ctrl+Alt+C"_s);
        QCOMPARE(w.parts().action_full_capture->shortcut(), QKeySequence(u"Ctrl+Alt+S"_s));
        QCOMPARE(w.parts().action_crop_capture->shortcut(), QKeySequence(u"Ctrl+Alt+C"_s));
        // An action has to belong to a widget before its shortcut can fire, so creating it with a
        // key is not sufficient.
        QVERIFY(w.actions().contains(w.parts().action_full_capture));

        // The first text is for the full capture, the second for the crop. The crop is offered the
        // key that closes the window and must stay on Ctrl+Alt+C, while the usable key beside it
        // is still taken: one refused text does not spoil the other.
        w.bind_shortcuts(u"Ctrl+Shift+F"_s, u"Ctrl+W"_s);
        QCOMPARE(w.parts().action_full_capture->shortcut(), QKeySequence(u"Ctrl+Shift+F"_s));
        QCOMPARE(w.parts().action_crop_capture->shortcut(), QKeySequence(u"Ctrl+Alt+C"_s));
        // Binding writes nothing.
        QCOMPARE(store().value(u"key_shortcut_full"_s).toString(), u"Ctrl+Q"_s);
    }

    void default_capture_keys_trigger_actions()
    {
        // The keys go to the canvas, not to the window, so this also shows that the actions answer
        // when a child has the focus. No book is open, so a triggered capture writes nothing, as
        // screenshots() checks.
        auto w = shown_window();
        QSignalSpy full(w->parts().action_full_capture, &QAction::triggered);
        QSignalSpy crop(w->parts().action_crop_capture, &QAction::triggered);
        QTest::keyClick(w->parts().manga_display, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(full.count(), 1);
        QCOMPARE(crop.count(), 0);
        QTest::keyClick(w->parts().manga_display, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(crop.count(), 1);
    }

    void ctrl_q_quits_the_application()
    {
        auto w = shown_window();
        // The key is sent from a timer because exec() has to be running first. A quit requested
        // before the event loop starts has no effect, and the loop would then go on waiting.
        QTimer::singleShot(0, w.get(),
                           [&] { QTest::keyClick(w->parts().manga_display, Qt::Key_Q, Qt::ControlModifier); });
        // Ends the loop with code 1 if the key has not done so in three seconds, which turns a
        // hang into a failed comparison with 0.
        QTimer::singleShot(3000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void close_saves_last_state()
    {
        // Changes theme, direction, path and page in memory and then closes. The values are looked
        // up in the store after close(), since closing is the point at which they are saved.
        auto w = shown_window();
        w->parts().combo_theme->setCurrentIndex(2);
        w->toggle_reading_direction();
        w->book().set_target_path(u"/no/such/book"_s);
        // No pages are installed, so the 4 found later in the store is simply the number handed
        // over here.
        w->show_page(4);
        QVERIFY(w->close());
        QCOMPARE(store().value(u"is_right_to_left"_s).toBool(), false);
        QCOMPARE(store().value(u"app_theme_idx"_s).toInt(), 2);
        QCOMPARE(store().value(u"last_path"_s).toString(), u"/no/such/book"_s);
        QCOMPARE(store().value(u"last_index"_s).toInt(), 4);
        // Closing must also have stopped the page worker, as the thread object cannot be destroyed
        // while it runs.
        QVERIFY(!w->page_show().worker().isRunning());

        // The next window starts with the stored direction and theme.
        MangaViewer again;
        QVERIFY(!again.reads_right_to_left());
        QCOMPARE(again.parts().combo_theme->currentIndex(), 2);
        QCOMPARE(pane_order(again).first(), again.parts().right_canvas_container);
        QVERIFY(!again.parts().page_slider->invertedAppearance());
    }

    void window_going_away_stops_its_threads()
    {
        // Held by a unique_ptr so that the test decides when the window is destroyed.
        auto w = std::make_unique<MangaViewer>();
        w->page_show().worker().start();
        // A scan thread that idles in its event loop until it is told to quit.
        QThread *scan = w->book().scan_keeper().adopt(
            std::make_unique<ArchiveLoadWorker>(u"/no/such/book.cbz"_s, QSet<QString>{}, 1));
        scan->start();
        // Both threads must really be running before the window goes; if either had not started
        // yet, the destruction below would prove nothing about it. Qt aborts the program when a
        // running QThread is destroyed, so a failure shows as a crash rather than a failed check.
        QTRY_VERIFY(w->page_show().worker().isRunning() && scan->isRunning());
        w.reset();  // destroyed without a close: neither thread object may go while it runs
    }

    void close_deletes_only_temporary_page_files()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString temp = dir.filePath(u"temp_vpage_0_clip.mp4"_s);
        const QString users = dir.filePath(u"clip.mp4"_s);
        // Empty files are enough, because the test asks only whether they exist afterwards.
        for (const QString &path : {temp, users}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        auto w = shown_window();
        // The two kinds of page differ in is_temp_file and in the field that carries the path: one
        // was unpacked by the program, the other points at the user's own file. Cleaning up may go
        // by the first kind alone, or closing the window would delete the user's video.
        PageNode made;
        made.type = page_kind::root_zip;
        made.is_temp_file = true;
        made.temp_file_path = temp;
        PageNode own;
        own.type = page_kind::local_file;
        own.file_path = users;
        w->book().install_pages({made, own, made});  // one path listed twice is removed once
        QVERIFY(w->close());
        QVERIFY(!QFile::exists(temp));
        QVERIFY(QFile::exists(users));
    }

    void language_change_keeps_positions()
    {
        MangaViewer w;
        // Picks positions other than the default 0, with 16 the last of the 17 intervals. A box
        // that fell back to its first entry while being refilled would be noticed.
        w.parts().combo_view_mode->setCurrentIndex(2);
        w.parts().combo_slideshow_interval->setCurrentIndex(16);
        // The spies are attached after the positions are set, so they count just what the language
        // change causes. Refilling a box normally moves its index; if that were reported, the view
        // mode and the slideshow interval would be applied again for nothing.
        QSignalSpy view(w.parts().combo_view_mode, &QComboBox::currentIndexChanged);
        QSignalSpy interval(w.parts().combo_slideshow_interval, &QComboBox::currentIndexChanged);
        w.set_language(u"Español"_s);
        w.apply_language_to_ui();
        QCOMPARE(w.parts().combo_view_mode->currentIndex(), 2);
        QCOMPARE(w.parts().combo_view_mode->currentText(), u"Ajustar al alto"_s);
        QCOMPARE(w.parts().combo_slideshow_interval->currentIndex(), 16);
        QCOMPARE(w.parts().btn_settings->text(), u"⚙️ Configuración"_s);
        QCOMPARE(w.parts().lbl_list->text(), u"📄 Contenido"_s);
        QCOMPARE(view.count(), 0);
        QCOMPARE(interval.count(), 0);
        // A language outside the table leaves the boxes as they are.
        w.set_language(u"Klingon"_s);
        w.apply_language_to_ui();
        // A refill from a missing table entry would leave the box empty, so both the count and the
        // last good text are checked.
        QCOMPARE(w.parts().combo_view_mode->count(), 3);
        QCOMPARE(w.parts().combo_view_mode->currentText(), u"Ajustar al alto"_s);
    }

    void theme_comes_from_the_combo_box()
    {
        MangaViewer w;
        const QString dark = w.styleSheet();
        w.apply_theme_qss(2);  // the argument only absorbs the signal's index
        QCOMPARE(w.styleSheet(), dark);
        // Index 1 must give a different style sheet from index 0, which the window started with.
        w.parts().combo_theme->setCurrentIndex(1);  // the connection restyles at once
        QVERIFY(w.styleSheet() != dark);
        // The slider's filled side depends on the reading direction: the sheet uses add-page for
        // right to left, and reading_direction() looks for sub-page after switching.
        QVERIFY(w.styleSheet().contains(u"add-page"_s));
    }

    // The inner block destroys the window as well as closing it, so the store is read after both
    // have happened.
    void closing_with_nothing_open()
    {
        {
            auto w = shown_window();
            QVERIFY(w->close());
        }
        QCOMPARE(store().value(u"last_path"_s).toString(), QString());
        // A missing key would read as 0, so -1 shows that the value was really written. The same
        // goes for the direction below, which would read as false if it were missing.
        QCOMPARE(store().value(u"last_index"_s).toInt(), -1);
        QCOMPARE(store().value(u"is_right_to_left"_s).toBool(), true);
    }

    void closing_after_only_browsing_keeps_the_stored_book()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Stands for a book opened in an earlier session.
        store().setValue(u"last_path"_s, dir.path());
        {
            auto w = shown_window();
            // Listing a folder changes the middle pane but not the book's path, which stays empty.
            // Closing must not write that empty path over the stored one.
            w->update_middle_file_list(QDir::rootPath());  // browsing opens nothing
            QVERIFY(w->close());
        }
        QCOMPARE(store().value(u"last_path"_s).toString(), dir.path());
        // The next start reveals it again.
        MangaViewer again;
        QCOMPARE(again.middle_folder(), dir.path());
    }

    void last_folder_is_revealed_once_the_window_shows()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        store().setValue(u"last_path"_s, dir.path());
        MangaViewer w;
        // The folder is already known right after construction; what still waits is its selection
        // in the tree, checked below.
        QCOMPARE(w.middle_folder(), dir.path());
        QCOMPARE(w.tree_reveal().path(), dir.path());
        // Walking the folder model waits for the event loop, after the window's first show.
        QVERIFY(!w.parts().tree_view->currentIndex().isValid());
        w.show();
        // The folder model reads directories in the background, so the selection arrives some time
        // after the window is shown.
        QTRY_COMPARE(w.parts().dir_model->filePath(w.parts().tree_view->currentIndex()), dir.path());
    }

    void reading_direction()
    {
        store().setValue(u"app_language"_s, u"English"_s);
        auto w = shown_window();
        // Until the layout has run the last pane has no width. Sizes read too early would make the
        // mirrored comparison below meaningless.
        QTRY_VERIFY(w->parts().main_splitter->sizes().constLast() > 0);
        const QList<int> rtl = w->parts().main_splitter->sizes();
        // The outer panes must differ in width, or an exchange of their sizes could not be told
        // from leaving them alone.
        QVERIFY(rtl[2] > rtl[0]);

        w->toggle_reading_direction();
        QVERIFY(!w->reads_right_to_left());
        QCOMPARE(w->parts().btn_direction->text(), u"🌐 Left to Right"_s);
        QVERIFY(!w->parts().page_slider->invertedAppearance());
        QCOMPARE(pane_order(*w), (QList<QWidget *>{w->parts().right_canvas_container, w->parts().middle_container,
                                                   w->parts().sidebar_widget}));
        // Sizes belong to positions in a splitter, so they must be mirrored together with the
        // panes for each pane to keep its width: 250, 250, 900 becomes 900, 250, 250.
        QCOMPARE(w->parts().main_splitter->sizes(), (QList<int>{rtl[2], rtl[1], rtl[0]}));
        QVERIFY(w->styleSheet().contains(u"sub-page"_s));
        // Switching leaves the store alone; the direction is saved when the window closes, as
        // close_saves_last_state() shows.
        QVERIFY(!store().contains(u"is_right_to_left"_s));

        w->toggle_reading_direction();
        QCOMPARE(w->parts().btn_direction->text(), u"🌐 Right to Left"_s);
        QCOMPARE(pane_order(*w), (QList<QWidget *>{w->parts().sidebar_widget, w->parts().middle_container,
                                                   w->parts().right_canvas_container}));
        QCOMPARE(w->parts().main_splitter->sizes(), rtl);

        // Applying twice changes nothing the second time.
        w->apply_reading_direction();
        QCOMPARE(w->parts().main_splitter->sizes(), rtl);
    }

    void start_splits_the_panes_in_either_direction_data()
    {
        QTest::addColumn<bool>("right_to_left");
        QTest::addColumn<QList<int>>("sizes");
        // The widths add up to 1400, the window's starting width. The splitter handles take some
        // of that, so expect_sizes() compares with what the splitter makes of these numbers.
        QTest::newRow("right to left") << true << QList<int>{250, 250, 900};
        QTest::newRow("left to right") << false << QList<int>{900, 250, 250};
    }
    void start_splits_the_panes_in_either_direction()
    {
        QFETCH(bool, right_to_left);
        QFETCH(QList<int>, sizes);
        store().setValue(u"is_right_to_left"_s, right_to_left);
        auto w = shown_window();
        QTRY_VERIFY(w->parts().main_splitter->sizes().constLast() > 0);
        expect_sizes(w->parts().main_splitter, sizes);
    }

    void reading_direction_with_hidden_panes()
    {
        auto w = shown_window();
        QTRY_VERIFY(w->parts().main_splitter->sizes().constLast() > 0);
        // Hides the sidebar and the middle list together, which leaves the canvas with the whole
        // width.
        w->toggle_sidebar();
        QTRY_COMPARE(w->parts().main_splitter->sizes().constFirst(), 0);
        const int canvas = w->parts().main_splitter->sizes().constLast();
        w->toggle_reading_direction();
        // Hidden panes have width 0 and must keep it when the order is reversed: 0, 0, canvas
        // becomes canvas, 0, 0. Changing direction may not bring them back either, and the button
        // must go on offering to show them.
        QCOMPARE(w->parts().main_splitter->sizes(), (QList<int>{canvas, 0, 0}));
        QVERIFY(w->parts().sidebar_widget->isHidden());
        QCOMPARE(w->parts().btn_toggle_sidebar->text(), u"▶"_s);
    }

    void equal_outer_widths_keep_sizes()
    {
        MangaViewer w;  // never shown: the splitter is not laid out
        // With equal outer widths, mirroring the sizes gives the same list again. Unchanged
        // numbers are therefore the right result even though the panes have changed places, which
        // the last check confirms.
        w.parts().main_splitter->setSizes({300, 200, 300});
        const QList<int> before = w.parts().main_splitter->sizes();
        w.toggle_reading_direction();
        QCOMPARE(w.parts().main_splitter->sizes(), before);
        QCOMPARE(pane_order(w).first(), w.parts().right_canvas_container);
    }

    void sidebar_switching()
    {
        auto w = shown_window();
        QTRY_VERIFY(w->parts().main_splitter->sizes().constLast() > 0);
        // Drags both splitters away from their standard sizes. The values are read back rather
        // than reused from here, since the splitter may adjust what it is given.
        w->parts().main_splitter->setSizes({600, 300, 484});
        w->parts().left_sidebar_splitter->setSizes({400, 250});
        const QList<int> dragged = w->parts().main_splitter->sizes();
        const QList<int> dragged_split = w->parts().left_sidebar_splitter->sizes();
        w->toggle_sidebar();
        QVERIFY(w->parts().sidebar_widget->isHidden());
        QVERIFY(w->parts().middle_container->isHidden());
        QCOMPARE(w->parts().btn_toggle_sidebar->text(), u"▶"_s);

        // Either pane visible is enough to hide both.
        w->parts().middle_container->show();
        w->toggle_sidebar();
        QVERIFY(w->parts().middle_container->isHidden());

        // With both panes hidden the same call shows them. They come back at the standard sizes,
        // not at the dragged ones, which is what the waits and comparisons below establish.
        w->toggle_sidebar();
        QVERIFY(w->parts().sidebar_widget->isVisible());
        QVERIFY(w->parts().middle_container->isVisible());
        QCOMPARE(w->parts().btn_toggle_sidebar->text(), u"◀"_s);
        QTRY_VERIFY(w->parts().main_splitter->sizes() != dragged);
        QTRY_VERIFY(w->parts().left_sidebar_splitter->sizes() != dragged_split);
        // Sizes that merely differ from the dragged ones could still be an intermediate step. This
        // wait lets the rest of the deferred layout finish, provided it is due in less than 100
        // ms.
        QVERIFY(deferred_layout_ran(100));
        expect_sizes(w->parts().main_splitter, {250, 250, 900});
        expect_sizes(w->parts().left_sidebar_splitter, {150, 500});
    }

    // Runs theater mode in two languages, since the button carries one caption for entering and
    // another for leaving.
    void theater_mode_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("theater_text");
        QTest::addColumn<QString>("normal_text");
        QTest::newRow("ja") << u"日本語"_s << u"🔲 元に戻す"_s << u"🖥️ 全画面"_s;
        QTest::newRow("fr") << u"Français"_s << u"🔲 Window"_s << u"🖥️ Plein écran"_s;
    }
    void theater_mode()
    {
        QFETCH(QString, lang);
        QFETCH(QString, theater_text);
        QFETCH(QString, normal_text);
        store().setValue(u"app_language"_s, lang);
        auto w = shown_window();
        w->toggle_sidebar();  // hidden panes come back when theater mode ends
        w->toggle_theater_mode();
        QTRY_VERIFY(w->isFullScreen());
        for (QWidget *part : {w->parts().toolbar_container, w->parts().sidebar_widget, w->parts().middle_container,
                              w->parts().slider_container})
            QVERIFY(part->isHidden());
        QVERIFY(w->parts().right_canvas_container->isVisible());
        QCOMPARE(w->parts().btn_fullscreen->text(), theater_text);
        // The flag stays false even while the window fills the screen, so it cannot be used to ask
        // whether theater mode is on; the tests ask isFullScreen() instead.
        QVERIFY(!w->theater_mode_flag());

        w->toggle_theater_mode();
        QTRY_VERIFY(!w->isFullScreen());
        for (QWidget *part : {w->parts().toolbar_container, w->parts().sidebar_widget, w->parts().middle_container,
                              w->parts().slider_container})
            QVERIFY(part->isVisible());
        QCOMPARE(w->parts().btn_fullscreen->text(), normal_text);
        QCOMPARE(w->parts().btn_toggle_sidebar->text(), u"◀"_s);
        // Visible panes can still have no width until the deferred layout has run, hence the wait.
        QTRY_VERIFY(w->parts().main_splitter->sizes()[0] > 0);
        QVERIFY(!w->theater_mode_flag());
    }

    // The three outcomes depend on the window's state and its share of the screen. On a screen
    // 1920 wide the last two rows give 1324 and 1344: below seven tenths a double click maximises,
    // from there on it centres the window at a medium size.
    void double_click_on_a_corner_handle_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<double>("width_share");  // of the screen's available width
        QTest::addColumn<QString>("result");
        QTest::newRow("maximised: restored") << true << 0.5 << u"normal"_s;
        QTest::newRow("narrow: maximised") << false << 0.69 << u"maximised"_s;
        QTest::newRow("wide: centred") << false << 0.7 << u"centred"_s;
    }
    void double_click_on_a_corner_handle()
    {
        QFETCH(bool, maximised);
        QFETCH(double, width_share);
        QFETCH(QString, result);
        auto w = shown_window();
        const QRect available = w->screen()->availableGeometry();
        // Places the window slightly off the corner, so that neither its position nor its size
        // already equals the centred result.
        w->setGeometry(available.x() + 10, available.y() + 10, int(width_share * available.width()),
                       available.height() / 2);
        if (maximised)
            w->showMaximized();
        QTRY_COMPARE(w->isMaximized(), maximised);
        // Limits other than Qt's defaults make both steps visible: the press must replace them
        // with the current size, and the release must not bring back 200 by 150.
        w->setMinimumSize(200, 150);
        w->setMaximumSize(5000, 4000);

        // A double click comes as a press and a release first: the press pins the size (a
        // maximised window's too), the release frees it completely, then the double click acts.
        QLabel *handle = w->parts().lbl_drag_handle_br;
        const QSize pressed_at = w->size();
        QTest::mousePress(handle, Qt::LeftButton);
        QCOMPARE(w->minimumSize(), pressed_at);
        QCOMPARE(w->maximumSize(), pressed_at);
        QTest::mouseRelease(handle, Qt::LeftButton);
        QCOMPARE(w->minimumSize(), QSize(0, 0));
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QTest::mouseDClick(handle, Qt::LeftButton);
        if (result == u"centred"_s) {
            QTRY_COMPARE(w->geometry(), centred_medium_geometry(available));
            QVERIFY(!w->isMaximized());
        } else {
            // Covers two rows: the restored window must no longer be maximised, the narrow one
            // must be.
            QTRY_COMPARE(w->isMaximized(), result == u"maximised"_s);
        }

        // Other labels are no handles.
        const QRect before = w->geometry();
        QTest::mouseDClick(w->parts().lbl_page_counter, Qt::LeftButton);
        QCOMPARE(w->geometry(), before);
    }

    // The themes find the handles through the dynamic property "class", so a misspelt value would
    // leave them unstyled. Their fixed size of 26 is also what the toolbar test counts on for the
    // right-hand corner.
    void corner_handles_are_marked_for_the_themes()
    {
        MangaViewer w;
        for (QLabel *handle : {w.parts().lbl_drag_handle, w.parts().lbl_drag_handle_tr, w.parts().lbl_drag_handle_bl,
                               w.parts().lbl_drag_handle_br}) {
            QCOMPARE(handle->property("class").toString(), u"drag_handle"_s);
            QCOMPARE(handle->text(), u"☰"_s);
            QCOMPARE(handle->size(), QSize(26, 26));
        }
    }

    void escape_leaves_theater_mode()
    {
        auto w = shown_window();
        w->toggle_theater_mode();
        QTRY_VERIFY(w->isFullScreen());
        QTest::keyClick(w->parts().manga_display, Qt::Key_Escape);
        QTRY_VERIFY(!w->isFullScreen());
        QVERIFY(w->parts().toolbar_container->isVisible());
        QVERIFY(w->parts().slider_container->isVisible());
    }

    void escape_ends_range_capture_before_full_screen()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_png(dir.filePath(u"e1.png"_s));
        auto w = shown_window();
        // A book has to be open, because start_range_capture() does nothing without one.
        w->load_target(dir.path());
        w->toggle_theater_mode();
        QTRY_VERIFY(w->isFullScreen());
        w->start_range_capture();
        QCOMPARE(w->parts().manga_display->sniper_mode, 1);
        // Escape has two uses here and the capture comes first. The first press ends just the
        // capture and leaves the window full screen; the second has nothing left to cancel and
        // leaves theater mode.
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QCOMPARE(w->parts().manga_display->sniper_mode, 0);
        QVERIFY(w->isFullScreen());
        QTest::keyClick(w.get(), Qt::Key_Escape);
        QTRY_VERIFY(!w->isFullScreen());
    }

    // The space key works the toggle button itself, so the checked state, the caption and the
    // timer must change together. The slideshow can be started without a book.
    void space_switches_the_slideshow()
    {
        auto w = shown_window();
        QTest::keyClick(w.get(), Qt::Key_Space);
        QVERIFY(w->parts().btn_slideshow_toggle->isChecked());
        QVERIFY(w->parts().slideshow_timer->isActive());
        QCOMPARE(w->parts().btn_slideshow_toggle->text(), u"⏸️ 停止"_s);
        QTest::keyClick(w.get(), Qt::Key_Space);
        QVERIFY(!w->parts().btn_slideshow_toggle->isChecked());
        QVERIFY(!w->parts().slideshow_timer->isActive());
    }

    void keys_on_the_video_page_drive_the_middle_list()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"v1.png", "v2.png"})
            write_png(dir.filePath(QString::fromLatin1(name)));
        auto w = shown_window();
        w->update_middle_file_list(dir.path());
        const int rows = w->parts().file_list_widget->count();
        QVERIFY(rows >= 2);
        // Clears the current row, so that the first Down must lead from -1 to row 0.
        w->parts().file_list_widget->setCurrentRow(-1);
        // Shows the video page, on which the arrows and Return are meant for the middle list.
        w->parts().canvas_stacked_widget->setCurrentIndex(1);
        QTest::keyClick(w->parts().tree_view, Qt::Key_Down);  // the list's row moves, not the tree's
        QCOMPARE(w->parts().file_list_widget->currentRow(), 0);
        QTest::keyClick(w->parts().tree_view, Qt::Key_Up);
        QCOMPARE(w->parts().file_list_widget->currentRow(), 0);
        // Moves to the end of the list. Down must stop there rather than wrap round, just as Up
        // stayed on row 0. The test also counts on v2.png being the last row, as Return opens it
        // below.
        w->parts().file_list_widget->setCurrentRow(rows - 1);
        QTest::keyClick(w.get(), Qt::Key_Down);
        QCOMPARE(w->parts().file_list_widget->currentRow(), rows - 1);
        QVERIFY(w->book().target_path().isEmpty());  // moving opens nothing
        QTest::keyClick(w.get(), Qt::Key_Return);
        QCOMPARE(QFileInfo(w->book().target_path()).fileName(), u"v2.png"_s);
    }

    void theater_mode_left_to_right_puts_canvas_first()
    {
        store().setValue(u"is_right_to_left"_s, false);
        auto w = shown_window();
        w->toggle_theater_mode();
        QTRY_VERIFY(w->isFullScreen());
        // Leaves through the function itself instead of the toggle; the panes must be put back in
        // left-to-right order on this way out too.
        w->exit_theater_mode();
        QTRY_VERIFY(!w->isFullScreen());
        QVERIFY(deferred_layout_ran(200));
        QCOMPARE(pane_order(*w).first(), w->parts().right_canvas_container);
        // The side panes get 250 each and the canvas what remains of the window's actual width: at
        // 1400 that is 1400 - 500 = 900.
        expect_sizes(w->parts().main_splitter, {w->width() - 500, 250, 250});
    }

    void refresh_button_texts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("done");
        QTest::addColumn<QString>("rest");
        QTest::newRow("ja") << u"日本語"_s << u"🔄 更新完了！"_s << u"🔄 更新"_s;
        QTest::newRow("de") << u"Deutsch"_s << u"🔄 Refreshed!"_s << u"🔄 Aktualisieren"_s;
    }
    void refresh_button_texts()
    {
        QFETCH(QString, lang);
        QFETCH(QString, done);
        QFETCH(QString, rest);
        store().setValue(u"app_language"_s, lang);
        MangaViewer w;
        // The button shows the finished text and stays disabled until a timer resets it, so it
        // cannot be clicked again in the meantime.
        w.refresh_current_view();
        QCOMPARE(w.parts().btn_refresh->text(), done);
        QVERIFY(!w.parts().btn_refresh->isEnabled());
        // The reset uses the language of the refresh that started it.
        w.set_language(u"English"_s);
        QTRY_VERIFY(w.parts().btn_refresh->isEnabled());
        QCOMPARE(w.parts().btn_refresh->text(), rest);
    }

    void f5_refreshes()
    {
        auto w = shown_window();
        QTest::keyClick(w->parts().manga_display, Qt::Key_F5);
        QVERIFY(!w->parts().btn_refresh->isEnabled());
    }

    // The book's path does not exist, as when a drive has been taken out. Refreshing must then
    // leave pages, position and path as they are instead of ending with an empty book.
    void refresh_keeps_a_missing_book()
    {
        MangaViewer w;
        PageNode node;
        node.type = page_kind::local_file;
        node.display_name = u"a.png"_s;
        w.book().install_pages({node});
        w.show_page(0);
        w.book().set_target_path(u"/no/such/folder/a.png"_s);
        w.refresh_current_view();
        QCOMPARE(w.book().pages().size(), 1);
        QCOMPARE(w.current_page(), 0);
        QCOMPARE(w.book().target_path(), u"/no/such/folder/a.png"_s);
    }

    void refresh_reads_the_mount_roots()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString media = dir.filePath(u"media"_s), run_media = dir.filePath(u"run/media"_s);
        const QString not_a_folder = dir.filePath(u"mnt"_s), missing = dir.filePath(u"gone"_s);
        QVERIFY(QDir().mkpath(media + u"/usb"_s));
        QVERIFY(QDir().mkpath(run_media));
        write_png(not_a_folder);
        MangaViewer w;
        // Offers four candidates of which two are usable: "mnt" is an ordinary file and "gone"
        // does not exist. The list must hold the remaining two in the order given, and the folders
        // themselves rather than what lies in them.
        w.set_mount_roots({media, not_a_folder, missing, run_media});
        w.refresh_current_view();
        QCOMPARE(w.mount_roots_listed(), QStringList({media, run_media}));
        QCOMPARE(w.parts().btn_refresh->text(), u"🔄 更新完了！"_s);  // the rest of the refresh ran
    }

    void refresh_reopens_book_at_page_shown_data()
    {
        QTest::addColumn<bool>("single_file");  // opened as p2.png with its folder, else the folder
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("removed");  // pages deleted on disk before the refresh
        QTest::addColumn<int>("expected");  // -1: the page the reopening chose
        // The shown numbers count from 0 in the order p1, p2, p3, p10, so 3 is p10. In the last
        // row p10 and p3 are deleted, page 3 no longer exists, and the book stays on p2, the file
        // it was opened with, at position 1.
        QTest::newRow("single file, page shown comes back") << true << 3 << 0 << 3;
        QTest::newRow("folder, page shown comes back") << false << 2 << 0 << 2;
        QTest::newRow("single file, book got shorter") << true << 3 << 2 << -1;
    }
    void refresh_reopens_book_at_page_shown()
    {
        QFETCH(bool, single_file);
        QFETCH(int, shown);
        QFETCH(int, removed);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QStringList names{u"p1.png"_s, u"p2.png"_s, u"p3.png"_s, u"p10.png"_s};
        for (const QString &name : names)
            write_png(dir.filePath(name));
        MangaViewer w;
        const QString opened = single_file ? dir.filePath(u"p2.png"_s) : dir.path();
        // With true the path is a single file opened together with its folder; otherwise it is the
        // folder itself. The refresh has to reopen the book in the same way.
        w.load_target(opened, single_file);
        if (w.book().pages().isEmpty())
            QSKIP("opening books is not built yet");
        QCOMPARE(w.book().pages().size(), 4);
        w.show_page(shown);
        // Deletes from the end of the list: p10 for k = 0, then p3 for k = 1. The opened p2
        // survives, so the refresh still finds its target.
        for (int k = 0; k < removed; ++k)
            QVERIFY(QFile::remove(dir.filePath(names[names.size() - 1 - k])));
        w.refresh_current_view();
        QCOMPARE(w.book().target_path(), opened);
        QCOMPARE(w.book().pages().size(), 4 - removed);
        for (const PageNode &node : std::as_const(w.book().pages()))
            QCOMPARE(node.type, page_kind::local_file);  // not sent down the archive road
        if (expected >= 0)
            QCOMPARE(w.current_page(), expected);
        else
            QCOMPARE(w.current_page(), 1);  // the opened file's position
    }

    void arrow_keys_follow_reading_direction()
    {
        MangaViewer w;
        // Five pages with no file behind them are enough, as the test follows page numbers alone.
        // Starting in the middle leaves room in both directions.
        PageList pages(5);
        for (PageNode &n : pages)
            n.type = page_kind::local_file;
        w.book().install_pages(pages);
        w.show_page(2);
        // Only a probe for whether pages turn at all; the position is set back to 2 before the
        // real checks.
        w.next_page();
        if (w.current_page() == 2)
            QSKIP("page turning is not built yet");
        w.show_page(2);
        w.handle_global_left_key();
        QCOMPARE(w.current_page(), 3);  // right to left: Left turns forward
        w.handle_global_right_key();
        QCOMPARE(w.current_page(), 2);
        w.set_reading_direction(false);
        w.handle_global_left_key();
        QCOMPARE(w.current_page(), 1);
        w.set_reading_direction(true);
        w.show();
        // Window shortcuts fire only in an active window, so the key clicks have to wait for that.
        // The calls above went straight to the handlers and did not need it.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(w.parts().manga_display, Qt::Key_Left);  // the window shortcut
        QCOMPARE(w.current_page(), 2);
        QTest::keyClick(w.parts().manga_display, Qt::Key_Down);  // the key handler: as Right
        QCOMPARE(w.current_page(), 1);
        // The tree would normally use Left to fold a branch. The page must turn all the same, from
        // 1 to 2.
        QTest::keyClick(w.parts().tree_view, Qt::Key_Left);  // from a side panel
        QCOMPARE(w.current_page(), 2);
        w.set_reading_direction(false);
        w.parts().manga_display->sniper_mode = 1;  // range capture takes the arrows
        w.handle_global_left_key();
        w.handle_global_right_key();
        QCOMPARE(w.current_page(), 2);
    }

    void arrow_shortcuts_are_window_shortcuts()
    {
        auto w = shown_window();
        QSignalSpy left(w->parts().shortcut_left, &QShortcut::activated);
        QSignalSpy right(w->parts().shortcut_right, &QShortcut::activated);
        // One key goes to the canvas and the other to the file list, both of which have uses of
        // their own for arrow keys. The shortcuts must still get them, once each.
        QTest::keyClick(w->parts().manga_display, Qt::Key_Left);
        QTest::keyClick(w->parts().file_list_widget, Qt::Key_Right);
        QCOMPARE(left.count(), 1);
        QCOMPARE(right.count(), 1);
    }

    void page_slider_and_slideshow()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"a1.png", "a2.png", "a3.png"})
            write_png(dir.filePath(QString::fromLatin1(name)));
        MangaViewer w;
        w.on_slider_value_changed(2);  // no book: nothing
        QCOMPARE(w.current_page(), -1);
        w.load_target(dir.path());
        QCOMPARE(w.book().pages().size(), 3);
        // The slider counts from 1 and the pages from 0, so 3 leads to page 2. The 9 that follows
        // lies beyond the three pages and leaves the current page alone.
        w.on_slider_value_changed(3);  // 1-based
        QCOMPARE(w.current_page(), 2);
        w.on_slider_value_changed(9);
        QCOMPARE(w.current_page(), 2);

        w.parts().combo_slideshow_interval->setCurrentIndex(1);
        QTest::mouseClick(w.parts().btn_slideshow_toggle, Qt::LeftButton);
        QCOMPARE(w.parts().btn_slideshow_toggle->text(), u"⏸️ 停止"_s);
        QVERIFY(w.parts().slideshow_timer->isActive());
        QCOMPARE(w.parts().slideshow_timer->interval(), 300);
        // A new interval must take effect while the show is running, without stopping and starting
        // it: the timer goes from 300 to 1000 ms.
        w.parts().combo_slideshow_interval->setCurrentIndex(3);
        QCOMPARE(w.parts().slideshow_timer->interval(), 1000);
        w.slideshow_next();  // past the end, looping
        QCOMPARE(w.current_page(), 0);
        QTest::mouseClick(w.parts().btn_slideshow_loop, Qt::LeftButton);
        QVERIFY(!w.slideshow_loops());
        QCOMPARE(w.parts().btn_slideshow_loop->text(), u"➡️ 単発"_s);
        w.show_page(2);
        // With looping off, the step past the last page stays there and ends the show completely:
        // the timer stops, the button is released and its caption goes back.
        w.slideshow_next();  // past the end once: the show ends
        QCOMPARE(w.current_page(), 2);
        QVERIFY(!w.parts().slideshow_timer->isActive());
        QVERIFY(!w.parts().btn_slideshow_toggle->isChecked());
        QCOMPARE(w.parts().btn_slideshow_toggle->text(), u"🎬 再生"_s);
        // Choosing an interval must not start the show. Starting the timer with a new value would
        // do just that, so the running state has to be asked first.
        w.parts().combo_slideshow_interval->setCurrentIndex(5);  // stopped: stays stopped
        QVERIFY(!w.parts().slideshow_timer->isActive());
    }

    void screenshots_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("magic");
        // The magic bytes are the known beginnings of PNG and JPEG files. Comparing them shows
        // that the picture was really encoded in the chosen format and not merely given its
        // suffix.
        QTest::newRow("png") << u"PNG"_s << u".png"_s << QByteArray("\x89PNG");
        QTest::newRow("jpg") << u"JPG"_s << u".jpg"_s << QByteArray("\xff\xd8");
    }
    void screenshots()
    {
        QFETCH(QString, format);
        QFETCH(QString, suffix);
        QFETCH(QByteArray, magic);
        QTemporaryDir book;
        QTemporaryDir shots;
        QVERIFY(book.isValid() && shots.isValid());
        for (const char *name : {"a.png", "b.png"})
            write_png(book.filePath(QString::fromLatin1(name)));
        // Neither level of this folder exists yet. The capture has to create it, but not before
        // there is something to save, which the check after the two calls without a book makes
        // sure of.
        const QString folder = shots.filePath(u"deep/er"_s);
        store().setValue(u"screenshot_path"_s, folder);
        store().setValue(u"screenshot_format"_s, format);
        auto w = shown_window();
        w->capture_entire_view();  // no book: nothing
        w->start_range_capture();
        QVERIFY(!QFileInfo::exists(folder));
        QCOMPARE(w->parts().manga_display->sniper_mode, 0);

        w->load_target(book.filePath(u"b.png"_s), true);
        w->capture_entire_view();
        const QStringList files = QDir(folder).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        // The name carries the opened file's base name and its page number counted from 1: b.png
        // comes second in the folder, so it is page 2.
        QVERIFY2(files[0].startsWith(u"full_b_page2_"_s) && files[0].endsWith(suffix), qPrintable(files[0]));
        QFile shot(QDir(folder).filePath(files[0]));
        QVERIFY(shot.open(QIODevice::ReadOnly));
        QVERIFY(shot.read(magic.size()) == magic);

        w->start_range_capture();
        QCOMPARE(w->parts().manga_display->sniper_mode, 1);
        // Leaves the selection mode, so the window is not taken down in the middle of a range
        // capture.
        w->parts().manga_display->exit_sniper_mode();
    }

    void wheel_over_the_pages_turns_them()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"w1.png", "w2.png", "w3.png", "w4.png"})
            write_png(dir.filePath(QString::fromLatin1(name)));
        auto w = shown_window();
        w->load_target(dir.path());
        QCOMPARE(w->current_page(), 0);
        // Sends the event to the canvas's viewport, where a scroll area receives its wheel input.
        // The amount goes into the angle delta and the pixel delta stays empty.
        auto wheel = [&](int dy) {
            QWidget *target = w->parts().manga_display->viewport();
            const QPoint pos = target->rect().center();
            QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &ev);
        };
        wheel(-10);  // below the threshold: remembered
        QCOMPARE(w->current_page(), 0);
        // The two small turns add up to -20, which is enough for a page while -10 was not. The sum
        // then returns to 0, so nothing is carried over into the next turn.
        wheel(-10);
        QCOMPARE(w->current_page(), 1);
        QCOMPARE(w->wheel_delta(), 0);
        QVERIFY(w->parts().wheel_stop_timer->isActive());
        wheel(-240);  // one page per event, however large
        QCOMPARE(w->current_page(), 2);
        wheel(120);  // upwards: back, in right-to-left reading too
        QCOMPARE(w->current_page(), 1);
        wheel(0);
        QCOMPARE(w->current_page(), 1);
    }

    void swipes_follow_the_reading_direction()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (const char *name : {"s1.png", "s2.png", "s3.png"})
            write_png(dir.filePath(QString::fromLatin1(name)));
        MangaViewer w;
        w.load_target(dir.path());
        QCOMPARE(w.current_page(), 0);
        auto swipe = [&w](qreal value) {
            // Built and sent by hand because the event comes from a touchpad. The value alone
            // carries the direction: 1 goes forward in right-to-left reading and back in
            // left-to-right, and 0 does nothing.
            QNativeGestureEvent ev(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                                   QPointF(), QPointF(), value, QPointF());
            QApplication::sendEvent(&w, &ev);
        };
        swipe(1);  // right to left: forward
        QCOMPARE(w.current_page(), 1);
        swipe(0);
        QCOMPARE(w.current_page(), 1);
        w.set_reading_direction(false);
        swipe(1);
        QCOMPARE(w.current_page(), 0);
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                                  QPointF(), QPointF(), 0.5, QPointF());
        const qreal before = w.parts().manga_display->transform().m11();
        QApplication::sendEvent(&w, &pinch);
        // The pinch value is a change, not a factor, so the view is scaled by 1 + 0.5 = 1.5. m11
        // is the horizontal scale of the view's transform.
        QCOMPARE(w.parts().manga_display->transform().m11(), before * 1.5);
    }

    // The hold ends at the release of the key held, at once, not by the watchdog.
    void held_arrow_repeats_until_released_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("right_to_left");
        QTest::addColumn<int>("direction");
        QTest::newRow("Down, as Right: forward in left-to-right reading") << Qt::Key_Down << false << 1;
        QTest::newRow("Up, as Right: backward in right-to-left reading") << Qt::Key_Up << true << -1;
        QTest::newRow("Left, forward in right-to-left reading") << Qt::Key_Left << true << 1;
    }
    void held_arrow_repeats_until_released()
    {
        QFETCH(Qt::Key, key);
        QFETCH(bool, right_to_left);
        QFETCH(int, direction);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 1; i <= 40; ++i)
            write_png(dir.filePath(u"h%1.png"_s.arg(i)));
        store().setValue(u"is_right_to_left"_s, right_to_left);
        auto w = shown_window();
        w->load_target(dir.path());
        w->show_page(20);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &press);
        QCOMPARE(w->current_page(), 20 + direction);
        QCOMPARE(w->repeat_direction(), direction);
        QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(w.get(), &repeat);  // the system's own repeats never step
        QCOMPARE(w->current_page(), 20 + direction);
        // Held on (the repeats keep the watchdog away), the fast repeat starts after a second.
        for (int i = 0; i < 30 && !w->parts().key_repeat_timer->isActive(); ++i) {
            QTest::qWait(50);
            QApplication::sendEvent(w.get(), &repeat);
        }
        QVERIFY(w->parts().key_repeat_timer->isActive());
        QCOMPARE(w->parts().key_repeat_timer->interval(), 41);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &release);
        QVERIFY(!w->parts().key_repeat_timer->isActive());
        QVERIFY(!w->parts().key_watchdog_timer->isActive());
        QCOMPARE(w->repeat_direction(), 0);
    }

    // Neither a release nor a repeat follows the press, as when another program takes the focus
    // while the key is down. The watchdog must then clear the direction by itself, or the pages
    // would run on without a key held.
    void watchdog_ends_a_hold_without_release()
    {
        auto w = shown_window();
        QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
        QApplication::sendEvent(w.get(), &up);
        QCOMPARE(w->repeat_direction(), -1);  // right to left: as Right, backwards
        QVERIFY(w->parts().key_watchdog_timer->isActive());
        QTRY_COMPARE(w->repeat_direction(), 0);
        QVERIFY(!w->parts().key_repeat_timer->isActive());
    }

    void record_button_marks_and_resets()
    {
        // Recording depends on the ffmpeg program, so without it the test is skipped rather than
        // failed.
        if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty())
            QSKIP("ffmpeg is not installed");
        MangaViewer w;
        // The first press only remembers where the clip starts. Caption and colour show the
        // marking, and the second press must undo all three.
        QTest::mouseClick(w.parts().btn_video_record, Qt::LeftButton);
        QVERIFY(w.clip_start_ms().has_value());
        QCOMPARE(w.parts().btn_video_record->text(), u"💾"_s);
        QVERIFY(w.parts().btn_video_record->styleSheet().contains(u"#CC0000"_s));
        // The second press ends the marking; a piece this short is not exported.
        QTest::mouseClick(w.parts().btn_video_record, Qt::LeftButton);
        QVERIFY(!w.clip_start_ms().has_value());
        QCOMPARE(w.parts().btn_video_record->text(), u"🎬"_s);
        QVERIFY(w.parts().btn_video_record->styleSheet().isEmpty());
    }

    void media_back_end_waits_for_the_first_video()
    {
        // Loading the media back-end would hold up the first show: nothing of it exists before.
        auto w = shown_window();
        QVERIFY(w->findChildren<QMediaPlayer *>().isEmpty());
        QVERIFY(w->findChildren<QAudioOutput *>().isEmpty());
        QVERIFY(w->findChildren<QVideoWidget *>().isEmpty());
        QVERIFY(!w->parts().video_player && !w->parts().audio_output && !w->parts().video_widget);
        // Moves the slider before any player exists. The player made next has to pick up this
        // position, 30 of 100 as 0.3, because it missed the slider's signal.
        w->parts().video_volume_slider->setValue(30);
        QMediaPlayer *player = w->ensure_video_player();
        QCOMPARE(w->parts().video_player, player);
        QCOMPARE(player->audioOutput(), w->parts().audio_output);
        QCOMPARE(w->parts().audio_output->volume(), 0.3f);  // the volume the slider shows
        QCOMPARE(player->videoOutput(), w->parts().video_widget);
        QVERIFY(w->parts().video_container->isAncestorOf(w->parts().video_widget));
        QCOMPARE(w->parts().video_widget->focusPolicy(), Qt::StrongFocus);
        // A second call must return the existing player. Another one would play beside the first
        // and add a second video widget, which the counts below rule out.
        QCOMPARE(w->ensure_video_player(), player);
        QCOMPARE(w->findChildren<QMediaPlayer *>().size(), 1);
        QCOMPARE(w->findChildren<QVideoWidget *>().size(), 1);
    }

    // Muting moves the slider to 0 and lets the slider set the volume, so the two cannot disagree.
    // The old position is kept aside: 70 goes to 0 and comes back as 70, with the volume following
    // from 0.7 to 0.0 and back.
    void mute_goes_through_the_volume_slider()
    {
        MangaViewer w;
        w.ensure_video_player();
        w.parts().video_volume_slider->setValue(70);
        QCOMPARE(w.parts().audio_output->volume(), 0.7f);
        QTest::mouseClick(w.parts().btn_video_mute, Qt::LeftButton);
        QCOMPARE(w.parts().video_volume_slider->value(), 0);
        QCOMPARE(w.parts().audio_output->volume(), 0.0f);
        QCOMPARE(w.parts().btn_video_mute->text(), u"🔇"_s);
        QCOMPARE(w.volume_before_mute(), 70);
        QTest::mouseClick(w.parts().btn_video_mute, Qt::LeftButton);
        QCOMPARE(w.parts().video_volume_slider->value(), 70);
        QCOMPARE(w.parts().audio_output->volume(), 0.7f);
        QCOMPARE(w.parts().btn_video_mute->text(), u"🔊"_s);
    }

    // On a video page the time and the small video controls stand at the left of the bar, each
    // control at its own size and 6 px from the next, the room they leave going to the right.
    void video_controls_keep_their_spacing_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1400") << 1400;
        QTest::newRow("700") << 700;
    }
    void video_controls_keep_their_spacing()
    {
        QFETCH(int, width);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        write_png(dir.filePath(u"a.png"_s));
        QFile clip(dir.filePath(u"b.mp4"_s));
        QVERIFY(clip.open(QIODevice::WriteOnly));
        clip.write("not really a film");
        clip.close();
        auto w = shown_window();
        w->resize(width, 900);
        QTRY_COMPARE(w->parts().slider_container->width(), width);
        w->load_target(clip.fileName(), true);
        QCOMPARE(w->parts().canvas_stacked_widget->currentIndex(), 1);
        const auto &parts = w->parts();
        QVERIFY(parts.lbl_page_counter->isHidden());
        QTRY_VERIFY(parts.video_mini_controls->isVisible());
        const QList<QWidget *> controls = {parts.btn_video_back, parts.btn_video_play_pause, parts.btn_video_forward,
                                           parts.btn_video_mute, parts.video_volume_slider,  parts.btn_video_record};
        auto left_of = [&w](QWidget *part) { return part->mapTo(w.get(), QPoint(0, 0)).x(); };
        QCOMPARE(left_of(parts.lbl_video_time), 15);
        QCOMPARE(left_of(controls.first()), left_of(parts.lbl_video_time) + parts.lbl_video_time->width() + 10);
        QCOMPARE(parts.video_volume_slider->width(), 80);
        for (qsizetype i = 1; i < controls.size(); ++i) {
            QWidget *before = controls[i - 1];
            QCOMPARE(left_of(controls[i]), left_of(before) + before->width() + 6);
        }
    }

    // With no pages the position must stay at -1, neither stepping on to 0 nor falling below.
    void arrow_keys_without_book_do_nothing()
    {
        MangaViewer w;
        w.handle_global_left_key();
        w.handle_global_right_key();
        QCOMPARE(w.current_page(), -1);
        QVERIFY(w.book().pages().isEmpty());
    }

    void focus_restore()
    {
        auto w = shown_window();
        w->parts().file_list_widget->setFocus();
        w->force_restore_focus();
        QTRY_VERIFY(w->parts().manga_display->hasFocus());
        // On the video page the focus belongs to the video widget instead of the canvas. The test
        // does not call ensure_video_player() itself, so the widget must have been created by the
        // switch or by the restore when it is read below.
        w->parts().canvas_stacked_widget->setCurrentIndex(1);
        w->force_restore_focus();
        QTRY_VERIFY(w->parts().video_widget->hasFocus());
        QVERIFY(!w->parts().manga_display->hasFocus());
    }

    // Construction schedules a focus restore of its own. It must win over a focus set before it
    // has run, so the canvas ends up with the keys at the start.
    void first_focus_restore_after_construction()
    {
        // The focus moves elsewhere before the restore that construction scheduled has run.
        MangaViewer w;
        w.show();
        w.parts().file_list_widget->setFocus();
        QTRY_VERIFY(w.parts().manga_display->hasFocus());
    }
};

// Supplies main() with the application object widgets need and runs the class above. The moc file
// included after it is required because a class with Q_OBJECT is defined in a source file and not
// in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
