/*
 * Groups page indexes into displays and steps between them by arithmetic alone, from the page
 * count and the modes. visible and display_key use the same pairing formula, so they must change
 * together. next_index and prev_index compare display keys to tell whether a clamped step really
 * leaves the display.
 */
#include "display/spread_layout.h"

VisiblePages SpreadLayout::visible(int index) const
{
    if (count <= 0)
        return {};
    if (!spread)
        return {index, -1};
    int base = 0;
    if (shift) {
        if (index == 0)
            return rtl ? VisiblePages{-1, 0} : VisiblePages{0, -1};
        // With the shift, index 4 gives floor(3 / 2) * 2 + 1 = 3, so pages 3 and 4 form the pair.
        base = floor_div(index - 1, 2) * 2 + 1;
    } else {
        base = floor_div(index, 2) * 2;
    }
    VisiblePages pair = rtl ? VisiblePages{base + 1, base} : VisiblePages{base, base + 1};
    auto inside = [this](int i) { return i >= 0 && i < count ? i : -1; };
    return {inside(pair.left), inside(pair.right)};
}

int SpreadLayout::display_key(int index) const
{
    if (!spread)
        return index;
    if (shift)
        return index == 0 ? 0 : floor_div(index - 1, 2) * 2 + 1;
    return floor_div(index, 2) * 2;
}

std::optional<int> SpreadLayout::next_index(int index, bool loop) const
{
    if (count <= 0)
        return std::nullopt;
    if (index < count - 1) {
        // The step is cut to the last page. In unshifted pairs of 6 pages, index 4 aims at 5,
        // which shares key 4, so this counts as the end; with 5 pages, index 3 aims at 4 and goes
        // there.
        const int target = index + step() < count - 1 ? index + step() : count - 1;
        if (display_key(target) != display_key(index))
            return target;
    }
    if (loop)
        return 0;
    return std::nullopt;
}

std::optional<int> SpreadLayout::prev_index(int index, bool loop) const
{
    if (count <= 0)
        return std::nullopt;
    if (index > 0) {
        const int target = index - step() > 0 ? index - step() : 0;
        if (display_key(target) != display_key(index))
            return target;
    }
    if (loop)
        return count - 1;
    return std::nullopt;
}

HeldStep SpreadLayout::held_step(int index, int direction) const
{
    if (direction > 0) {
        if (index + step() < count)
            return {index + step(), false};
        return {count - 1, true};
    }
    if (direction < 0) {
        if (index - step() >= 0)
            return {index - step(), false};
        return {0, true};
    }
    return {index, false};
}
