#include "app/manga_viewer.h"

#include "browser/file_mode_list_widget.h"
#include "browser/file_mode_tree_view.h"
#include "browser/file_ops_plan.h"
#include "containers/book_fixtures.h"
#include "display/manga_canvas_view.h"
#include "input/window_handles.h"

#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QVideoWidget>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QMimeData> urls_of(const QList<QUrl> &urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

std::unique_ptr<QMimeData> paths_of(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls_of(urls);
}

// A drag that enters `target`, moves over it and is dropped there, delivered as the toolkit
// delivers it to the widget under the pointer (which passes what it declines to its parents).
// True when the drop was accepted by someone.
bool drop_on(QWidget *target, const QMimeData *data)
{
    const QPoint pos(5, 5);
    QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    if (!move.isAccepted())
        return false;
    QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The path of the file behind the page shown.
QString shown_file(const MangaViewer &w)
{
    if (w.current_page() < 0 || w.current_page() >= w.book().pages().size())
        return {};
    return w.book().pages()[w.current_page()].file_path;
}

// A mouse event at the global point `global` sent straight to `target`, as the toolkit
// delivers a drag's events to the widget that took the press.
void send_mouse(QWidget *target, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, QPointF(target->mapFromGlobal(global)), QPointF(global), button, held, modifiers);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

class TestWindowDrops : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    QString base;  // four pages (two images, a video, a text), a book and an empty folder

    QString at(const QString &name) const { return base + u'/' + name; }

    std::unique_ptr<MangaViewer> shown_window()
    {
        auto w = std::make_unique<MangaViewer>();
        w->set_file_ops_ask([](const QString &, bool) { return CollisionAnswer::skip; });
        w->set_file_ops_warn([](const QString &, const QString &) {});
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("window not exposed");
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(tmp.isValid());
        base = QDir(tmp.path()).canonicalPath();
        for (const QString &name : {u"a.png"_s, u"b.png"_s}) {
            QFile f(at(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(book_fixtures::png());
        }
        for (const auto &[name, text] : {std::pair{u"clip.mp4"_s, QByteArray("not really a film")},
                                         std::pair{u"notes.txt"_s, QByteArray("Chapter one.\n")}}) {
            QFile f(at(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        QVERIFY(book_fixtures::write_zip(at(u"book.cbz"_s),
                                         {{u"p1.png"_s, book_fixtures::png()}, {u"p2.png"_s, book_fixtures::png()}}));
        QVERIFY(QDir(base).mkpath(u"empty/sub"_s));
    }

    void init() { QSettings(u"Orvandel"_s, u"Plomwick"_s).clear(); }

    void drop_opens_the_first_path_data()
    {
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("shown");  // the file of the page shown afterwards
        QTest::addColumn<int>("pages");
        QTest::newRow("folder") << u""_s << u"a.png"_s << 4;
        QTest::newRow("archive") << u"book.cbz"_s << u"book.cbz"_s << 2;
        // A single page file opens its folder at that file, whatever its kind.
        QTest::newRow("image") << u"b.png"_s << u"b.png"_s << 4;
        QTest::newRow("video") << u"clip.mp4"_s << u"clip.mp4"_s << 4;
        QTest::newRow("text") << u"notes.txt"_s << u"notes.txt"_s << 4;
    }
    void drop_opens_the_first_path()
    {
        QFETCH(QString, dropped);
        QFETCH(QString, shown);
        QFETCH(int, pages);
        const QString path = dropped.isEmpty() ? base : at(dropped);
        auto w = shown_window();
        // Only the first of several paths counts.
        const auto data = paths_of({path, at(u"a.png"_s), at(u"book.cbz"_s)});
        QVERIFY(drop_on(w->parts().manga_display->viewport(), data.get()));
        QCOMPARE(w->book().target_path(), path);
        QCOMPARE(w->middle_folder(), base);
        QTRY_VERIFY(!w->book().is_loading());
        QCOMPARE(w->book().pages().size(), pages);
        QCOMPARE(shown_file(*w), at(shown));
        QTRY_COMPARE(w->parts().dir_model->filePath(w->parts().tree_view->currentIndex()), base);
    }

    void drop_lands_anywhere_on_the_window_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("file_mode");
        QTest::addColumn<bool>("opens");
        for (const bool file_mode : {false, true}) {
            const char *mode = file_mode ? "file mode" : "reading";
            // In file mode the views copy or move what is dropped on them instead.
            for (const char *target : {"canvas", "tree", "middle list"})
                QTest::newRow(qPrintable(u"%1, %2"_s.arg(mode, target)))
                    << QString::fromLatin1(target) << file_mode << !file_mode;
            for (const char *target : {"toolbar", "quick access", "bottom bar"})
                QTest::newRow(qPrintable(u"%1, %2"_s.arg(mode, target)))
                    << QString::fromLatin1(target) << file_mode << true;
        }
    }
    void drop_lands_anywhere_on_the_window()
    {
        QFETCH(QString, target);
        QFETCH(bool, file_mode);
        QFETCH(bool, opens);
        auto w = shown_window();
        // Copies made by file mode land in a folder of their own.
        const QString dest = at(u"empty/sub"_s);
        w->update_middle_file_list(dest);
        if (file_mode)
            w->toggle_file_mode();
        const QHash<QString, QWidget *> targets = {
            {u"canvas"_s, w->parts().manga_display->viewport()},
            {u"tree"_s, w->parts().tree_view->viewport()},
            {u"middle list"_s, w->parts().file_list_widget->viewport()},
            {u"toolbar"_s, static_cast<QWidget *>(w->parts().btn_settings)},
            {u"quick access"_s, w->parts().quick_access_list->viewport()},
            {u"bottom bar"_s, static_cast<QWidget *>(w->parts().lbl_page_counter)}};
        const auto data = paths_of({at(u"book.cbz"_s)});
        drop_on(targets.value(target), data.get());
        QCOMPARE(w->book().target_path() == at(u"book.cbz"_s), opens);
        QTRY_VERIFY(!w->book().is_loading() && !w->file_ops_running());
        QFile::remove(dest + u"/book.cbz"_s);
    }

    // The video surface draws through a window of its own: a drop on a playing video opens what
    // is dropped, as a drop anywhere else on the window does.
    void drop_on_the_video_page_opens_the_book()
    {
        auto w = shown_window();
        w->load_target(at(u"clip.mp4"_s), true);
        QCOMPARE(shown_file(*w), at(u"clip.mp4"_s));
        QCOMPARE(w->parts().canvas_stacked_widget->currentIndex(), 1);
        QVideoWidget *surface = w->parts().video_widget;
        QVERIFY(surface && surface->isVisible());
        const QPoint centre = surface->rect().center();
        QWidget *under_pointer = surface->childAt(centre);
        const auto data = paths_of({at(u"book.cbz"_s)});
        QVERIFY(drop_on(under_pointer ? under_pointer : surface, data.get()));
        QCOMPARE(w->book().target_path(), at(u"book.cbz"_s));
        QTRY_VERIFY(!w->book().is_loading());
        QCOMPARE(w->book().pages().size(), 2);
    }

    void drop_of_nothing_openable_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("listed");  // where the middle list is afterwards
        QTest::newRow("web link") << QList<QUrl>{QUrl(u"https://example.org/book.cbz"_s)} << u""_s;
        QTest::newRow("vanished file") << QList<QUrl>{QUrl::fromLocalFile(u"/no/such/book.cbz"_s)} << u""_s;
        QTest::newRow("no urls") << QList<QUrl>{} << u""_s;
        // The panes still move to a folder without pages.
        QTest::newRow("folder without pages") << QList<QUrl>{QUrl::fromLocalFile(u"empty"_s)} << u"empty"_s;
    }
    void drop_of_nothing_openable()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, listed);
        for (QUrl &url : urls)
            if (url.isLocalFile() && url.toLocalFile() == u"empty"_s)
                url = QUrl::fromLocalFile(at(u"empty"_s));
        auto w = shown_window();
        w->load_target(base);
        QCOMPARE(w->book().target_path(), base);
        const QString listed_before = w->middle_folder();
        const auto data = urls_of(urls);
        if (urls.isEmpty())
            data->setText(u"plain text"_s);
        drop_on(w->parts().btn_settings, data.get());
        QCOMPARE(w->book().target_path(), base);
        QCOMPARE(w->book().pages().size(), 4);
        QCOMPARE(w->middle_folder(), listed.isEmpty() ? listed_before : at(listed));
    }

    void centred_medium_size_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QRect>("centred");
        QTest::newRow("1920") << QRect(0, 25, 1920, 1050) << QRect(384, 235, 1152, 630);
        QTest::newRow("2560: at most 1200 x 800") << QRect(0, 25, 2560, 1415) << QRect(680, 332, 1200, 800);
        QTest::newRow("1440") << QRect(0, 38, 1440, 862) << QRect(288, 210, 864, 517);
    }
    void centred_medium_size()
    {
        QFETCH(QRect, available);
        QFETCH(QRect, centred);
        QCOMPARE(centred_medium_geometry(available), centred);
    }

    // The resize from each corner, worked out from the press and the whole offset since.
    void resize_from_a_corner_data()
    {
        QTest::addColumn<HandleCorner>("corner");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QRect>("resized");  // from 1000 x 700 at (100, 100)
        QTest::newRow("top left, smaller") << HandleCorner::top_left << QPoint(30, 20) << QRect(130, 120, 970, 680);
        QTest::newRow("top right, larger") << HandleCorner::top_right << QPoint(40, -30) << QRect(100, 70, 1040, 730);
        QTest::newRow("bottom left, wider and taller")
            << HandleCorner::bottom_left << QPoint(-25, 60) << QRect(75, 100, 1025, 760);
        QTest::newRow("bottom right, down to 50 x 50")
            << HandleCorner::bottom_right << QPoint(-2000, -2000) << QRect(100, 100, 50, 50);
        QTest::newRow("top left at 50 x 50: bottom right stays")
            << HandleCorner::top_left << QPoint(2000, 2000) << QRect(1050, 750, 50, 50);
    }
    void resize_from_a_corner()
    {
        QFETCH(HandleCorner, corner);
        QFETCH(QPoint, offset);
        QFETCH(QRect, resized);
        const QRect start(100, 100, 1000, 700);
        HandleDrag drag;
        QCOMPARE(drag.resized_geometry(QPoint(7, 9), start), start);  // no press yet: no offset
        const QPoint grab(600, 400);
        drag.press(corner, grab, QPoint(96, 72), start, true);
        QVERIFY(drag.is_resizing());
        drag.resized_geometry(grab + QPoint(5, 5), QRect(0, 0, 10, 10));  // an earlier move counts for nothing
        QCOMPARE(drag.resized_geometry(grab + offset, QRect(0, 0, 10, 10)), resized);
        drag.release();
        QVERIFY(!drag.is_resizing());
    }

    void move_keeps_the_grabbed_point_under_the_cursor()
    {
        HandleDrag drag;
        drag.press(HandleCorner::bottom_right, QPoint(300, 150), QPoint(95, 70), QRect(100, 95, 640, 480), false);
        QVERIFY(!drag.is_resizing());
        QCOMPARE(drag.moved_frame_position(QPoint(340, 175)), QPoint(135, 95));
        QCOMPARE(drag.moved_frame_position(QPoint(0, 0)), QPoint(-205, -80));
    }

    // Where the window system declines to move or resize the window (the offscreen platform
    // does, as X does without a window manager), a drag on a handle does it by itself.
    void corner_handle_drag_the_window_system_declines_data()
    {
        QTest::addColumn<int>("handle");  // 0 top left, 1 top right, 2 bottom left, 3 bottom right
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<QRect>("geometry");  // from 1000 x 700 at (100, 100)
        QTest::newRow("Shift-drag top left") << 0 << true << QPoint(30, 20) << QRect(130, 120, 970, 680);
        QTest::newRow("Shift-drag bottom right, as far as it goes")
            << 3 << true << QPoint(-2000, -2000) << QRect(100, 100, 50, 50);
        QTest::newRow("drag top right: a move") << 1 << false << QPoint(40, 25) << QRect(140, 125, 1000, 700);
        QTest::newRow("drag bottom left: a move") << 2 << false << QPoint(-60, 10) << QRect(40, 110, 1000, 700);
    }
    void corner_handle_drag_the_window_system_declines()
    {
        QFETCH(int, handle);
        QFETCH(bool, shift);
        QFETCH(QPoint, offset);
        QFETCH(QRect, geometry);
        auto w = shown_window();
        QVERIFY(w->windowHandle());
        QVERIFY(!w->windowHandle()->startSystemMove());
        QVERIFY(!w->windowHandle()->startSystemResize(Qt::TopEdge | Qt::LeftEdge));
        const QRect start(100, 100, 1000, 700);
        w->setGeometry(start);
        QTRY_COMPARE(w->geometry(), start);
        const QList<QLabel *> handles{w->parts().lbl_drag_handle, w->parts().lbl_drag_handle_tr,
                                      w->parts().lbl_drag_handle_bl, w->parts().lbl_drag_handle_br};
        QLabel *label = handles[handle];
        const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;

        const QPoint grab = label->mapToGlobal(QPoint(13, 13));
        send_mouse(label, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton, modifiers);
        if (shift) {
            QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        } else {
            QCOMPARE(w->minimumSize(), start.size());  // pinned while it moves
            QCOMPARE(w->maximumSize(), start.size());
        }
        // Shift let go during the drag changes nothing: the press chose.
        send_mouse(label, QEvent::MouseMove, grab + offset / 2, Qt::NoButton, Qt::LeftButton);
        send_mouse(label, QEvent::MouseMove, grab + offset, Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(w->geometry(), geometry);
        // With a second button held the move is not the drag's.
        send_mouse(label, QEvent::MouseMove, grab + offset + QPoint(300, 300), Qt::NoButton,
                   Qt::LeftButton | Qt::RightButton);
        QCOMPARE(w->geometry(), geometry);

        w->setMinimumSize(40, 40);  // limits the press did not set are freed too
        send_mouse(label, QEvent::MouseButtonRelease, grab + offset, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(w->minimumSize(), QSize(0, 0));
        QCOMPARE(w->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        // After the release a move with no button held drags nothing.
        send_mouse(label, QEvent::MouseMove, grab, Qt::NoButton, Qt::NoButton);
        QCOMPARE(w->geometry(), geometry);
    }
};

QTEST_MAIN(TestWindowDrops)
#include "tst_window_drops.moc"
