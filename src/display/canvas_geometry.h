#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QTransform>

#include <optional>

// Window-free arithmetic of the page canvas: where the pages of a spread sit, how a fit mode
// scales them, the press-and-hold magnifier and panning, which way a click turns, and the
// range-capture rectangle. The canvas widget only applies what these return.
namespace canvas_geometry {

// Positions of the view-mode combo box.
enum class FitMode { whole = 0, width = 1, height = 2 };

// Index 1 and 2 are the width and height fits; anything else (0, an empty box) fits the whole page.
FitMode fit_mode_for_index(int index);

// Every fit replaces the view transform by a pure scaling: to the canvas's width or height, or, for
// the whole page, the larger scale at which the whole scene still fits, with no margin (the
// graphics view's own fit leaves two pixels on each side, so a page kept at the size the canvas
// shows it would be drawn four pixels smaller than it is). Nothing for an empty scene or canvas.
std::optional<QTransform> fit_transform(FitMode mode, const QSizeF &canvas, const QRectF &scene);

// The box, in the canvas's pixels, that one page of a display is shown in at `mode`: the whole
// canvas for a page shown alone; for each page of a spread (`beside_another`) the half of its
// width that the two pages of equal size take side by side. A height fit scales by the height
// alone, so the whole canvas serves there too. An empty canvas gives an empty box.
QSize page_box(const QSize &canvas, FitMode mode, bool beside_another);

// The box, in the canvas's pixels, that one of two pages of unequal sizes shown side by side takes
// at `mode`: the canvas shows the spread (the two widths together, the taller page's height) at one
// scale, so each page takes its own size at that scale. An empty canvas or page gives an empty box.
QSize spread_page_box(const QSize &canvas, FitMode mode, const QSize &left, const QSize &right, bool right_page);

struct PageLayout {
    bool has_page = false;  // false: nothing to lay out, keep the scene rectangle and transform
    bool show_right = false;
    QPointF right_pos;
    QRectF scene_rect;
};

// A null pixmap has an empty size. One page sits at the origin; a spread puts the right page beside
// the left one, tops aligned, at their own sizes.
PageLayout lay_out_pages(const QSize &left, const QSize &right, bool spread_mode);

// Magnifier factor for a position of the zoom combo box: 2x, 3x, 4x; 2x for anything else.
qreal zoom_factor_for_index(int index);

// Maps the scene point `anchor` onto the viewport point `press`, at `factor` scene pixels per
// viewport pixel (absolute, not relative to the fitted scale).
QTransform magnify_transform(const QPoint &press, const QPointF &anchor, qreal factor);

// Moves the picture by `delta` viewport pixels. A degenerate scale (a pinch down to nothing) leaves
// the transform as it is rather than dividing by zero.
QTransform pan_transform(const QTransform &current, const QPoint &delta);

// One step of a trackpad pinch: the transform scaled by 1 + `value` on both axes. A step scales
// by at least 1/2 and at most 2, and never takes the scale past 1/100 or 100 (a scale already
// beyond a bound may still move back towards it); a value that is not a number changes nothing.
QTransform pinch_transform(const QTransform &current, qreal value);

enum class PageTurn { next, prev };

// The half of the canvas a click lands in and the reading direction decide the turn; the centre line
// turns back in both directions.
PageTurn click_turn(qreal x, qreal viewport_width, bool right_to_left);

// Smallest range capture, in viewport pixels, in each direction.
inline constexpr int min_capture_side = 5;

// The rectangle between two corner pixels, both included, whichever way it was dragged.
QRect selection_rect(const QPoint &a, const QPoint &b);

// The part of the selection inside the viewport; a null rectangle when that part is smaller than
// `min_capture_side` in either direction.
QRect capture_rect(const QPoint &a, const QPoint &b, const QSize &viewport);

}  // namespace canvas_geometry
