#include "input/slideshow_timing.h"

#include "display/spread_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

int slideshow_interval_ms(int position)
{
    static constexpr std::array<double, 17> seconds = {0.1, 0.3, 0.5, 1,  2,   3,   4,   5,  10,
                                                       20,  30,  45,  60, 120, 180, 300, 600};
    if (position < 0 || position >= int(seconds.size()))
        return 3000;
    return int(std::lround(seconds[size_t(position)] * 1000));
}

int slideshow_next_index(int current, int count, bool spread_mode, bool page_shift, bool loop)
{
    // The reading direction only swaps the sides of a pair; it moves no page.
    return SpreadLayout(count, spread_mode, page_shift, true).next_index(current, loop).value_or(-1);
}

int key_repeat_interval_ms(int percent)
{
    double rate = 30.0 * (percent / 100.0);
    if (rate <= 0)
        rate = 1;
    // A step on every pass of the event loop would starve it: never less than 1 ms.
    return std::max(1, int(1000.0 / rate));
}
