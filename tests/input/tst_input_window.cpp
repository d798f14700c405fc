#include "app/manga_viewer.h"
#include "support/shown_window.h"

#include "browser/file_mode_tree_view.h"
#include "display/manga_canvas_view.h"

#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each call opens the same settings store. QSettings cannot be copied, so it is built directly in
// the return statement.
QSettings store()
{
    return QSettings(u"Orvandel"_s, u"Plomwick"_s);
}

// Names are padded (p00, p01 up to p11) so that sorting by name gives the page order beyond ten
// pages too.
QString make_book(const QTemporaryDir &dir, int pages)
{
    for (int i = 0; i < pages; ++i) {
        QImage image(40 + i, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(dir.filePath(u"p%1.png"_s.arg(i, 2, 10, QLatin1Char('0'))), "PNG");
    }
    return dir.path();
}

// A press or release as the system delivers it: shortcuts first, then the focused widget.
// X11 stamps each event with its time; a repeat the toolkit does not mark comes as a release
// and a press that share one stamp. Stamp 0 means none.
void key_event(QWidget *target, bool press, Qt::Key key, bool auto_repeat = false, ulong stamp = 0)
{
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, QString(), auto_repeat);
    event.setTimestamp(stamp);
    // Marks the event as coming from the window system.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // If a shortcut takes the press, the widget never gets it as a key press. Releases skip this
    // step.
    if (press && qt_sendShortcutOverrideEvent(target, stamp, key, Qt::NoModifier, QString(), auto_repeat))
        return;
    // notify() is called directly because sendEvent() would clear the spontaneous mark.
    QApplication::instance()->notify(target, &event);
}

}  // namespace

class TestInputWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each row as well, so a reading direction or speed stored by one does not reach
    // the next.
    void init() { store().clear(); }

    // A held key turns pages at the fast repeat's pace only, towards the end and no further,
    // whichever road its presses take.
    void held_arrow_stops_at_the_end_data()
    {
        QTest::addColumn<Qt::Key>("key");
        QTest::addColumn<bool>("right_to_left");
        QTest::addColumn<bool>("from_side_panel");
        QTest::addColumn<bool>("marked");
        QTest::newRow("Left, window shortcut") << Qt::Key_Left << true << false << true;
        QTest::newRow("Right, left to right") << Qt::Key_Right << false << false << true;
        QTest::newRow("Down, key handler") << Qt::Key_Down << false << false << true;
        // The shortcuts are off until the first step shows an image page again.
        QTest::newRow("Left, side panel") << Qt::Key_Left << true << true << true;
        QTest::newRow("Left, unmarked repeats") << Qt::Key_Left << true << false << false;
        QTest::newRow("Down, unmarked repeats") << Qt::Key_Down << false << false << false;
    }
    void held_arrow_stops_at_the_end()
    {
        QFETCH(Qt::Key, key);
        QFETCH(bool, right_to_left);
        QFETCH(bool, from_side_panel);
        QFETCH(bool, marked);
        store().setValue(u"is_right_to_left"_s, right_to_left);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto w = shown_window();
        w->load_target(make_book(dir, 12));
        QCOMPARE(w->current_page(), 0);
        QWidget *target = w->parts().manga_display;
        if (from_side_panel) {
            w->parts().shortcut_left->setEnabled(false);
            w->parts().shortcut_right->setEnabled(false);
            target = w->parts().tree_view;
        }
        target->setFocus();

        ulong stamp = 1000;
        key_event(target, true, key, false, stamp);
        QCOMPARE(w->current_page(), 1);
        QCOMPARE(w->repeat_direction(), 1);
        int previous = w->current_page();
        bool repeated = false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 8000 && !(repeated && !w->parts().key_repeat_timer->isActive())) {
            QTest::qWait(30);
            stamp += 30;
            key_event(target, false, key, marked, stamp);
            key_event(target, true, key, marked, stamp);
            repeated = repeated || w->parts().key_repeat_timer->isActive();
            QVERIFY2(w->current_page() >= previous, "the held key went backwards or wrapped");
            previous = w->current_page();
        }
        QVERIFY(repeated);
        QCOMPARE(w->current_page(), 11);
        // Still held at the end: the repeats move nothing.
        for (int i = 0; i < 5; ++i) {
            QTest::qWait(30);
            stamp += 30;
            key_event(target, false, key, marked, stamp);
            key_event(target, true, key, marked, stamp);
        }
        QCOMPARE(w->current_page(), 11);
        key_event(target, false, key, false, stamp + 40);
        QCOMPARE(w->repeat_direction(), 0);  // the release of the arrow ends its hold

        // A single press at the last page still wraps round, as looping says.
        key_event(target, true, key, false, stamp + 300);
        key_event(target, false, key, false, stamp + 350);
        QCOMPARE(w->current_page(), 0);
    }

    // Another arrow pressed and released while one is held ends only its own hold: the held
    // key's repeat goes on, in its own direction, though the system repeats it no more (it
    // repeats only the key pressed last), until that key is released or the window loses the
    // keyboard to another.
    void release_ends_its_own_hold_only_data()
    {
        QTest::addColumn<Qt::Key>("held");
        QTest::addColumn<Qt::Key>("touched");
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("leave_window");
        QTest::newRow("hold Right, touch Down") << Qt::Key_Right << Qt::Key_Down << true << false;
        QTest::newRow("hold Down, touch Right") << Qt::Key_Down << Qt::Key_Right << true << false;
        QTest::newRow("hold Up, touch Left: a step back") << Qt::Key_Up << Qt::Key_Left << true << false;
        QTest::newRow("hold Left, touch Right") << Qt::Key_Left << Qt::Key_Right << true << false;
        QTest::newRow("unmarked repeats") << Qt::Key_Right << Qt::Key_Down << false << false;
        QTest::newRow("another window takes the keyboard") << Qt::Key_Right << Qt::Key_Down << true << true;
    }
    void release_ends_its_own_hold_only()
    {
        QFETCH(Qt::Key, held);
        QFETCH(Qt::Key, touched);
        QFETCH(bool, marked);
        QFETCH(bool, leave_window);
        store().setValue(u"is_right_to_left"_s, false);
        store().setValue(u"key_repeat_speed_percent"_s, 30);  // a step every 111 ms
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        auto w = shown_window();
        w->load_target(make_book(dir, 60));
        QWidget *target = w->parts().manga_display;
        target->setFocus();
        const int direction = held == Qt::Key_Left ? -1 : 1;  // Left goes back in left-to-right reading

        ulong stamp = 1000;
        key_event(target, true, held, false, stamp);
        // Held until the fast repeat has left the end that the first step may have wrapped to.
        const int first = w->current_page();
        QElapsedTimer clock;
        clock.start();
        while (std::abs(w->current_page() - first) < 2 && clock.elapsed() < 5000) {
            QTest::qWait(40);
            stamp += 40;
            key_event(target, false, held, marked, stamp);
            key_event(target, true, held, marked, stamp);
        }
        QVERIFY(w->parts().key_repeat_timer->isActive());
        key_event(target, true, touched, false, stamp + 50);
        key_event(target, false, touched, false, stamp + 150);
        QCOMPARE(w->repeat_direction(), direction);
        const int page = w->current_page();
        QTest::qWait(1200);  // past the watchdog
        QVERIFY(w->parts().key_repeat_timer->isActive());
        QCOMPARE(w->repeat_direction(), direction);
        QVERIFY2((w->current_page() - page) * direction >= 3,
                 qPrintable(u"%1 -> %2"_s.arg(page).arg(w->current_page())));

        QWidget other;
        if (leave_window) {
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        } else {
            key_event(target, false, held, false, stamp + 1400);
        }
        QCOMPARE(w->repeat_direction(), 0);
        QVERIFY(!w->parts().key_repeat_timer->isActive());
        const int end = w->current_page();
        QTest::qWait(300);
        QCOMPARE(w->current_page(), end);
    }

    // A speed that is no number must leave the timer off, and a huge one must still give an
    // interval above 0, since a zero timer fires whenever the event loop is idle.
    void unreadable_repeat_speed_starts_no_repeat()
    {
        store().setValue(u"key_repeat_speed_percent"_s, u"fast"_s);
        auto w = shown_window();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        w->load_target(make_book(dir, 5));
        w->set_repeat_direction(1);
        w->_start_fast_repeat();
        QVERIFY(!w->parts().key_repeat_timer->isActive());
        store().setValue(u"key_repeat_speed_percent"_s, 100000);
        // The window already exists, so the changed speed has to be read again.
        w->reread_settings();
        w->_start_fast_repeat();
        QVERIFY(w->parts().key_repeat_timer->isActive());
        QVERIFY(w->parts().key_repeat_timer->interval() > 0);
    }

    void held_space_switches_once_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("marked repeats") << true;
        QTest::newRow("unmarked repeats") << false;
    }
    void held_space_switches_once()
    {
        QFETCH(bool, marked);
        auto w = shown_window();
        w->parts().manga_display->setFocus();
        ulong stamp = 500;
        key_event(w->parts().manga_display, true, Qt::Key_Space, false, stamp);
        QVERIFY(w->parts().btn_slideshow_toggle->isChecked());
        // Three repeats, an odd number: if they switched too, the button would end up off and the
        // check below would fail.
        for (int i = 0; i < 3; ++i) {
            stamp += 40;
            key_event(w->parts().manga_display, false, Qt::Key_Space, marked, stamp);
            key_event(w->parts().manga_display, true, Qt::Key_Space, marked, stamp);
        }
        QVERIFY(w->parts().btn_slideshow_toggle->isChecked());
        QVERIFY(w->parts().slideshow_timer->isActive());
        key_event(w->parts().manga_display, false, Qt::Key_Space, false, stamp + 50);
        // Comes 250 ms after a true release, so it is a second press and switches the slideshow
        // off.
        key_event(w->parts().manga_display, true, Qt::Key_Space, false, stamp + 300);
        QVERIFY(!w->parts().btn_slideshow_toggle->isChecked());
    }

    void pinch_keeps_a_usable_scale()
    {
        MangaViewer w;
        // The gesture value is the change of scale, so the factor is 1 + value: -1.0 gives 0 and
        // -2.5 gives -1.5.
        auto pinch = [&w](qreal value) {
            QNativeGestureEvent ev(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(),
                                   QPointF(), QPointF(), value, QPointF());
            QApplication::sendEvent(&w, &ev);
        };
        // m11 is the horizontal scale. It is taken first because the upper limit below is relative
        // to it.
        const qreal before = w.parts().manga_display->transform().m11();
        pinch(-1.0);  // would scale by 0: the page would vanish for good
        QVERIFY(w.parts().manga_display->transform().m11() > 0);
        pinch(-2.5);  // would mirror the page
        QVERIFY(w.parts().manga_display->transform().m11() > 0);
        // Unlimited, 200 steps of factor 11 would reach about 10 to the power 208. The scale must
        // stay within 100 times the starting one.
        for (int i = 0; i < 200; ++i)
            pinch(10.0);
        QVERIFY(w.parts().manga_display->transform().m11() <= 100 * before);
    }
};

QTEST_MAIN(TestInputWindow)
#include "tst_input_window.moc"
