#pragma once

#include "display/canvas_geometry.h"
#include "display/file_drop_target.h"

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QStringList>
#include <QTimer>

class QGraphicsPixmapItem;
class QGraphicsScene;
class QPixmap;

// The page canvas: one page, or the two pages of a spread side by side, fitted to the view; a
// left press held for a moment magnifies around the pointer, a short click turns the page, and
// in range capture the left button selects a rectangle to save as a screenshot. Keys are left to
// the window. The window tells it how to fit and magnify and whether a book is open, and connects
// its signals to its own operations.
class MangaCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MangaCanvasView(QWidget *parent = nullptr);

    // Taken at the next fit (a page shown, a resize) and the next magnifier.
    void set_fit_mode(canvas_geometry::FitMode mode);
    canvas_geometry::FitMode fit_mode() const { return _fit_mode; }
    // The viewport's size in device pixels: the most a fitted page can take.
    QSize page_box() const;
    void set_zoom_factor(qreal factor) { _zoom_factor = factor; }
    // Clicks and the magnifier work only while the book has pages.
    void set_has_pages(bool has_pages) { _has_pages = has_pages; }
    // Decides which half of the canvas turns forward.
    void set_right_to_left(bool right_to_left) { _right_to_left = right_to_left; }
    // In file mode, files dropped on the canvas go to the folder listed in the middle pane.
    void set_file_mode(bool on) { _drops.set_file_mode(on); }

    // Pages are laid out at their size in layout units (a reduced pixmap with a higher device
    // pixel ratio takes the place of the whole page). At the fit a pixmap made at the size the
    // fit shows it is drawn as it is.
    void update_canvas(const QPixmap &left_pixmap, const QPixmap &right_pixmap, bool spread_mode, bool page_shift);
    // The pages shown, at their whole size, kept beside the pixmaps on the canvas for the views that
    // show a page larger than its pixmap (the magnifier, a pinch); the fitted view does not change.
    // A null pixmap, or one of another layout size, keeps none for that side; the next
    // update_canvas drops them.
    void set_whole_pages(const QPixmap &left_pixmap, const QPixmap &right_pixmap);
    const QPixmap &whole_page(bool right) const;
    void fit_images_to_window();
    void reset_zoom_fit();

    void trigger_zoom();
    void enter_sniper_mode();
    void exit_sniper_mode();
    void capture_selected_area();

    QGraphicsScene *scene = nullptr;
    // Read by the window's wheel and resize handling, which leave a magnified page alone.
    bool is_left_pressing = false;
    bool zoom_activated = false;
    QPoint drag_start_pos;
    QPoint zoom_window_fixed_pos;
    QPointF zoom_anchor_scene_pos;
    QPoint last_mouse_pos;
    // 1 while range capture is on; the window's arrow-key actions do nothing then.
    int sniper_mode = 0;
    QPoint sniper_start_pos;
    QPoint sniper_current_pos;
    bool hide_overlay_for_stealth = false;
    QTimer *zoom_timer = nullptr;
    QGraphicsPixmapItem *left_item = nullptr;
    QGraphicsPixmapItem *right_item = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

Q_SIGNALS:
    // Any press while the book has pages: a user action, which restarts the slideshow's wait.
    void page_pressed();
    // A click turns the page.
    void page_turn_requested(canvas_geometry::PageTurn turn);
    // A finished range capture: the picture to save.
    void range_captured(const QPixmap &pixmap);
    // Range capture is over, saved or not.
    void range_capture_ended();
    // The viewport's size or the fit mode changed (page_box and fit_mode tell the new ones).
    void page_fit_changed();
    // A file-mode drop; `destination` is empty: the folder listed in the middle pane takes it.
    void files_dropped(const QStringList &paths, const QString &destination, bool is_move);

private:
    void _repaint_now();

    // A left press that range capture took, until its release: only that release completes a
    // capture, and it never counts as a click, even when Escape ended the capture meanwhile.
    bool _left_press_taken_by_capture = false;
    // Until told otherwise, what the view-mode and zoom boxes give before they hold a choice.
    canvas_geometry::FitMode _fit_mode = canvas_geometry::fit_mode_for_index(-1);
    qreal _zoom_factor = canvas_geometry::zoom_factor_for_index(-1);
    bool _has_pages = false;
    bool _right_to_left = true;
    FileDropTarget _drops;
};
