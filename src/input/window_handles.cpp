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
    const int w = std::min(1200, static_cast<int>(0.6 * available.width()));
    const int h = std::min(800, static_cast<int>(0.6 * available.height()));
    return {available.x() + (available.width() - w) / 2, available.y() + (available.height() - h) / 2, w, h};
}
