#include "display/manga_canvas_view.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <cmath>
#include <cstdio>
#include <exception>

namespace {

constexpr int zoom_delay_ms = 500;
const QColor overlay_fill(255, 0, 0, 40);
const QColor overlay_border(255, 0, 0, 200);

// A page item that draws the copy of its page made for the canvas pixel for pixel, and anything
// else smoothly.
//
// The stores keep each page at the size a fit shows it (made off the main thread, with a real
// resampler); at that fit the item copies its pixmap to the screen unscaled, at whole device
// pixels, so nothing is resampled while painting. Shown larger than that copy (the magnifier,
// a pinch) it draws the whole page when the window handed one in, which the screen at the fit
// never shows. A pixmap shown at some other size (a resize or a new fit before new copies exist,
// pages of unequal sizes in a spread) is drawn smoothly: a pixmap item sets the painter's
// smooth-pixmap hint from its own mode, over the view's, so the mode is set here; and since the
// painter's filtering blends only neighbouring pixels, a pixmap shown smaller than it is is drawn
// from a copy reduced to the size it takes on screen, which averages every pixel.
class SmoothPixmapItem : public QGraphicsPixmapItem {
public:
    SmoothPixmapItem() { setTransformationMode(Qt::SmoothTransformation); }

    // The same page at its whole size, for views larger than the pixmap; null: none. Changes
    // nothing on screen by itself.
    void set_whole(const QPixmap &whole) { whole_ = whole; }
    const QPixmap &whole() const { return whole_; }
    // The left page of a spread is drawn up to the spine, so that the two pages meet without a
    // seam whichever way their edges round.
    void set_meets_on_right(bool on) { meets_on_right_ = on; }

    // The size, in device pixels, the page takes under `device`.
    QSize shown_size(const QTransform &device) const
    {
        const QSizeF logical = pixmap().deviceIndependentSize();
        return QSize(qRound(logical.width() * std::abs(device.m11())),
                     qRound(logical.height() * std::abs(device.m22())));
    }
    // Whether `device` shows the page larger than its pixmap, so that the whole page is drawn.
    bool shows_whole(const QTransform &device) const
    {
        const QSize shown = shown_size(device);
        const QPixmap &copy = pixmap();
        return !whole_.isNull() && !copy.isNull()
               && (shown.width() > copy.width() + 1 || shown.height() > copy.height() + 1);
    }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        QPixmap source = pixmap();
        const QTransform device = painter->deviceTransform();
        const QSizeF logical = source.deviceIndependentSize();
        const QSize target = shown_size(device);
        const bool upright = device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
        if (source.isNull() || target.isEmpty()) {
            QGraphicsPixmapItem::paint(painter, option, widget);
            return;
        }
        if (upright && std::abs(target.width() - source.width()) <= 1
            && std::abs(target.height() - source.height()) <= 1) {
            reduced_ = QPixmap();
            draw_unscaled(painter, device, source, logical);
            return;
        }
        if (shows_whole(device))
            source = whole_;
        // Shown at its own size or larger, or turned: the painter's filtering does.
        if (!upright || (target.width() >= source.width() - 1 && target.height() >= source.height() - 1)) {
            reduced_ = QPixmap();
            painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter->drawPixmap(QRectF(offset(), logical), source, QRectF(source.rect()));
            return;
        }
        // Made once for each pixmap and size (a resize, a new fit, a magnification).
        if (reduced_key_ != source.cacheKey() || reduced_.size() != target) {
            reduced_ = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            reduced_.setDevicePixelRatio(1.0);
            reduced_key_ = source.cacheKey();
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(QRectF(offset(), logical), reduced_, QRectF(reduced_.rect()));
    }

private:
    // `source` copied to whole device pixels at the place the item takes (a pixel at most off
    // the exact place, which the page's size is too).
    void draw_unscaled(QPainter *painter, const QTransform &device, const QPixmap &source, const QSizeF &logical) const
    {
        const QPointF top_left = device.map(offset());
        const QPointF top_right = device.map(offset() + QPointF(logical.width(), 0));
        const int x = meets_on_right_ ? qRound(top_right.x()) - source.width() : qRound(top_left.x());
        const int y = qRound(top_left.y());
        // In device pixels: the world transform that makes the whole transform the identity (the
        // rest of it is the device's own scale and offset, as when a part of the canvas is grabbed).
        painter->save();
        painter->setWorldTransform(device.inverted() * painter->worldTransform());
        painter->drawPixmap(QRect(x, y, source.width(), source.height()), source, source.rect());
        painter->restore();
    }

    QPixmap whole_;
    bool meets_on_right_ = false;
    QPixmap reduced_;
    qint64 reduced_key_ = 0;
};

SmoothPixmapItem *page_item(QGraphicsPixmapItem *item)
{
    return static_cast<SmoothPixmapItem *>(item);
}

}  // namespace

MangaCanvasView::MangaCanvasView(QWidget *parent)
    : QGraphicsView(parent), scene(new QGraphicsScene(this)), zoom_timer(new QTimer(this))
{
    setScene(scene);
    zoom_timer->setSingleShot(true);
    zoom_timer->setInterval(zoom_delay_ms);
    connect(zoom_timer, &QTimer::timeout, this, &MangaCanvasView::trigger_zoom);

    setBackgroundBrush(Qt::black);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragMode(QGraphicsView::NoDrag);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setRenderHint(QPainter::Antialiasing, true);
    setRenderHint(QPainter::SmoothPixmapTransform, true);
    left_item = new SmoothPixmapItem;
    scene->addItem(left_item);
    right_item = new SmoothPixmapItem;
    scene->addItem(right_item);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

void MangaCanvasView::update_canvas(const QPixmap &left_pixmap, const QPixmap &right_pixmap, bool spread_mode,
                                    bool /*page_shift*/)
{
    try {
        left_item->setPixmap(QPixmap());
        right_item->setPixmap(QPixmap());
        page_item(left_item)->set_whole(QPixmap());
        page_item(right_item)->set_whole(QPixmap());
        right_item->hide();
        if (left_pixmap.isNull() && right_pixmap.isNull())
            return;
        const auto layout = canvas_geometry::lay_out_pages(
            left_pixmap.deviceIndependentSize().toSize(),
            spread_mode ? right_pixmap.deviceIndependentSize().toSize() : QSize(), spread_mode);
        left_item->setPixmap(left_pixmap);
        left_item->setPos(0, 0);
        page_item(left_item)->set_meets_on_right(layout.show_right && !right_pixmap.isNull());
        if (layout.show_right) {
            right_item->setPixmap(right_pixmap);
            right_item->setPos(layout.right_pos);
            right_item->show();
        }
        // With nothing to show (single page without a left pixmap) the scene keeps its rectangle:
        // an empty one would hand the scene back its growing automatic bounds.
        if (!layout.has_page)
            return;
        scene->setSceneRect(layout.scene_rect);
        fit_images_to_window();
    } catch (const std::exception &e) {
        std::printf("Canvas update error: %s\n", e.what());
        std::fflush(stdout);
    }
}

void MangaCanvasView::set_whole_pages(const QPixmap &left_pixmap, const QPixmap &right_pixmap)
{
    const auto same_page = [](const QPixmap &shown, const QPixmap &whole) {
        if (shown.isNull() || whole.isNull())
            return false;
        const QSizeF a = shown.deviceIndependentSize(), b = whole.deviceIndependentSize();
        // A reduced copy keeps its page's layout width exactly, and its height only to within
        // one of its own pixels, which at a strong reduction spans several units of the page.
        const double height_slack = 1.5 + b.width() / shown.width() + b.width() / whole.width();
        return std::abs(a.width() - b.width()) <= 1.5 && std::abs(a.height() - b.height()) <= height_slack;
    };
    // Only the scale matters to the size a page is shown at.
    const qreal ratio = viewport()->devicePixelRatio();
    const QTransform device = QTransform::fromScale(transform().m11() * ratio, transform().m22() * ratio);
    bool redraw = false;
    const std::pair<QGraphicsPixmapItem *, const QPixmap *> sides[2] = {{left_item, &left_pixmap},
                                                                        {right_item, &right_pixmap}};
    for (const auto &[item, whole] : sides) {
        SmoothPixmapItem *page = page_item(item);
        const QPixmap kept = item->isVisible() && same_page(item->pixmap(), *whole) ? *whole : QPixmap();
        if (kept.cacheKey() == page->whole().cacheKey())
            continue;
        // Only a view larger than the fitted copy shows the whole page, before or after.
        const bool shown_before = page->shows_whole(device);
        page->set_whole(kept);
        redraw = redraw || shown_before || page->shows_whole(device);
    }
    if (redraw)
        viewport()->update();
}

const QPixmap &MangaCanvasView::whole_page(bool right) const
{
    return page_item(right ? right_item : left_item)->whole();
}

void MangaCanvasView::set_fit_mode(canvas_geometry::FitMode mode)
{
    if (mode == _fit_mode)
        return;
    _fit_mode = mode;
    Q_EMIT page_fit_changed();
}

QSize MangaCanvasView::page_box() const
{
    return viewport()->size() * viewport()->devicePixelRatio();
}

void MangaCanvasView::fit_images_to_window()
{
    if (is_left_pressing && zoom_activated)
        return;
    const QRectF rect = scene->sceneRect();
    if (rect.isEmpty())
        return;
    // The viewport, not the outer widget: scaling to the frame's outer width would push the page's
    // edge under the frame.
    const auto t = canvas_geometry::fit_transform(_fit_mode, viewport()->size(), rect);
    if (!t)
        return;
    setTransform(*t);
    // The whole scene fits: centred, as the graphics view's own fit leaves it.
    if (_fit_mode == canvas_geometry::FitMode::whole)
        centerOn(rect.center());
}

void MangaCanvasView::reset_zoom_fit()
{
    resetTransform();
    fit_images_to_window();
    _repaint_now();
}

void MangaCanvasView::trigger_zoom()
{
    if (!is_left_pressing)
        return;
    zoom_activated = true;
    setCursor(Qt::OpenHandCursor);
    setTransform(canvas_geometry::magnify_transform(zoom_window_fixed_pos, zoom_anchor_scene_pos, _zoom_factor));
    // The fitted view may have left a scroll offset (a page taller than the canvas); without it the
    // transform alone puts the anchor under the press point.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    _repaint_now();
}

void MangaCanvasView::enter_sniper_mode()
{
    // A press still held from before belongs to reading, not to the capture: drop its pending
    // magnifier so that neither a zoom nor a page turn happens inside the capture.
    zoom_timer->stop();
    is_left_pressing = false;
    if (zoom_activated) {
        zoom_activated = false;
        reset_zoom_fit();
    }
    sniper_mode = 1;
    hide_overlay_for_stealth = false;
    setCursor(Qt::CrossCursor);
}

void MangaCanvasView::exit_sniper_mode()
{
    sniper_mode = 0;
    hide_overlay_for_stealth = false;
    unsetCursor();
    viewport()->update();
    Q_EMIT range_capture_ended();
}

void MangaCanvasView::capture_selected_area()
{
    const QRect rect = canvas_geometry::capture_rect(sniper_start_pos, sniper_current_pos, viewport()->size());
    if (rect.isNull())
        return;
    // The grab renders the viewport anew; the overlay must not be part of the picture.
    const QScopedValueRollback hide(hide_overlay_for_stealth, true);
    Q_EMIT range_captured(viewport()->grab(rect));
}

void MangaCanvasView::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}

void MangaCanvasView::keyReleaseEvent(QKeyEvent *event)
{
    event->ignore();
}

void MangaCanvasView::mousePressEvent(QMouseEvent *event)
{
    setFocus();
    if (!_has_pages) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    Q_EMIT page_pressed();
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton && sniper_mode == 1) {
        sniper_start_pos = pos;
        sniper_current_pos = pos;
        _left_press_taken_by_capture = true;
        viewport()->update();
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    _left_press_taken_by_capture = false;
    is_left_pressing = true;
    zoom_activated = false;
    drag_start_pos = pos;
    last_mouse_pos = pos;
    zoom_window_fixed_pos = pos;
    zoom_anchor_scene_pos = mapToScene(pos);
    zoom_timer->start(zoom_delay_ms);
    event->accept();
}

void MangaCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool left_held = event->buttons() & Qt::LeftButton;
    if (sniper_mode == 1 && left_held) {
        sniper_current_pos = pos;
        viewport()->update();
        event->accept();
        return;
    }
    if (zoom_activated && left_held) {
        const QPoint delta = pos - last_mouse_pos;
        last_mouse_pos = pos;
        setTransform(canvas_geometry::pan_transform(transform(), delta));
        _repaint_now();
        event->accept();
        return;
    }
    QGraphicsView::mouseMoveEvent(event);
}

void MangaCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    if (sniper_mode == 1) {
        if (!_left_press_taken_by_capture) {
            // The release of a press made before the capture began: the capture waits for its
            // own press rather than saving the corners of an earlier one.
            event->accept();
            return;
        }
        _left_press_taken_by_capture = false;
        sniper_current_pos = event->position().toPoint();
        hide_overlay_for_stealth = true;
        viewport()->update();
        // No event processing here: a queued event run from inside this handler could end the
        // capture, change the book or close the window under it. The grab renders the viewport
        // itself, without the overlay.
        capture_selected_area();
        exit_sniper_mode();
        event->accept();
        return;
    }
    zoom_timer->stop();
    is_left_pressing = false;
    unsetCursor();
    if (zoom_activated) {
        zoom_activated = false;
        reset_zoom_fit();
    } else if (_left_press_taken_by_capture) {
        // Escape ended the capture while the button was down: that press drew a rectangle.
        _left_press_taken_by_capture = false;
    } else if (_has_pages) {
        Q_EMIT page_turn_requested(
            canvas_geometry::click_turn(event->position().x(), viewport()->width(), _right_to_left));
    }
    event->accept();
}

void MangaCanvasView::paintEvent(QPaintEvent *event)
{
    QGraphicsView::paintEvent(event);
    if (sniper_mode != 1 || hide_overlay_for_stealth)
        return;
    QPainter painter(viewport());
    const QRect rect = canvas_geometry::selection_rect(sniper_start_pos, sniper_current_pos);
    painter.fillRect(rect, overlay_fill);
    painter.setPen(QPen(overlay_border, 2, Qt::DashLine));
    painter.drawRect(rect);
}

void MangaCanvasView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    // The canvas also changes size without the window doing so (the splitter, the sidebar): the
    // page stays fitted to what is there now.
    fit_images_to_window();
    Q_EMIT page_fit_changed();
}

void MangaCanvasView::dragEnterEvent(QDragEnterEvent *event)
{
    _drops.answer_drag(event);
}

void MangaCanvasView::dragMoveEvent(QDragMoveEvent *event)
{
    _drops.answer_drag(event);
}

void MangaCanvasView::dropEvent(QDropEvent *event)
{
    // Outside file mode the drop goes on to the window, which opens what was dropped. In file
    // mode the folder listed in the middle pane is the target, not the open book.
    if (const auto drop = _drops.take_drop(event))
        Q_EMIT files_dropped(drop->paths, QString(), drop->is_move);
}

void MangaCanvasView::_repaint_now()
{
    scene->invalidate();
    viewport()->repaint();
}
