/*
 * Works out window geometry for double clicks and drags on corner handles, without touching a
 * window itself. A drag starts with press, which records the cursor, geometry and corner that
 * later moves are measured from.
 */
#include "input/window_handles.h"

#include <algorithm>

HandleDoubleClick handle_double_click_action(bool maximised, int window_width, int available_width)
{
    if (maximised)
        return HandleDoubleClick::show_normal;
    if (window_width < 0.7 * available_width)
        return HandleDoubleClick::show_maximised;
    return HandleDoubleClick::centre_medium;
}

QRect centred_medium_geometry(const QRect &available)
{
    // On an available area of 2560 x 1440 both caps apply, giving 1200 x 800 at offset (680, 320).
    const int w = std::min(1200, static_cast<int>(0.6 * available.width()));
    const int h = std::min(800, static_cast<int>(0.6 * available.height()));
    return {available.x() + (available.width() - w) / 2, available.y() + (available.height() - h) / 2, w, h};
}

void HandleDrag::press(HandleCorner corner, QPoint cursor, QPoint frame_top_left, const QRect &geometry, bool resizing)
{
    drag_position = cursor - frame_top_left;
    _drag_start_global = cursor;
    _drag_start_geom = geometry;
    _is_resizing = resizing;
    _active_handle_type = corner;
}

QRect HandleDrag::resized_geometry(QPoint cursor, const QRect &current) const
{
    const QPoint offset = cursor - _drag_start_global.value_or(cursor);
    const QRect start = _drag_start_geom.value_or(current);
    const bool left = _active_handle_type == HandleCorner::top_left || _active_handle_type == HandleCorner::bottom_left;
    const bool top = _active_handle_type == HandleCorner::top_left || _active_handle_type == HandleCorner::top_right;
    // A left or top handle enlarges the window when the cursor moves towards smaller coordinates,
    // hence the minus sign.
    const int w = std::max(minimum_side, left ? start.width() - offset.x() : start.width() + offset.x());
    const int h = std::max(minimum_side, top ? start.height() - offset.y() : start.height() + offset.y());
    // The corner opposite the handle stays where it was at the press.
    const int x = left ? start.x() + (start.width() - w) : start.x();
    // Uses the limited height: from y 100 and height 300, a top handle dragged down 280 gives
    // height 50 and y 350, so the bottom stays at 400.
    const int y = top ? start.y() + (start.height() - h) : start.y();
    return {x, y, w, h};
}
