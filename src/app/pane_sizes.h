#pragma once

#include <QList>

// The main splitter's standard split for a window `window_width` pixels wide: sidebar and middle
// list 250 each, the canvas area the rest (at least 100), in the pane order of the direction.
QList<int> standard_pane_sizes(int window_width, bool right_to_left);
