#include "display/canvas_geometry.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace canvas_geometry {

FitMode fit_mode_for_index(int index)
{
    switch (index) {
    case 1:
        return FitMode::width;
    case 2:
        return FitMode::height;
    default:
        return FitMode::whole;
    }
}

std::optional<QTransform> fit_transform(FitMode mode, const QSizeF &canvas, const QRectF &scene)
{
    if (scene.width() <= 0 || scene.height() <= 0)
        return std::nullopt;
    const qreal by_width = canvas.width() / scene.width();
    const qreal by_height = canvas.height() / scene.height();
    const qreal factor =
        mode == FitMode::width ? by_width : (mode == FitMode::height ? by_height : std::min(by_width, by_height));
    if (!(factor > 0) || !std::isfinite(factor))
        return std::nullopt;
    return QTransform::fromScale(factor, factor);
}

QSize page_box(const QSize &canvas, FitMode mode, bool beside_another)
{
    if (canvas.isEmpty())
        return {};
    if (!beside_another || mode == FitMode::height)
        return canvas;
    return QSize(std::max(1, canvas.width() / 2), canvas.height());
}

PageLayout lay_out_pages(const QSize &left, const QSize &right, bool spread_mode)
{
    PageLayout layout;
    // A default QSize is -1 by -1 and would take a pixel off the spread's width.
    const QSize l = left.isValid() ? left : QSize(0, 0);
    const QSize r = right.isValid() ? right : QSize(0, 0);
    if (!spread_mode) {
        layout.scene_rect = QRectF(0, 0, l.width(), l.height());
    } else {
        layout.show_right = true;
        layout.right_pos = QPointF(l.width(), 0);
        layout.scene_rect = QRectF(0, 0, l.width() + r.width(), std::max(l.height(), r.height()));
    }
    layout.has_page = !layout.scene_rect.isEmpty();
    return layout;
}

qreal zoom_factor_for_index(int index)
{
    switch (index) {
    case 1:
        return 3.0;
    case 2:
        return 4.0;
    default:
        return 2.0;
    }
}

QTransform magnify_transform(const QPoint &press, const QPointF &anchor, qreal factor)
{
    // With press (100, 50), anchor (300, 200) and factor 2, the scene point (310, 200) becomes
    // (10, 0), then (20, 0), then (120, 50).
    QTransform t;
    t.translate(press.x(), press.y());
    t.scale(factor, factor);
    t.translate(-anchor.x(), -anchor.y());
    return t;
}

QTransform pinch_transform(const QTransform &current, qreal value)
{
    constexpr qreal kMinScale = 0.01;
    constexpr qreal kMaxScale = 100.0;
    const qreal scale = std::abs(current.m11());
    if (!std::isfinite(value) || !std::isfinite(scale) || qFuzzyIsNull(scale))
        return current;
    qreal factor = std::clamp(1.0 + value, 0.5, 2.0);
    // At scale 80 a value of 0.5 asks for 1.5, but 100 / 80 holds it to 1.25. At scale 120 the
    // limit is below 1, and the outer max makes the step 1 so that spreading the fingers does not
    // shrink the picture.
    if (factor > 1.0)
        factor = std::max(1.0, std::min(factor, kMaxScale / scale));
    else
        factor = std::min(1.0, std::max(factor, kMinScale / scale));
    QTransform t = current;
    t.scale(factor, factor);
    return t;
}

QTransform pan_transform(const QTransform &current, const QPoint &delta)
{
    const qreal sx = current.m11();
    const qreal sy = current.m22();
    if (qFuzzyIsNull(sx) || qFuzzyIsNull(sy))
        return current;
    // The shift acts before the scaling, hence the division: at scale 2, 10 viewport pixels are 5
    // scene units.
    QTransform t = current;
    t.translate(delta.x() / sx, delta.y() / sy);
    return t;
}

PageTurn click_turn(qreal x, qreal viewport_width, bool right_to_left)
{
    const qreal centre = viewport_width / 2.0;
    if (right_to_left)
        return x < centre ? PageTurn::next : PageTurn::prev;
    return x > centre ? PageTurn::next : PageTurn::prev;
}

QRect selection_rect(const QPoint &a, const QPoint &b)
{
    // QRect(a, b).normalized() loses two pixels when dragged up or to the left; span both
    // corner pixels instead so the direction of the drag does not matter.
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    return QRect(left, top, std::abs(a.x() - b.x()) + 1, std::abs(a.y() - b.y()) + 1);
}

QRect capture_rect(const QPoint &a, const QPoint &b, const QSize &viewport)
{
    // Clipping comes first, so a long drag with only 3 pixels inside the viewport is refused.
    const QRect inside = selection_rect(a, b).intersected(QRect(QPoint(0, 0), viewport));
    if (inside.width() < min_capture_side || inside.height() < min_capture_side)
        return {};
    return inside;
}

QSize spread_page_box(const QSize &canvas, FitMode mode, const QSize &left, const QSize &right, bool right_page)
{
    const double width = double(left.width()) + right.width();
    const double height = std::max(left.height(), right.height());
    if (canvas.isEmpty() || left.isEmpty() || right.isEmpty())
        return {};
    double scale = std::min(canvas.width() / width, canvas.height() / height);
    if (mode == FitMode::width)
        scale = canvas.width() / width;
    else if (mode == FitMode::height)
        scale = canvas.height() / height;
    const QSize own = right_page ? right : left;
    return QSize(std::max(1, qRound(own.width() * scale)), std::max(1, qRound(own.height() * scale)));
}

}  // namespace canvas_geometry
