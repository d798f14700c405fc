/*
 * Computes the starting widths of the three main panes.
 */
#include "app/pane_sizes.h"

#include <algorithm>

QList<int> standard_pane_sizes(int window_width, bool right_to_left)
{
    // A 1200 pixel window leaves 700; a 550 pixel one gets 100 instead of 50.
    const int remaining_width = std::max(100, window_width - 500);
    return right_to_left ? QList<int>{250, 250, remaining_width} : QList<int>{remaining_width, 250, 250};
}
