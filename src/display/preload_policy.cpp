#include "display/preload_policy.h"

#include <algorithm>

PreloadPlan plan_preload(const SpreadLayout &layout, int index, int ahead_steps)
{
    PreloadPlan plan;
    QList<int> order;
    auto add_pair = [&](int at) {
        // Lower page first, whatever side it is shown on: readers of solid archives go forward
        // cheaply and pay for every step back.
        const VisiblePages pair = layout.visible(at);
        for (int page : {std::min(pair.left, pair.right), std::max(pair.left, pair.right)}) {
            if (page >= 0 && page < layout.count && !order.contains(page))
                order.append(page);
        }
    };
    add_pair(index);
    for (int k = 1; k <= ahead_steps; ++k)
        add_pair(index + k * layout.step());
    for (int k = 1; k <= 2; ++k)
        add_pair(index - k * layout.step());
    plan.targets = order;

    plan.keep_low = index - 4;
    plan.keep_high = index + ahead_steps + 5;
    for (int page : order) {
        plan.keep_low = std::min(plan.keep_low, page);
        plan.keep_high = std::max(plan.keep_high, page);
        plan.reach_behind = std::max(plan.reach_behind, index - page);
        plan.reach_ahead = std::max(plan.reach_ahead, page - index);
    }
    return plan;
}
