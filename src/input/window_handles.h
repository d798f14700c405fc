#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

// What a double click on a corner handle does to the window.
enum class HandleDoubleClick { show_normal, show_maximised, centre_medium };

// A maximised window is restored, one narrower than 70 % of the available width is maximised,
// and a wider one is set to a centred medium size.
HandleDoubleClick handle_double_click_action(bool maximised, int window_width, int available_width);

// The centred medium size on a screen whose available area is `available`: 60 % of each side,
// at most 1200 x 800, centred (halves rounded down).
QRect centred_medium_geometry(const QRect &available);

// The corner a handle sits in; resizing from it keeps the opposite corner in place.
enum class HandleCorner { top_left, top_right, bottom_left, bottom_right };

// A drag on a corner handle that the program carries out itself, where the window system
// declines to move or resize the window: what the press records, and where each move of the
// cursor puts the window. Positions are global, in whole pixels.
class HandleDrag {
public:
    // No window side gets smaller than this by a resize.
    static constexpr int minimum_side = 50;

    // A left press with the cursor at `cursor` on the handle in `corner`, the window's frame at
    // `frame_top_left` and its geometry (without the frame) `geometry`; with `resizing` (Shift
    // held) the drag resizes, otherwise it moves. The choice holds until the release.
    void press(HandleCorner corner, QPoint cursor, QPoint frame_top_left, const QRect &geometry, bool resizing);
    void release() { _is_resizing = false; }
    bool is_resizing() const { return _is_resizing; }

    // Where a move to `cursor` puts the frame's top-left corner: the point grabbed at the press
    // stays under the cursor.
    QPoint moved_frame_position(QPoint cursor) const { return cursor - drag_position; }
    // The geometry a resize gives for the cursor at `cursor`, worked out afresh from the
    // geometry at the press and the whole offset since; before any press, from `current` and
    // no offset.
    QRect resized_geometry(QPoint cursor, const QRect &current) const;

private:
    // The press point minus the frame's top-left corner.
    QPoint drag_position;
    std::optional<QPoint> _drag_start_global;
    std::optional<QRect> _drag_start_geom;
    bool _is_resizing = false;
    HandleCorner _active_handle_type = HandleCorner::top_left;
};
