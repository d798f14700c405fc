/*
 * Orders the pages waiting to be decoded and gives each page node an identity tag. A request first
 * moves the window to the current page and purges what lies outside it, then joins the list;
 * take() empties the list from the front. The tag lets a later result be matched to the node it
 * was asked for.
 */
#include "display/preload_queue.h"

#include <QHash>

#include <algorithm>

quint64 page_tag_of(const PageNode &node)
{
    const quintptr inner = reinterpret_cast<quintptr>(node.raw_bytes_source.get());
    size_t seed = qHashMulti(0x5eed, int(node.type), node.display_name, node.file_path, node.internal_path.toString(),
                             node.hierarchy, inner);
    // Never 0, which stands for "no page".
    return quint64(seed) | 1;
}

void PreloadQueue::set_reach(int behind, int ahead)
{
    behind_ = std::max(2, behind);
    ahead_ = std::max(12, ahead);
}

void PreloadQueue::request(const PreloadRequest &request, int current, bool first)
{
    const int last = last_;
    last_ = current;
    const bool backwards = last != -1 && current < last;
    // With the default reach, page 20 after page 19 gives the window 18 to 32, and page 20 after
    // page 21 gives 8 to 22. The same page again counts as reading forwards.
    const int low = current - (backwards ? ahead_ : behind_);
    const int high = current + (backwards ? behind_ : ahead_);
    queue_.removeIf([&](const PreloadRequest &queued) {
        return (queued.index == request.index && queued.full_size == request.full_size) || queued.index < low
               || queued.index > high;
    });
    if (first)
        queue_.prepend(request);
    else
        queue_.append(request);
}

std::optional<PreloadRequest> PreloadQueue::take()
{
    if (queue_.isEmpty())
        return std::nullopt;
    return queue_.takeFirst();
}

bool PreloadQueue::is_queued(int index, bool full_size) const
{
    return std::any_of(queue_.cbegin(), queue_.cend(), [index, full_size](const PreloadRequest &r) {
        return r.index == index && r.full_size == full_size;
    });
}

void PreloadQueue::remove(int index)
{
    queue_.removeIf([index](const PreloadRequest &r) { return r.index == index; });
}

QList<int> PreloadQueue::indexes() const
{
    QList<int> out;
    for (const PreloadRequest &r : queue_)
        out.append(r.index);
    return out;
}
