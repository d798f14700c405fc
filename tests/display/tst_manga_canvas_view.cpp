#include "app/manga_viewer.h"
#include "browser/file_ops_plan.h"
#include "display/manga_canvas_view.h"
#include "display/page_decoder.h"
#include "support/page_pictures.h"

#include <QtTest>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMimeData>
#include <QShortcut>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>

using canvas_geometry::PageTurn;
// Lets a PageTurn be held in a QVariant, which test columns and QTEST need.
Q_DECLARE_METATYPE(canvas_geometry::PageTurn)

namespace {

// Records what the canvas hands on instead of writing screenshots or touching files.
class RecordingCanvas : public MangaCanvasView {
public:
    // The connections use the canvas itself as context, so they end with it and the lists cannot
    // be written after its death.
    explicit RecordingCanvas(QWidget *parent) : MangaCanvasView(parent)
    {
        connect(this, &MangaCanvasView::page_turn_requested, this,
                [this](canvas_geometry::PageTurn turn) { turns.append(turn); });
        // The flag is copied while the signal is being sent. Read later, it would not tell whether
        // queued work had already run when the picture was taken.
        connect(this, &MangaCanvasView::range_captured, this, [this](const QPixmap &pixmap) {
            captures.append(pixmap);
            flag_at_capture = watched_flag && *watched_flag;
        });
        connect(this, &MangaCanvasView::files_dropped, this, [this](const QStringList &paths) { drops.append(paths); });
    }
    using MangaCanvasView::dragMoveEvent;
    using MangaCanvasView::dropEvent;

    QList<canvas_geometry::PageTurn> turns;
    QList<QPixmap> captures;
    QList<QStringList> drops;
    // Borrowed from the running test and null otherwise. The bool it points to has to live as long
    // as captures can still arrive.
    const bool *watched_flag = nullptr;
    bool flag_at_capture = false;
};

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
public:
    explicit EventCounter(QEvent::Type type) : type_(type) { }
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == type_)
            ++count;
        // False lets the event go on to the widget, so counting changes nothing in how it is
        // handled.
        return false;
    }

private:
    QEvent::Type type_;
};

QPixmap page(int w, int h, QColor colour = Qt::green)
{
    QPixmap p(w, h);
    // A new QPixmap has undefined content, so it is filled before its colours are compared.
    p.fill(colour);
    return p;
}

PageList pages(const QStringList &names)
{
    PageList list;
    for (const QString &name : names) {
        PageNode node;
        node.type = page_kind::local_file;
        node.display_name = name;
        // The path leads nowhere on purpose: the tests that use these pages depend on names and
        // positions only.
        node.file_path = QStringLiteral("/nonexistent/") + name;
        list.append(node);
    }
    return list;
}

}  // namespace

class TestMangaCanvasView : public QObject {
    Q_OBJECT

    std::unique_ptr<MangaViewer> window;
    // A child of the window, which deletes it; this pointer never owns it.
    RecordingCanvas *canvas = nullptr;

    // A scroll area gets its mouse and drop events at its viewport, and positions are counted from
    // the viewport's corner, so events go there and not to the canvas.
    QWidget *vp() const { return canvas->viewport(); }
    // Whether scaled_down_pages_draw_smoothly shows its page on both sides of a spread.
    bool spread_ = false;
    QPixmap spread_side(const QPixmap &page) const { return spread_ ? page : QPixmap(); }
    bool spread_side_on() const { return spread_; }

    // Sends the event directly, so it has been handled when the call returns. As in Qt's own
    // events, the button belongs to the held ones at a press, no longer at a release, and a move
    // names no button as its cause.
    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, QPointF(pos), QPointF(vp()->mapToGlobal(pos)), button, held, Qt::NoModifier);
        QApplication::sendEvent(vp(), &event);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, pos, button, button);
    }
    void move_held(QPoint pos) { mouse(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void release(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
    }
    // The position chosen in the window's view-mode and zoom boxes (-1: none).
    void set_view_mode(int index) { canvas->set_fit_mode(canvas_geometry::fit_mode_for_index(index)); }
    void set_zoom(int index) { canvas->set_zoom_factor(canvas_geometry::zoom_factor_for_index(index)); }
    // A book of five image pages, open at the third, shown as one fitted page.
    void open_book(QPixmap shown = page(800, 600))
    {
        // Without this the canvas treats itself as empty and ignores presses, whatever it shows.
        canvas->set_has_pages(true);
        canvas->update_canvas(shown, QPixmap(), false, false);
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<MangaViewer>();
        window->show();
        // The tests grab pictures and measure the viewport, which needs a window that is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        canvas = new RecordingCanvas(window.get());
        canvas->show();
        canvas->raise();
        // A viewport of exactly 800 x 600, whatever the frame takes.
        canvas->setGeometry(0, 0, 800, 600);
        // The frame's size depends on the style, so it is measured first and then added: with a
        // frame of 2 x 2 in all, the canvas becomes 802 x 602 and the viewport 800 x 600.
        const QSize frame = canvas->size() - canvas->viewport()->size();
        canvas->setGeometry(0, 0, 800 + frame.width(), 600 + frame.height());
        QCOMPARE(vp()->size(), QSize(800, 600));
        // Each test starts from the same state: whole page fitted, smallest zoom, right to left,
        // no looping.
        set_view_mode(0);
        set_zoom(0);
        canvas->set_right_to_left(true);
        if (window->slideshow_loops())
            window->toggle_slideshow_loop();
    }

    void cleanup()
    {
        // Deletes the canvas as well, so the pointer is cleared after it.
        window.reset();
        canvas = nullptr;
    }

    void spread_layout()
    {
        canvas->update_canvas(page(1000, 1500), page(800, 1200), true, false);
        // The pages stand side by side, aligned at the top: 1000 + 800 wide and as high as the
        // taller one, 1500. The shorter page is not scaled up.
        QCOMPARE(canvas->scene->sceneRect(), QRectF(0, 0, 1800, 1500));
        QCOMPARE(canvas->left_item->pos(), QPointF(0, 0));
        QCOMPARE(canvas->right_item->pos(), QPointF(1000, 0));
        QVERIFY(canvas->right_item->isVisible());
        QCOMPARE(canvas->right_item->pixmap().size(), QSize(800, 1200));

        // A right picture given for a single page is ignored, and the one from the spread before
        // is let go instead of only being hidden.
        canvas->update_canvas(page(700, 900), page(300, 300), false, false);
        QCOMPARE(canvas->scene->sceneRect(), QRectF(0, 0, 700, 900));
        QVERIFY(!canvas->right_item->isVisible());
        QVERIFY(canvas->right_item->pixmap().isNull());
    }

    void reduced_pages_draw_where_whole_ones_would()
    {
        // Two halves of a page, so that the picture shows where its parts land.
        QImage whole(1000, 1500, QImage::Format_RGB32);
        whole.fill(Qt::red);
        for (int y = 0; y < 1500; ++y)
            for (int x = 500; x < 1000; ++x)
                whole.setPixel(x, y, qRgb(0, 0, 255));
        const QPixmap whole_pixmap = QPixmap::fromImage(whole);
        const QPixmap reduced =
            QPixmap::fromImage(page_decoder::fit_image(whole, {QSize(400, 600), canvas_geometry::FitMode::whole}));
        QCOMPARE(reduced.size(), QSize(400, 600));

        canvas->update_canvas(whole_pixmap, page(800, 1200), true, false);
        const QTransform fitted = canvas->transform();
        const QImage drawn_whole = vp()->grab().toImage();
        canvas->update_canvas(reduced, page(800, 1200), true, false);
        QCOMPARE(canvas->scene->sceneRect(), QRectF(0, 0, 1800, 1500));
        QCOMPARE(canvas->transform(), fitted);
        const QImage drawn_reduced = vp()->grab().toImage();
        for (const QPoint at : {QPoint(100, 300), QPoint(180, 300), QPoint(300, 300), QPoint(600, 300)})
            QCOMPARE(drawn_reduced.pixelColor(at), drawn_whole.pixelColor(at));

        // The whole page is kept beside the reduced one, which stays on the canvas, without a new
        // fit.
        canvas->scale(1.5, 1.5);
        const QTransform moved = canvas->transform();
        canvas->set_whole_pages(whole_pixmap, QPixmap());
        QCOMPARE(canvas->whole_page(false).cacheKey(), whole_pixmap.cacheKey());
        QCOMPARE(canvas->left_item->pixmap().cacheKey(), reduced.cacheKey());
        QCOMPARE(canvas->transform(), moved);
        // A pixmap of another size is no stand-in for the page shown.
        canvas->set_whole_pages(page(10, 10), QPixmap());
        QVERIFY(canvas->whole_page(false).isNull());
    }

    void scaled_down_pages_draw_smoothly_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("spread");
        QTest::addColumn<qreal>("magnified");
        QTest::addColumn<int>("max_spread");
        // One-pixel black and white columns, fitted to the 800 x 600 canvas. Sampled, they show
        // as black and white (a spread of 255); averaged, as grey. Where a screen pixel covers
        // no whole number of columns, averaging leaves a faint beat, the same in the copy the
        // stores keep.
        QTest::newRow("about half") << QSize(1600, 1200) << false << 1.0 << 8;
        QTest::newRow("two fifths") << QSize(2000, 1500) << false << 1.0 << 64;
        QTest::newRow("odd factor") << QSize(1123, 842) << false << 1.0 << 112;
        // Two pages of 1000 make 2000 x 1500, again a scale of about 0.4.
        QTest::newRow("spread, both sides") << QSize(1000, 1500) << true << 1.0 << 72;
        // Under a magnifier that still shows the page smaller than it is.
        QTest::newRow("magnified, still reduced") << QSize(4000, 3000) << false << 1.5 << 64;
    }

    void scaled_down_pages_draw_smoothly()
    {
        QFETCH(QSize, size);
        QFETCH(bool, spread);
        QFETCH(qreal, magnified);
        QFETCH(int, max_spread);
        const QImage stripes = page_pictures::stripes(size);
        const QPixmap whole = QPixmap::fromImage(stripes);
        // The greys drawn inside the page, away from its edges.
        const auto greys = [this, magnified](const QPixmap &shown) {
            canvas->update_canvas(shown, spread_side(shown), spread_side_on(), false);
            canvas->scale(magnified, magnified);
            const QImage drawn = vp()->grab().toImage();
            const QRect page = canvas->mapFromScene(canvas->scene->sceneRect()).boundingRect() & vp()->rect();
            int low = 255, high = 0;
            for (int y = page.top() + 10; y < page.bottom() - 10; y += 7) {
                for (int x = page.left() + 10; x < page.right() - 10; ++x) {
                    const int grey = qGray(drawn.pixel(x, y));
                    low = std::min(low, grey);
                    high = std::max(high, grey);
                }
            }
            return std::pair{low, high};
        };
        spread_ = spread;
        const auto [low, high] = greys(whole);
        QVERIFY2(high - low <= max_spread, qPrintable(QStringLiteral("greys %1 ... %2").arg(low).arg(high)));
        QVERIFY2(std::abs((low + high) / 2 - 127) <= 16, qPrintable(QStringLiteral("grey %1").arg((low + high) / 2)));
        // The copy the stores keep, reduced to the canvas, is the same grey, and no less even.
        const QPixmap reduced = QPixmap::fromImage(page_decoder::fit_image(stripes, {QSize(800, 600)}));
        QVERIFY(reduced.width() < whole.width());
        const auto [reduced_low, reduced_high] = greys(reduced);
        QVERIFY2(reduced_high - reduced_low <= std::max(8, high - low),
                 qPrintable(QStringLiteral("greys %1 ... %2").arg(reduced_low).arg(reduced_high)));
        QVERIFY(std::abs((reduced_low + reduced_high) / 2 - (low + high) / 2) <= 16);
    }

    void null_pixmaps_keep_scene_and_transform_data()
    {
        QTest::addColumn<QPixmap>("left");
        QTest::addColumn<QPixmap>("right");
        QTest::addColumn<bool>("spread");
        QTest::newRow("blank canvas") << QPixmap() << QPixmap() << true;
        // A right picture is given here, but in single-page mode without a left one it must not
        // appear.
        QTest::newRow("single page without left") << QPixmap() << page(300, 300) << false;
    }

    void null_pixmaps_keep_scene_and_transform()
    {
        QFETCH(QPixmap, left);
        QFETCH(QPixmap, right);
        QFETCH(bool, spread);
        // A spread is shown first, so there is a scene and a fit that the null pictures could
        // disturb.
        canvas->update_canvas(page(1000, 1500), page(800, 1200), true, false);
        const QTransform fitted = canvas->transform();
        canvas->update_canvas(left, right, spread, false);
        QVERIFY(canvas->left_item->pixmap().isNull());
        QVERIFY(canvas->right_item->pixmap().isNull());
        QVERIFY(!canvas->right_item->isVisible());
        // Blanking clears the pictures only. The scene of 1800 x 1500 stays, so the view does not
        // jump while nothing is shown.
        QCOMPARE(canvas->scene->sceneRect(), QRectF(0, 0, 1800, 1500));
        QCOMPARE(canvas->transform(), fitted);
    }

    void fit_modes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSize>("size");
        QTest::newRow("screen, tall page") << 0 << QSize(400, 1600);
        QTest::newRow("screen, wide spread") << 0 << QSize(3000, 1000);
        // With nothing chosen in the box the index is -1, which has to behave like fitting to the
        // screen.
        QTest::newRow("no mode chosen") << -1 << QSize(400, 1600);
        QTest::newRow("width, tall page") << 1 << QSize(400, 1600);
        QTest::newRow("height, wide spread") << 2 << QSize(3000, 1000);
    }

    void fit_modes()
    {
        QFETCH(int, mode);
        QFETCH(QSize, size);
        set_view_mode(mode);
        // A pinch scale from before is dropped by the next fit.
        canvas->setTransform(QTransform::fromScale(7, 7));
        canvas->update_canvas(page(size.width(), size.height()), QPixmap(), false, false);
        const QRect shown = canvas->mapFromScene(canvas->scene->sceneRect()).boundingRect();
        if (mode == 1) {
            // 800 / 400 = 2, so the page becomes 3200 high and runs past the bottom of the
            // viewport.
            QCOMPARE(canvas->transform(), QTransform::fromScale(2.0, 2.0));
            QCOMPARE(shown.left(), 0);
            QVERIFY(shown.height() > vp()->height());
        } else if (mode == 2) {
            // 600 / 1000 = 0.6, so the spread becomes 1800 wide and runs past the side.
            QCOMPARE(canvas->transform(), QTransform::fromScale(0.6, 0.6));
            QCOMPARE(shown.top(), 0);
            QVERIFY(shown.width() > vp()->width());
        } else {
            // One pixel of slack allows for the rounding of scene coordinates to whole pixels.
            QVERIFY2(vp()->rect().adjusted(-1, -1, 1, 1).contains(shown),
                     qPrintable(QStringLiteral("shown at %1,%2 %3x%4")
                                    .arg(shown.x())
                                    .arg(shown.y())
                                    .arg(shown.width())
                                    .arg(shown.height())));
            // Lying inside is not enough, a tiny page would do that too: one direction has to be
            // filled, up to a margin of 6 pixels.
            QVERIFY(shown.width() >= vp()->width() - 6 || shown.height() >= vp()->height() - 6);
            QCOMPARE(canvas->transform().m11(), canvas->transform().m22());
        }
    }

    void resize_refits()
    {
        set_view_mode(1);
        open_book(page(400, 1600));
        QCOMPARE(canvas->transform(), QTransform::fromScale(2.0, 2.0));
        const QSize frame = canvas->size() - vp()->size();
        canvas->resize(QSize(600, 600) + frame);
        // The scale follows the width: 600 / 400 = 1.5, and 500 / 400 = 1.25 at the end.
        QCOMPARE(canvas->transform(), QTransform::fromScale(1.5, 1.5));

        // Not while the magnifier is held.
        press(QPoint(100, 100));
        // The magnifier starts only after its delay, so the test has to wait with the button held.
        QTRY_VERIFY(canvas->zoom_activated);
        canvas->resize(QSize(500, 600) + frame);
        // This 2.0 is the magnifier's factor. A refit during the hold would have given 1.25 and
        // taken the view away under the pointer.
        QCOMPARE(canvas->transform().m11(), 2.0);
        release(QPoint(100, 100));
        // The release fits to the size the canvas has now, not to the one it had at the press.
        QCOMPARE(canvas->transform(), QTransform::fromScale(1.25, 1.25));
    }

    void keys_reach_the_window()
    {
        EventCounter presses(QEvent::KeyPress);
        EventCounter releases(QEvent::KeyRelease);
        window->installEventFilter(&presses);
        window->installEventFilter(&releases);
        // The canvas has no use for these keys and has to pass on press and release alike, so each
        // of the three is counted once in both counters.
        for (const int key : {int(Qt::Key_A), int(Qt::Key_Escape), int(Qt::Key_Space)}) {
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
            QApplication::sendEvent(canvas, &down);
            QApplication::sendEvent(canvas, &up);
        }
        QCOMPARE(presses.count, 3);
        QCOMPARE(releases.count, 3);

        // The arrow keys go to the window's page-turning shortcuts.
        QVERIFY(window->parts().shortcut_left);
        QSignalSpy left(window->parts().shortcut_left, &QShortcut::activated);
        canvas->setFocus();
        // A graphics view would use the arrow keys for scrolling. The event goes straight to the
        // canvas, not through the platform's key handling, so the canvas's own handling is what
        // leads to the shortcut.
        QKeyEvent arrow(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QApplication::sendEvent(canvas, &arrow);
        QCOMPARE(left.size(), 1);
    }

    void click_turns_by_side_and_direction_data()
    {
        QTest::addColumn<bool>("right_to_left");
        QTest::addColumn<int>("press_x");
        QTest::addColumn<int>("release_x");
        QTest::addColumn<PageTurn>("turn");
        QTest::newRow("rtl left half forward") << true << 100 << 100 << PageTurn::next;
        QTest::newRow("rtl right half back") << true << 700 << 700 << PageTurn::prev;
        // The middle of 800 is 400. Forward needs a point strictly on its own side, x < 400 or x >
        // 400 depending on the direction, so the exact centre goes back in both.
        QTest::newRow("rtl centre back") << true << 400 << 400 << PageTurn::prev;
        QTest::newRow("ltr right half forward") << false << 700 << 700 << PageTurn::next;
        QTest::newRow("ltr left half back") << false << 100 << 100 << PageTurn::prev;
        QTest::newRow("ltr centre back") << false << 400 << 400 << PageTurn::prev;
        // Pressed on the right and released on the left: the release counts, so this is a turn
        // forward.
        QTest::newRow("judged at the release") << true << 700 << 100 << PageTurn::next;
    }

    void click_turns_by_side_and_direction()
    {
        QFETCH(bool, right_to_left);
        QFETCH(int, press_x);
        QFETCH(int, release_x);
        open_book();
        canvas->set_right_to_left(right_to_left);
        press(QPoint(press_x, 300));
        QVERIFY(canvas->is_left_pressing);
        // The press only starts the delay. A release before its 500 ms are over stops the timer
        // and counts as a click; otherwise the magnifier would open after the page had turned.
        QVERIFY(canvas->zoom_timer->isActive());
        QCOMPARE(canvas->zoom_timer->interval(), 500);
        QVERIFY(canvas->zoom_timer->isSingleShot());
        move_held(QPoint(release_x, 300));
        release(QPoint(release_x, 300));
        QVERIFY(!canvas->is_left_pressing);
        QVERIFY(!canvas->zoom_timer->isActive());
        QCOMPARE(canvas->turns.size(), 1);
        QTEST(canvas->turns.first(), "turn");
        // The click also takes the focus, so that keys pressed next arrive at the canvas.
        QCOMPARE(window->focusWidget(), canvas);
    }

    void double_click_turns_twice()
    {
        open_book();
        press(QPoint(100, 300));
        release(QPoint(100, 300));
        // In a fast double click Qt sends this event in place of the second press. It has to be
        // handled like a press, or the second turn would be lost.
        mouse(QEvent::MouseButtonDblClick, QPoint(100, 300), Qt::LeftButton, Qt::LeftButton);
        release(QPoint(100, 300));
        QCOMPARE(canvas->turns, QList<PageTurn>({PageTurn::next, PageTurn::next}));
    }

    void press_and_hold_magnifies_data()
    {
        QTest::addColumn<int>("zoom_index");
        QTest::addColumn<qreal>("factor");
        QTest::newRow("2x") << 0 << 2.0;
        QTest::newRow("4x") << 2 << 4.0;
        QTest::newRow("no zoom chosen") << -1 << 2.0;
    }

    void press_and_hold_magnifies()
    {
        QFETCH(int, zoom_index);
        QFETCH(qreal, factor);
        set_zoom(zoom_index);
        open_book(page(1200, 1600));
        const QTransform fitted = canvas->transform();
        const QPoint at(400, 300);
        // The point of the picture under the pointer, taken before the scale changes. It is the
        // fixed point that the following checks look for.
        const QPointF anchor = canvas->mapToScene(at);

        press(at);
        // Moving before the delay neither pans nor moves the magnifier's centre.
        move_held(QPoint(420, 310));
        QVERIFY(!canvas->zoom_activated);
        QTRY_VERIFY(canvas->zoom_activated);
        // The factor is absolute, measured on the page's own pixels. The page of 1600 was fitted
        // at about 0.375, and 2x means 2.0, not twice that.
        QCOMPARE(canvas->transform().m11(), factor);
        QCOMPARE(canvas->transform().m22(), factor);
        QCOMPARE(canvas->mapFromScene(anchor), at);
        QCOMPARE(canvas->cursor().shape(), Qt::OpenHandCursor);

        // Panning: the picture follows the pointer pixel for pixel, counted from the press.
        move_held(QPoint(380, 335));
        // Counted from the press at (400, 300) the pointer has moved by (-20, 35), and so has the
        // picture. The move made before the delay leaves no offset.
        QCOMPARE(canvas->mapFromScene(anchor), QPoint(380, 335));
        move_held(QPoint(300, 400));
        QCOMPARE(canvas->mapFromScene(anchor), QPoint(300, 400));
        QCOMPARE(canvas->transform().m11(), factor);

        // A page shown while the button is still held keeps the magnified view.
        const QTransform magnified = canvas->transform();
        // A late page from the preload thread can arrive during a hold. Fitting it at once would
        // end the magnified view, so that has to wait for the release.
        canvas->update_canvas(page(1200, 1600, Qt::blue), QPixmap(), false, false);
        QCOMPARE(canvas->transform(), magnified);

        release(QPoint(300, 400));
        QVERIFY(!canvas->zoom_activated);
        QVERIFY(!canvas->is_left_pressing);
        // The blue page has the same size as the first, so its fit is the same too.
        QCOMPARE(canvas->transform(), fitted);
        QVERIFY(canvas->turns.isEmpty());
        // The cursor is unset and not replaced by an arrow, so the canvas takes its parent's
        // cursor again.
        QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
    }

    void magnifier_shows_the_whole_page_at_every_canvas_size_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("page_size");
        QTest::addColumn<bool>("spread");
        for (const int height : {776, 777, 778, 900, 1080}) {
            for (const QSize size : {QSize(1000, 1500), QSize(1600, 2400), QSize(1800, 2560)}) {
                for (const bool spread : {false, true}) {
                    QTest::addRow("%d high, %dx%d%s", height, size.width(), size.height(), spread ? ", spread" : "")
                        << height << size << spread;
                }
            }
        }
    }

    // The copy on the canvas is the page reduced for its box; the whole page handed in beside it
    // is kept whatever the reduction rounded, so that the magnifier shows the page's own pixels.
    void magnifier_shows_the_whole_page_at_every_canvas_size()
    {
        QFETCH(int, height);
        QFETCH(QSize, page_size);
        QFETCH(bool, spread);
        const QSize frame = canvas->size() - vp()->size();
        canvas->setGeometry(0, 0, 864 + frame.width(), height + frame.height());
        QCOMPARE(vp()->size(), QSize(864, height));
        const QImage page = page_pictures::stripes(page_size);
        const QPixmap whole = QPixmap::fromImage(page);
        const QSize box = canvas_geometry::page_box(canvas->page_box(), canvas_geometry::FitMode::whole, spread);
        const QPixmap reduced =
            QPixmap::fromImage(page_decoder::fit_image(page, {box, canvas_geometry::FitMode::whole}));
        canvas->set_has_pages(true);
        canvas->update_canvas(reduced, spread ? reduced : QPixmap(), spread, false);
        canvas->set_whole_pages(whole, spread ? whole : QPixmap());
        QCOMPARE(canvas->whole_page(false).cacheKey(), whole.cacheKey());
        if (spread)
            QCOMPARE(canvas->whole_page(true).cacheKey(), whole.cacheKey());

        for (const QGraphicsPixmapItem *item : {canvas->left_item, canvas->right_item}) {
            if (!item->isVisible() || item->pixmap().isNull())
                continue;
            const QPoint at = canvas->mapFromScene(item->sceneBoundingRect().center());
            press(at);
            canvas->trigger_zoom();
            const QImage shown = vp()->grab().toImage();
            release(at);
            // Columns two viewport pixels wide at 2x: neighbours step by half the way from black to
            // white or more (the reduced copy enlarged steps by a few grey levels).
            int step = 0;
            for (int x = at.x() - 20; x < at.x() + 20; ++x)
                step = std::max(step, std::abs(qGray(shown.pixel(x + 1, at.y())) - qGray(shown.pixel(x, at.y()))));
            QVERIFY2(step > 100, qPrintable(QStringLiteral("largest step %1").arg(step)));
        }
    }

    void magnifier_lands_on_the_press_point_after_a_pan_past_the_edge()
    {
        // A tall page fitted to the width, then magnified and dragged far past its corner: the
        // next magnifier still puts the pressed point under the pointer.
        set_view_mode(1);
        open_book(page(800, 4000));
        press(QPoint(400, 300));
        QTRY_VERIFY(canvas->zoom_activated);
        // Two moves to opposite sides go past the limits of the picture in both directions.
        move_held(QPoint(-2000, -5000));
        move_held(QPoint(3000, 9000));
        release(QPoint(3000, 9000));
        // 800 / 800 gives a scale of 1.0.
        QCOMPARE(canvas->transform(), QTransform::fromScale(1.0, 1.0));

        const QPoint at(200, 500);
        const QPointF anchor = canvas->mapToScene(at);
        press(at);
        QTRY_VERIFY(canvas->zoom_activated);
        // An offset left over from the pan before would show here as a distance between the two
        // points.
        QCOMPARE(canvas->mapFromScene(anchor), at);
        release(at);
    }

    void other_buttons_and_empty_canvas_do_nothing()
    {
        // No book has been opened yet, so this press meets an empty canvas. It starts nothing but
        // still takes the focus.
        press(QPoint(100, 300));
        QVERIFY(!canvas->is_left_pressing);
        QVERIFY(!canvas->zoom_timer->isActive());
        QCOMPARE(window->focusWidget(), canvas);
        release(QPoint(100, 300));
        QVERIFY(canvas->turns.isEmpty());

        open_book();
        press(QPoint(100, 300), Qt::RightButton);
        QVERIFY(!canvas->is_left_pressing);
        QVERIFY(!canvas->zoom_timer->isActive());
        release(QPoint(100, 300), Qt::RightButton);
        QVERIFY(canvas->turns.isEmpty());

        canvas->enter_sniper_mode();
        press(QPoint(100, 100), Qt::RightButton);
        release(QPoint(300, 300), Qt::RightButton);
        // A drag with the right button neither saves a range nor ends the capture, which goes on
        // waiting for the left one.
        QCOMPARE(canvas->sniper_mode, 1);
        QVERIFY(canvas->captures.isEmpty());
    }

    void range_capture_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QSize>("saved");
        // Both corners belong to the range: 199 - 100 + 1 = 100 wide and 149 - 100 + 1 = 50 high.
        QTest::newRow("dragged down and right") << QPoint(100, 100) << QPoint(199, 149) << QSize(100, 50);
        QTest::newRow("dragged up and left") << QPoint(199, 149) << QPoint(100, 100) << QSize(100, 50);
        // Cut off at the viewport: 700 ... 799 and 500 ... 599 leave 100 x 100.
        QTest::newRow("past the viewport's edge") << QPoint(700, 500) << QPoint(950, 640) << QSize(100, 100);
        // Columns 100 ... 103 are too few to be meant as a range. An invalid size says that
        // nothing is saved.
        QTest::newRow("4 pixels wide") << QPoint(100, 100) << QPoint(103, 200) << QSize();
        QTest::newRow("a click") << QPoint(100, 100) << QPoint(100, 100) << QSize();
    }

    void range_capture()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QSize, saved);
        open_book(page(800, 600, Qt::green));
        canvas->enter_sniper_mode();
        QCOMPARE(canvas->sniper_mode, 1);
        QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);

        press(from);
        QVERIFY(!canvas->is_left_pressing);
        move_held(to);
        QCOMPARE(canvas->sniper_start_pos, from);
        QCOMPARE(canvas->sniper_current_pos, to);
        if (saved.isValid()) {
            // The red overlay is drawn over the selection while it is being dragged.
            const QPoint inside = QRect(from, to).normalized().intersected(vp()->rect()).center();
            const QColor tinted = vp()->grab().toImage().pixelColor(inside);
            // The page is pure green, so any red must come from the overlay.
            QVERIFY(tinted.red() > 0);
        }

        bool timer_ran = false;
        canvas->watched_flag = &timer_ran;
        // Due at once, but it can run only in the event loop. Had the capture run that loop to get
        // rid of the overlay, the flag would already be set when the picture arrives.
        QTimer::singleShot(0, canvas, [&timer_ran] { timer_ran = true; });
        release(to);

        // The mode ends with the release even if the range was too small to save, and that release
        // turns no page.
        QCOMPARE(canvas->sniper_mode, 0);
        QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
        QVERIFY(canvas->turns.isEmpty());
        if (!saved.isValid()) {
            QVERIFY(canvas->captures.isEmpty());
            return;
        }
        QCOMPARE(canvas->captures.size(), 1);
        const QImage shot = canvas->captures.first().toImage();
        QCOMPARE(shot.size(), saved);
        // Grabbed without the overlay, and without running queued work inside the release.
        QCOMPARE(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::green));
        QVERIFY(!canvas->flag_at_capture);
        // The timer was really waiting all the time; otherwise the flag checked before would prove
        // nothing.
        QTRY_VERIFY(timer_ran);
    }

    void escape_during_a_drag_does_not_turn()
    {
        open_book();
        canvas->enter_sniper_mode();
        press(QPoint(100, 100));
        move_held(QPoint(300, 300));
        canvas->exit_sniper_mode();
        // The press was made for the capture, so its release still belongs to it and must not pass
        // for a click once the mode is off.
        release(QPoint(300, 300));
        QVERIFY(canvas->captures.isEmpty());
        QVERIFY(canvas->turns.isEmpty());
        // The next click turns again.
        press(QPoint(100, 300));
        release(QPoint(100, 300));
        QCOMPARE(canvas->turns.size(), 1);
    }

    void capture_started_during_a_press()
    {
        open_book();
        press(QPoint(100, 300));
        canvas->enter_sniper_mode();
        // The click in progress is given up. With its timer still running, the magnifier would
        // open in the middle of the capture.
        QVERIFY(!canvas->zoom_timer->isActive());
        release(QPoint(300, 300));
        // That release neither turns nor saves; the capture waits for its own press.
        QVERIFY(canvas->turns.isEmpty());
        QVERIFY(canvas->captures.isEmpty());
        QCOMPARE(canvas->sniper_mode, 1);
        press(QPoint(100, 100));
        move_held(QPoint(200, 200));
        release(QPoint(200, 200));
        QCOMPARE(canvas->captures.size(), 1);
        QCOMPARE(canvas->sniper_mode, 0);
    }

    void end_of_capture_returns_to_video_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("stack_page");
        // The upper-case suffix has to count as video as well. Page 1 of the stack is the video,
        // page 0 the canvas.
        QTest::newRow("video page") << "clip.MKV" << 0 << 1;
        QTest::newRow("image page") << "page.png" << 0 << 0;
        QTest::newRow("index past the book") << "clip.mp4" << 5 << 0;
        QTest::newRow("no page shown") << "clip.mp4" << -1 << 0;
    }

    void end_of_capture_returns_to_video()
    {
        QFETCH(QString, name);
        QFETCH(int, index);
        // A page past the book: the book has shrunk under the page shown.
        if (index >= 0) {
            // The name is repeated index + 1 times, so that the index exists when the page is
            // shown. The list of one page installed afterwards leaves index 5 outside the book.
            window->book().install_pages(pages(QStringList(index + 1, name)));
            window->show_page(index);
        }
        window->book().install_pages(pages({name}));
        QCOMPARE(window->current_page(), index);
        // Set to the canvas by hand, so a 1 at the end can only come from leaving the capture.
        window->parts().canvas_stacked_widget->setCurrentIndex(0);
        // The window's own canvas is used here, because the recording one has no part in switching
        // the stack.
        window->parts().manga_display->enter_sniper_mode();
        window->parts().manga_display->exit_sniper_mode();
        QTEST(window->parts().canvas_stacked_widget->currentIndex(), "stack_page");
    }

    void window_canvas_with_a_folder_book()
    {
        // The window's own canvas on a real folder book: clicks and the press-and-hold magnifier
        // go through the window's page turning, a new view mode refits the page shown.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 3; ++i) {
            // The widths 100, 120 and 140 tell the pages apart.
            QImage img(100 + 20 * i, 150, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            QVERIFY(img.save(dir.filePath(QStringLiteral("p%1.png").arg(i + 1))));
        }
        window->load_target(dir.path());
        QCOMPARE(window->book().pages().size(), 3);
        MangaCanvasView *shown = window->parts().manga_display;
        QTRY_COMPARE(shown->left_item->pixmap().width(), 100);
        QVERIFY(window->reads_right_to_left());
        QWidget *area = shown->viewport();
        const QPoint left_half(area->width() / 4, area->height() / 2);
        const QPoint right_half(area->width() * 3 / 4, area->height() / 2);

        // Qt Test hands the click to the widget named, so the recording canvas lying above it does
        // not get in the way.
        QTest::mouseClick(area, Qt::LeftButton, {}, left_half);
        QCOMPARE(window->current_page(), 1);
        QTRY_COMPARE(shown->left_item->pixmap().width(), 120);

        QTest::mouseClick(area, Qt::LeftButton, {}, right_half);
        QCOMPARE(window->current_page(), 0);
        QTRY_COMPARE(shown->left_item->pixmap().width(), 100);

        window->parts().combo_view_mode->setCurrentIndex(1);
        // The window decides the size of its canvas, so the scale is worked out from it: the page
        // is 100 wide, and 150 high for the next mode.
        QCOMPARE(shown->transform(), QTransform::fromScale(area->width() / 100.0, area->width() / 100.0));
        window->parts().combo_view_mode->setCurrentIndex(2);
        QCOMPARE(shown->transform(), QTransform::fromScale(area->height() / 150.0, area->height() / 150.0));

        // Held: magnifies and turns nothing.
        QTest::mousePress(area, Qt::LeftButton, {}, left_half);
        QTRY_VERIFY(shown->zoom_activated);
        QTest::mouseRelease(area, Qt::LeftButton, {}, left_half);
        QCOMPARE(window->current_page(), 0);
        QVERIFY(!shown->zoom_activated);
    }

    void window_keeps_its_canvas_told()
    {
        // The zoom box, the reading direction and the book's pages reach the window's canvas.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        for (int i = 0; i < 3; ++i) {
            QImage img(100, 150, QImage::Format_RGB32);
            img.fill(Qt::darkCyan);
            QVERIFY(img.save(dir.filePath(QStringLiteral("p%1.png").arg(i + 1))));
        }
        // A book without pages: opening it closes the book and shows nothing.
        const QString pageless = dir.filePath(QStringLiteral("pageless.epub"));
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement.
        QVERIFY(QFile(pageless).open(QIODevice::WriteOnly));
        window->load_target(dir.path());
        MangaCanvasView *shown = window->parts().manga_display;
        QTRY_COMPARE(shown->left_item->pixmap().width(), 100);
        QWidget *area = shown->viewport();
        const QPoint left_half(area->width() / 4, area->height() / 2);

        window->parts().combo_zoom->setCurrentIndex(2);
        QTest::mousePress(area, Qt::LeftButton, {}, left_half);
        QTRY_VERIFY(shown->zoom_activated);
        // The position chosen in the box has to reach the canvas before the press; the default
        // would give 2.0.
        QCOMPARE(shown->transform().m11(), 4.0);
        QTest::mouseRelease(area, Qt::LeftButton, {}, left_half);

        window->toggle_reading_direction();
        QVERIFY(!window->reads_right_to_left());
        // With the direction switched, the right half goes forward and the left half back, the
        // opposite of the start.
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(area->width() * 3 / 4, area->height() / 2));
        QCOMPARE(window->current_page(), 1);
        QTest::mouseClick(area, Qt::LeftButton, {}, left_half);
        QCOMPARE(window->current_page(), 0);

        // Without a book, presses on the canvas do nothing.
        window->load_target(pageless);
        QVERIFY(window->book().pages().isEmpty());
        QTest::mousePress(area, Qt::LeftButton, {}, left_half);
        QVERIFY(!shown->is_left_pressing);
        QVERIFY(!shown->zoom_timer->isActive());
        QTest::mouseRelease(area, Qt::LeftButton, {}, left_half);
    }

    void file_mode_drop_on_the_window_canvas_data()
    {
        QTest::addColumn<Qt::KeyboardModifiers>("keys");
        QTest::addColumn<bool>("source_stays");
        QTest::newRow("copy") << Qt::KeyboardModifiers(Qt::NoModifier) << true;
        QTest::newRow("move with Shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    }

    void file_mode_drop_on_the_window_canvas()
    {
        // The files land in the folder listed in the middle pane, not in the open book.
        QFETCH(Qt::KeyboardModifiers, keys);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString source = dir.filePath(QStringLiteral("a.png"));
        const QString dest = dir.filePath(QStringLiteral("dest"));
        QVERIFY(QDir().mkpath(dest));
        {
            QFile f(source);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("bytes");
        }
        // The open book's folder and the listed folder differ, so the place where the file lands
        // shows which one was used.
        window->book().set_target_path(dir.path());
        window->update_middle_file_list(dest);
        window->toggle_file_mode();
        // Answers in place of the collision dialog, so the test can never wait for a user.
        window->set_file_ops_ask([](const QString &, bool) { return CollisionAnswer::skip; });

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(source)});
        QWidget *area = window->parts().manga_display->viewport();
        const QPoint at(50, 50);
        // Both actions are offered in both rows, so only the Shift key decides between copy and
        // move.
        const auto actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(area, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, keys);
        QApplication::sendEvent(area, &drop);
        QVERIFY(drop.isAccepted());
        // The files are handled after the drop event has returned, so the disk is looked at only
        // when that work is finished.
        window->wait_for_file_ops();

        QVERIFY(QFile::exists(dest + QStringLiteral("/a.png")));
        QTEST(QFile::exists(source), "source_stays");
    }

    void drops_data()
    {
        QTest::addColumn<bool>("file_mode");
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("paths");
        const QUrl a = QUrl::fromLocalFile("/tmp/a b.png");
        const QUrl b = QUrl::fromLocalFile("/tmp/c.cbz");
        const QUrl web(QStringLiteral("https://example.org/x.png"));
        QTest::newRow("file mode, local files")
            << true << QList<QUrl>{a, b} << true << QStringList{"/tmp/a b.png", "/tmp/c.cbz"};
        QTest::newRow("file mode, remote skipped") << true << QList<QUrl>{web, b} << true << QStringList{"/tmp/c.cbz"};
        // The drop is taken although no path is left, and the list handed on is empty, so a
        // receiver must cope with that.
        QTest::newRow("file mode, only remote") << true << QList<QUrl>{web} << true << QStringList{};
        QTest::newRow("file mode, no urls") << true << QList<QUrl>{} << false << QStringList{};
        QTest::newRow("reading, local files") << false << QList<QUrl>{a} << false << QStringList{};
    }

    void drops()
    {
        QFETCH(bool, file_mode);
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, taken);
        if (window->in_file_mode() != file_mode)
            window->toggle_file_mode();
        // The recording canvas is not the one the window keeps informed, so it is told the mode
        // separately.
        canvas->set_file_mode(file_mode);
        window->setAcceptDrops(true);
        EventCounter enters(QEvent::DragEnter);
        window->installEventFilter(&enters);
        QMimeData data;
        if (urls.isEmpty())
            data.setText(QStringLiteral("plain text"));
        else
            data.setUrls(urls);

        const QPoint at(100, 100);
        const auto actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        // Sent through the application, so that a declined event can climb to the parent, where
        // the filter counts it. The move and the drop are called directly and show the canvas's
        // own answer.
        QApplication::sendEvent(vp(), &enter);
        QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        canvas->dragMoveEvent(&move);
        QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
        canvas->dropEvent(&drop);

        // What the canvas declines goes on to the window, which takes every drag with URLs.
        QCOMPARE(enter.isAccepted(), !urls.isEmpty());
        QCOMPARE(move.isAccepted(), taken);
        QCOMPARE(drop.isAccepted(), taken);
        // What the canvas does not take goes on to the window, which opens what was dropped.
        QCOMPARE(enters.count, taken ? 0 : 1);
        QCOMPARE(canvas->drops.size(), taken ? 1 : 0);
        if (taken) {
            QTEST(canvas->drops.first(), "paths");
            // The program moves the files itself: the source is never told to remove its side.
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
        }
    }
};

QTEST_MAIN(TestMangaCanvasView)
#include "tst_manga_canvas_view.moc"
