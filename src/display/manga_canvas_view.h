#pragma once

#include "display/canvas_geometry.h"

#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QStringList>
#include <QTimer>

class MangaViewer;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QPixmap;

// The page canvas: one page, or the two pages of a spread side by side, fitted to the view; a
// left press held for a moment magnifies around the pointer, a short click turns the page, and
// in range capture the left button selects a rectangle to save as a screenshot. Keys are left to
// the window.
class MangaCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MangaCanvasView(MangaViewer *parent);

    void update_canvas(const QPixmap &left_pixmap, const QPixmap &right_pixmap, bool spread_mode,
                       bool page_shift);
    void fit_images_to_window();
    void reset_zoom_fit();

    void trigger_zoom();
    void enter_sniper_mode();
    void exit_sniper_mode();
    void capture_selected_area();

    MangaViewer *viewer = nullptr;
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

    // Where the canvas hands its results to the window: a click turns the page, a finished
    // range capture goes to the screenshot writer, a file-mode drop to the copy or move of the
    // file operations.
    virtual void turn_page(canvas_geometry::PageTurn turn);
    virtual void save_capture(const QPixmap &pixmap);
    virtual void hand_over_drop(const QStringList &paths, bool is_move);

private:
    void _repaint_now();
    bool _current_page_is_video() const;

    // A left press that range capture took, until its release: only that release completes a
    // capture, and it never counts as a click, even when Escape ended the capture meanwhile.
    bool _left_press_taken_by_capture = false;
};
