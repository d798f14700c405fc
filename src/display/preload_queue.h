#pragma once

#include "containers/page_node.h"
#include "display/page_decoder.h"

#include <QList>

#include <optional>

// One page to decode ahead: its index, the node it was requested with and that node's identity
// tag (page_tag_of): a result is stale once the page at the index has another tag (another book,
// or pages moved by an expansion).
struct PreloadRequest {
    int index = -1;
    PageNode node;
    quint64 page_tag = 0;
    std::optional<int> max_dimension;  // the page is reduced to this on the preload thread
    page_decoder::PageFit fit;  // and then to the size it is shown at
    // The page at its whole size (within max_dimension), for the display on screen; a request of
    // its own beside the one for the reduced page.
    bool full_size = false;
};

// The preload worker's queue policy, without the thread: requests in arrival order, purged to a
// window around the current page at every new request. Not locked; the worker guards it.
// Identity of a page node: what it shows and where its bytes come from.
quint64 page_tag_of(const PageNode &node);

class PreloadQueue {
public:
    // Pages behind and ahead of the current page that queued requests may lie in. Reading
    // backwards (the current page went down since the previous request) the two swap.
    // Never less than 2 behind and 12 ahead.
    void set_reach(int behind, int ahead);
    int reach_behind() const { return behind_; }
    int reach_ahead() const { return ahead_; }

    // Drops queued requests for the same page (and size) and those outside the window around `current`,
    // then appends the request (which is itself not tested against the window); `first` puts
    // it before the others instead.
    void request(const PreloadRequest &request, int current, bool first = false);
    // The oldest request, taken out of the queue.
    std::optional<PreloadRequest> take();
    bool is_queued(int index, bool full_size = false) const;
    // Drops the requests for the page, of both sizes.
    void remove(int index);
    void clear() { queue_.clear(); }
    int size() const { return int(queue_.size()); }
    QList<int> indexes() const;
    int last_request_index() const { return last_; }

private:
    QList<PreloadRequest> queue_;
    int last_ = -1;
    int behind_ = 2;
    int ahead_ = 12;
};
