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

// A page item that draws its pixmap smoothly at every scale. A pixmap item sets the painter's
// smooth-pixmap hint from its own mode, over the view's, so the mode is set here; and since the
// painter's filtering blends only neighbouring pixels, a pixmap shown smaller than it is (a whole
// page fitted to the canvas, or under a magnifier that still shows it reduced) is drawn from a
// copy reduced to the size it takes on screen, which averages every pixel: fine stripes and
// screentones stay an even tone, and the whole page looks like its reduced copy in the stores.
class SmoothPixmapItem : public QGraphicsPixmapItem {
public:
    SmoothPixmapItem() { setTransformationMode(Qt::SmoothTransformation); }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override
    {
        const QPixmap source = pixmap();
        const QTransform device = painter->deviceTransform();
        const QSizeF logical = source.deviceIndependentSize();
        const QSize target(qRound(logical.width() * std::abs(device.m11())),
                           qRound(logical.height() * std::abs(device.m22())));
        // Shown at its own size or larger, or turned: the painter's filtering does.
        if (source.isNull() || device.type() > QTransform::TxScale || target.isEmpty()
            || (target.width() >= source.width() - 1 && target.height() >= source.height() - 1)) {
            reduced_ = QPixmap();
            QGraphicsPixmapItem::paint(painter, option, widget);
            return;
        }
        // Made once for each pixmap and size (a turn, a new fit, a magnification).
        if (reduced_key_ != source.cacheKey() || reduced_.size() != target) {
            reduced_ = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            reduced_.setDevicePixelRatio(1.0);
            reduced_key_ = source.cacheKey();
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter->drawPixmap(QRectF(offset(), logical), reduced_, QRectF(reduced_.rect()));
    }

private:
    QPixmap reduced_;
    qint64 reduced_key_ = 0;
};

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
        right_item->hide();
        if (left_pixmap.isNull() && right_pixmap.isNull())
            return;
        const auto layout = canvas_geometry::lay_out_pages(
            left_pixmap.deviceIndependentSize().toSize(),
            spread_mode ? right_pixmap.deviceIndependentSize().toSize() : QSize(), spread_mode);
        left_item->setPixmap(left_pixmap);
        left_item->setPos(0, 0);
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

void MangaCanvasView::sharpen(const QPixmap &left_pixmap, const QPixmap &right_pixmap)
{
    const auto same_place = [](const QPixmap &now, const QPixmap &whole) {
        if (now.isNull() || whole.isNull() || now.cacheKey() == whole.cacheKey())
            return false;
        const QSizeF a = now.deviceIndependentSize(), b = whole.deviceIndependentSize();
        return std::abs(a.width() - b.width()) <= 1.5 && std::abs(a.height() - b.height()) <= 1.5;
    };
    if (same_place(left_item->pixmap(), left_pixmap))
        left_item->setPixmap(left_pixmap);
    if (right_item->isVisible() && same_place(right_item->pixmap(), right_pixmap))
        right_item->setPixmap(right_pixmap);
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
    if (_fit_mode == canvas_geometry::FitMode::whole) {
        fitInView(rect, Qt::KeepAspectRatio);
        return;
    }
    // The viewport, not the outer widget: scaling to the frame's outer width would push the page's
    // edge under the frame.
    if (const auto t = canvas_geometry::fit_transform(_fit_mode, viewport()->size(), rect))
        setTransform(*t);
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
