#pragma once

#include <QRect>

// What a double click on a corner handle does to the window.
enum class HandleDoubleClick { show_normal, show_maximised, centre_medium };

// A maximised window is restored, one narrower than 70 % of the available width is maximised,
// and a wider one is set to a centred medium size.
HandleDoubleClick handle_double_click_action(bool maximised, int window_width, int available_width);

// The centred medium size on a screen whose available area is `available`: 60 % of each side,
// at most 1200 x 800, centred (halves rounded down).
QRect centred_medium_geometry(const QRect &available);
