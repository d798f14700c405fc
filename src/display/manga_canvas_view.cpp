#include "display/manga_canvas_view.h"

#include "core/file_kinds.h"
#include "app/manga_viewer.h"
#include "browser/file_mode_drops.h"

#include <QComboBox>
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
#include <QStackedWidget>

#include <cstdio>
#include <exception>

namespace {

constexpr int zoom_delay_ms = 500;
constexpr int focus_restore_after_capture_ms = 50;
const QColor overlay_fill(255, 0, 0, 40);
const QColor overlay_border(255, 0, 0, 200);

}  // namespace

MangaCanvasView::MangaCanvasView(MangaViewer *parent)
    : QGraphicsView(parent), viewer(parent), scene(new QGraphicsScene(this)),
      zoom_timer(new QTimer(this))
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
    left_item = scene->addPixmap(QPixmap());
    right_item = scene->addPixmap(QPixmap());
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

void MangaCanvasView::update_canvas(const QPixmap &left_pixmap, const QPixmap &right_pixmap,
                                    bool spread_mode, bool /*page_shift*/)
{
    try {
        left_item->setPixmap(QPixmap());
        right_item->setPixmap(QPixmap());
        right_item->hide();
        if (left_pixmap.isNull() && right_pixmap.isNull())
            return;
        const auto layout = canvas_geometry::lay_out_pages(
            left_pixmap.size(), spread_mode ? right_pixmap.size() : QSize(), spread_mode);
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

void MangaCanvasView::fit_images_to_window()
{
    if (is_left_pressing && zoom_activated)
        return;
    const int index = viewer && viewer->combo_view_mode ? viewer->combo_view_mode->currentIndex() : 0;
    const QRectF rect = scene->sceneRect();
    if (rect.isEmpty())
        return;
    const auto mode = canvas_geometry::fit_mode_for_index(index);
    if (mode == canvas_geometry::FitMode::whole) {
        fitInView(rect, Qt::KeepAspectRatio);
        return;
    }
    // The viewport, not the outer widget: scaling to the frame's outer width would push the page's
    // edge under the frame.
    if (const auto t = canvas_geometry::fit_transform(mode, viewport()->size(), rect))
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
    const int index = viewer && viewer->combo_zoom ? viewer->combo_zoom->currentIndex() : -1;
    const qreal factor = canvas_geometry::zoom_factor_for_index(index);
    setCursor(Qt::OpenHandCursor);
    setTransform(canvas_geometry::magnify_transform(zoom_window_fixed_pos, zoom_anchor_scene_pos,
                                                    factor));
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
    if (!viewer)
        return;
    if (_current_page_is_video() && viewer->canvas_stacked_widget)
        viewer->canvas_stacked_widget->setCurrentIndex(1);
    QTimer::singleShot(focus_restore_after_capture_ms, viewer, &MangaViewer::force_restore_focus);
}

void MangaCanvasView::capture_selected_area()
{
    const QRect rect = canvas_geometry::capture_rect(sniper_start_pos, sniper_current_pos,
                                                     viewport()->size());
    if (rect.isNull())
        return;
    // The grab renders the viewport anew; the overlay must not be part of the picture.
    const QScopedValueRollback hide(hide_overlay_for_stealth, true);
    save_capture(viewport()->grab(rect));
}

void MangaCanvasView::save_capture(const QPixmap &pixmap)
{
    if (viewer)
        viewer->save_screenshot_pixmap(pixmap, QStringLiteral("crop"));
}

void MangaCanvasView::hand_over_drop(const QStringList &paths, bool is_move)
{
    // The folder listed in the middle pane is the target, not the open book.
    if (viewer)
        viewer->copy_or_move_files(paths, viewer->current_middle_folder, is_move);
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
    if (!viewer || viewer->loaded_images_map.isEmpty()) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    viewer->reset_slideshow_timer_on_action();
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
    } else if (viewer && !viewer->loaded_images_map.isEmpty()) {
        turn_page(canvas_geometry::click_turn(event->position().x(), viewport()->width(),
                                              viewer->is_right_to_left));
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
}

void MangaCanvasView::dragEnterEvent(QDragEnterEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void MangaCanvasView::dragMoveEvent(QDragMoveEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void MangaCanvasView::dropEvent(QDropEvent *event)
{
    // Outside file mode the drop goes on to the window, which opens what was dropped.
    if (!file_mode_takes_drag(viewer, event)) {
        event->ignore();
        return;
    }
    hand_over_drop(dropped_local_paths(event), viewer->determine_drop_is_move(event));
    finish_file_mode_drop(event);
}

void MangaCanvasView::turn_page(canvas_geometry::PageTurn turn)
{
    if (!viewer)
        return;
    if (turn == canvas_geometry::PageTurn::next)
        viewer->next_page();
    else
        viewer->prev_page();
}

void MangaCanvasView::_repaint_now()
{
    scene->invalidate();
    viewport()->repaint();
}

bool MangaCanvasView::_current_page_is_video() const
{
    const auto &pages = viewer->loaded_images_map;
    const int index = viewer->current_index;
    return index >= 0 && index < pages.size() && is_video_name(pages.at(index).display_name);
}
