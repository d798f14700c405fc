#include "display_fixture.h"

#include "display/page_decoder.h"
#include "display/page_resample.h"
#include "display/page_show.h"
#include "support/page_pictures.h"

#include <QComboBox>
#include <QNativeGestureEvent>
#include <QPushButton>

#include <cmath>

using namespace display_fixture;
using namespace page_pictures;

namespace {

// A page of one-pixel black and white columns (1800 x 2560), as a grey PNG.
const QByteArray &stripes_png()
{
    static const QByteArray bytes = encoded(stripes({1800, 2560}).convertToFormat(QImage::Format_Grayscale8), "PNG");
    return bytes;
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Where a page item shows on the canvas, in viewport pixels.
QRect shown_rect(const MangaCanvasView &canvas, const QGraphicsPixmapItem *item)
{
    return canvas.mapFromScene(item->sceneBoundingRect()).boundingRect();
}

}  // namespace

class TstCanvasDrawing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void pages_are_drawn_as_the_stores_keep_them_data();
    void pages_are_drawn_as_the_stores_keep_them();
    void spreads_of_unequal_pages_are_drawn_as_made_data();
    void spreads_of_unequal_pages_are_drawn_as_made();
    void zip_turn_paints_once_and_the_magnifier_shows_the_whole_page();
    void pinch_brings_the_whole_page();

private:
    // A book of four stripes pages, written by `write` (book_fixtures::write_zip, write_7z), open
    // in a 1400 x 900 window `w` at its first page.
    template <class Write> void open_stripes_book(MangaViewer &w, const QString &name, Write write);

    std::unique_ptr<QTemporaryDir> dir_;
};

template <class Write> void TstCanvasDrawing::open_stripes_book(MangaViewer &w, const QString &name, Write write)
{
    const QString book = dir_->filePath(name);
    book_fixtures::Entries pages;
    for (int i = 0; i < 4; ++i)
        pages.append({QStringLiteral("%1.png").arg(i), stripes_png()});
    QVERIFY(write(book, pages));
    w.resize(1400, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.load_target(book);
    QTRY_VERIFY(!w.book().is_loading() && !w.parts().manga_display->left_item->pixmap().isNull());
    // The next page is ready.
    QTRY_VERIFY(w.page_show().usable_entry(1));
}

void TstCanvasDrawing::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QSettings settings(QStringLiteral("Orvandel"), QStringLiteral("Plomwick"));
    settings.clear();
}

void TstCanvasDrawing::pages_are_drawn_as_the_stores_keep_them_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("spread");
    QTest::addColumn<int>("view_mode");  // 0 whole page, 1 width, 2 height
    QTest::newRow("1400x900, single") << QSize(1400, 900) << false << 0;
    QTest::newRow("1400x900, spread") << QSize(1400, 900) << true << 0;
    QTest::newRow("1920x1080, single") << QSize(1920, 1080) << false << 0;
    QTest::newRow("1920x1080, spread") << QSize(1920, 1080) << true << 0;
    QTest::newRow("spread, width fit") << QSize(1400, 900) << true << 1;
    QTest::newRow("spread, height fit") << QSize(1400, 900) << true << 2;
}

// A page of stripes (1800 x 2560) at a fit: each page on the canvas is the copy the stores keep,
// as large as the canvas shows it, and drawn as it is, an even grey.
void TstCanvasDrawing::pages_are_drawn_as_the_stores_keep_them()
{
    QFETCH(QSize, window);
    QFETCH(bool, spread);
    QFETCH(int, view_mode);
    const QString folder = dir_->filePath(QStringLiteral("book"));
    QDir().mkpath(folder);
    for (int i = 0; i < 4; ++i)
        write_file(folder + QStringLiteral("/%1.png").arg(i), stripes_png());
    MangaViewer w;
    w.resize(window);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.parts().combo_view_mode->setCurrentIndex(view_mode);
    if (spread) {
        w.parts().btn_spread->setChecked(true);
        w.toggle_spread_mode();
    }
    w.load_target(folder);
    MangaCanvasView *canvas = w.parts().manga_display;
    QList<const QGraphicsPixmapItem *> items{canvas->left_item};
    if (spread)
        items.append(canvas->right_item);
    for (const QGraphicsPixmapItem *item : items) {
        QVERIFY(!item->pixmap().isNull());
        const QSize shown = shown_rect(*canvas, item).size();
        QVERIFY2(std::abs(shown.width() - item->pixmap().width()) <= 1
                     && std::abs(shown.height() - item->pixmap().height()) <= 1,
                 qPrintable(QStringLiteral("kept %1x%2, shown %3x%4")
                                .arg(item->pixmap().width())
                                .arg(item->pixmap().height())
                                .arg(shown.width())
                                .arg(shown.height())));
    }
    const QImage screen = canvas->viewport()->grab().toImage();
    for (const QGraphicsPixmapItem *item : items) {
        const QPoint centre = (shown_rect(*canvas, item) & canvas->viewport()->rect()).center();
        const double sd = patch_grey(screen, centre).sd;
        QVERIFY2(sd < 4, qPrintable(QStringLiteral("sd %1").arg(sd)));
    }
}

void TstCanvasDrawing::spreads_of_unequal_pages_are_drawn_as_made_data()
{
    QTest::addColumn<int>("view_mode");  // 0 whole page, 1 width
    QTest::newRow("whole page") << 0;
    QTest::newRow("width fit") << 1;
}

// Two pages of unequal sizes side by side, as the view composes them and as the worker makes
// them: each is kept at exactly the size the spread shows it at, drawn as it is, and the screen
// shows the page reduced to that size.
void TstCanvasDrawing::spreads_of_unequal_pages_are_drawn_as_made()
{
    QFETCH(int, view_mode);
    const QSize sizes[2] = {QSize(1800, 2560), QSize(1400, 2200)};
    QImage pages[2];
    const QString folder = dir_->filePath(QStringLiteral("book"));
    QDir().mkpath(folder);
    for (int i = 0; i < 6; ++i) {
        QImage &page = pages[i % 2];
        if (page.isNull()) {
            page = QImage(sizes[i % 2], QImage::Format_RGB32);
            for (int y = 0; y < page.height(); ++y) {
                auto *line = reinterpret_cast<QRgb *>(page.scanLine(y));
                for (int x = 0; x < page.width(); ++x)
                    line[x] = qRgb(x * 255 / page.width(), y * 255 / page.height(), (x / 40 + y / 40) % 2 ? 200 : 40);
            }
        }
        write_file(folder + QStringLiteral("/%1.png").arg(i), encoded(page, "PNG"));
    }
    MangaViewer w;
    w.resize(1400, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.parts().combo_view_mode->setCurrentIndex(view_mode);
    w.parts().btn_spread->setChecked(true);
    w.toggle_spread_mode();
    w.load_target(folder);
    MangaCanvasView *canvas = w.parts().manga_display;
    for (const int turn : {0, 1}) {
        if (turn == 1) {
            // The next spread comes from the worker.
            QTRY_VERIFY(w.page_show().usable_entry(2));
            w.next_page();
        }
        QTRY_VERIFY(!canvas->left_item->pixmap().isNull() && !canvas->right_item->pixmap().isNull());
        const VisiblePages shown = w.page_show().shown_pages();
        const QSize left = sizes[shown.left % 2], right = sizes[shown.right % 2];
        const QImage screen = canvas->viewport()->grab().toImage();
        for (const bool right_page : {false, true}) {
            const QGraphicsPixmapItem *item = right_page ? canvas->right_item : canvas->left_item;
            const QSize kept = item->pixmap().size();
            const QSize box = canvas_geometry::spread_page_box(
                canvas->page_box(), canvas_geometry::fit_mode_for_index(view_mode), left, right, right_page);
            QVERIFY2(std::abs(kept.width() - box.width()) <= 1 && std::abs(kept.height() - box.height()) <= 1,
                     qPrintable(QStringLiteral("kept %1x%2 for %3x%4")
                                    .arg(kept.width())
                                    .arg(kept.height())
                                    .arg(box.width())
                                    .arg(box.height())));
            const QRect drawn = shown_rect(*canvas, item);
            QVERIFY2(std::abs(drawn.width() - kept.width()) <= 1 && std::abs(drawn.height() - kept.height()) <= 1,
                     qPrintable(QStringLiteral("drawn %1x%2, kept %3x%4, layout %5x%6")
                                    .arg(drawn.width())
                                    .arg(drawn.height())
                                    .arg(kept.width())
                                    .arg(kept.height())
                                    .arg(item->pixmap().deviceIndependentSize().width())
                                    .arg(item->pixmap().deviceIndependentSize().height())));
            const QImage expected = page_resample::resampled(pages[(right_page ? shown.right : shown.left) % 2], kept);
            const QRect seen = drawn & canvas->viewport()->rect();
            int far = 0, total = 0;
            for (int y = seen.top() + 2; y < seen.bottom() - 2; y += 7) {
                for (int x = seen.left() + 2; x < seen.right() - 2; x += 7) {
                    const QPoint in_page = QPoint(x, y) - drawn.topLeft();
                    ++total;
                    if (colour_distance(screen.pixelColor(x, y), expected.pixelColor(in_page)) > 24)
                        ++far;
                }
            }
            QVERIFY2(total > 100 && far * 50 < total,
                     qPrintable(QStringLiteral("%1 of %2 pixels off").arg(far).arg(total)));
        }
    }
}

// A turn in a ZIP book changes the screen once; a press brings the page at its whole size, kept
// for the magnifier, which changes nothing at the fit.
void TstCanvasDrawing::zip_turn_paints_once_and_the_magnifier_shows_the_whole_page()
{
    MangaViewer w;
    open_stripes_book(w, QStringLiteral("book.cbz"), book_fixtures::write_zip);
    if (QTest::currentTestFailed())
        return;
    MangaCanvasView *canvas = w.parts().manga_display;

    PaintCounter paints;
    canvas->viewport()->installEventFilter(&paints);
    w.next_page();
    QTRY_COMPARE(w.page_show().shown_pages().left, 1);
    QTest::qWait(50);
    canvas->viewport()->removeEventFilter(&paints);
    QCOMPARE(paints.count, 1);
    // The canvas shows the copy the stores keep.
    QCOMPARE(canvas->left_item->pixmap().cacheKey(), w.page_show().pool().value(1).cacheKey());
    const QPoint centre = shown_rect(*canvas, canvas->left_item).center();
    QVERIFY(patch_grey(canvas->viewport()->grab().toImage(), centre).sd < 4);

    // The press asks for the whole page, which comes before the magnifier starts and changes
    // nothing on screen by itself.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(centre), QPointF(canvas->viewport()->mapToGlobal(centre)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &press);
    QTRY_VERIFY(!canvas->whole_page(false).isNull());
    QVERIFY(canvas->whole_page(false).width() > canvas->left_item->pixmap().width());
    QVERIFY(patch_grey(canvas->viewport()->grab().toImage(), centre).sd < 4);
    // The magnifier shows every column of the whole page: black and white, not grey.
    canvas->trigger_zoom();
    QVERIFY(canvas->zoom_activated);
    const double magnified_sd = patch_grey(canvas->viewport()->grab().toImage(), centre).sd;
    QVERIFY2(magnified_sd > 40, qPrintable(QStringLiteral("sd %1").arg(magnified_sd)));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(centre), QPointF(canvas->viewport()->mapToGlobal(centre)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas->viewport(), &release);
    QVERIFY(!canvas->zoom_activated);
}

// In a book whose pages cost much to read again (a solid 7z) the whole page is asked for when a
// view needs it: a pinch past the fit as well as the magnifier.
void TstCanvasDrawing::pinch_brings_the_whole_page()
{
    MangaViewer w;
    open_stripes_book(w, QStringLiteral("book.cb7"), book_fixtures::write_7z);
    if (QTest::currentTestFailed())
        return;
    MangaCanvasView *canvas = w.parts().manga_display;
    w.next_page();
    QTRY_COMPARE(w.page_show().shown_pages().left, 1);
    QVERIFY(canvas->whole_page(false).isNull());
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(), QPointF(),
                              QPointF(), 1.0, QPointF());
    for (int step = 0; step < 3; ++step)
        QApplication::sendEvent(&w, &pinch);
    QTRY_VERIFY(!canvas->whole_page(false).isNull());
    const QPoint centre = canvas->viewport()->rect().center();
    const double sd = patch_grey(canvas->viewport()->grab().toImage(), centre).sd;
    QVERIFY2(sd > 40, qPrintable(QStringLiteral("sd %1").arg(sd)));
}

QTEST_MAIN(TstCanvasDrawing)
#include "tst_canvas_drawing.moc"
