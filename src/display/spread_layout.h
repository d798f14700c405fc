#pragma once

#include <optional>

// Which page or pair of pages an index shows, and where page turns lead, for one set of view
// modes. Plain value: the window builds one from its fields whenever it needs an answer.
//
// Pairs follow the reading direction: reading right-to-left the higher page of a pair is on the
// left. Page shift (spread mode only) lets page 0 stand alone so that pairs start at page 1.
struct VisiblePages {
    int left = -1;  // -1: nothing on that side
    int right = -1;
    bool operator==(const VisiblePages &) const = default;
};

// Result of one held-key step.
struct HeldStep {
    int index = -1;
    bool stop_repeat = false;
};

class SpreadLayout {
public:
    SpreadLayout(int page_count, bool spread_mode, bool page_shift, bool right_to_left)
        : count(page_count), spread(spread_mode), shift(page_shift), rtl(right_to_left)
    { }

    // Pages shown for `index`. Single-page mode answers (index, -1) without a range test;
    // spread mode answers only pages inside the book, also for indexes behind the first page.
    VisiblePages visible(int index) const;
    // Key of the display `index` belongs to: the index itself, or the first index of its pair.
    int display_key(int index) const;
    // Pages turned per step: 2 in spread mode.
    int step() const { return spread ? 2 : 1; }

    // Where a forward or backward turn from `index` goes; nothing when it goes nowhere. A turn
    // that would land on the display already shown goes on as if at the end of the book
    // (wrap when looping, else stay), so every turn that does something shows a change.
    std::optional<int> next_index(int index, bool loop) const;
    std::optional<int> prev_index(int index, bool loop) const;
    // One step of a held arrow key (direction > 0 forward, < 0 back, 0 stays). Never wraps;
    // the step that cannot move a whole step lands on the end page and stops the repeat.
    HeldStep held_step(int index, int direction) const;

    int count = 0;
    bool spread = false;
    bool shift = false;
    bool rtl = true;
};

// Floor division: rounds toward minus infinity for negative numerators too.
constexpr int floor_div(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
