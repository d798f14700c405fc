#pragma once

#include "display/spread_layout.h"

#include <QList>

// What one preload pass asks for: the pages to decode, most urgent first, and the stretch
// around the current page that the pool and the worker's queue keep for it.
struct PreloadPlan {
    // Inside the book, each once: the visible pages, then ahead, then behind; within a pair the
    // lower page first.
    QList<int> targets;
    int keep_low = 0;  // pool pages outside keep_low ... keep_high are let go
    int keep_high = 0;
    int reach_behind = 0;  // how far behind / ahead of the current page the targets reach
    int reach_ahead = 0;
};

// The pass at `index` reading `ahead_steps` steps ahead (a step is a page, or a spread in spread
// mode) and two steps behind.
PreloadPlan plan_preload(const SpreadLayout &layout, int index, int ahead_steps);
