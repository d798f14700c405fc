#pragma once

#include <QList>
#include <QPixmap>

// One finished display: the pixmaps of its two sides, the modes it was composed for and the
// pages it holds. A side without a page is a null pixmap and index -1.
struct SpreadEntry {
    QPixmap left;
    QPixmap right;
    bool spread_mode = false;
    bool page_shift = false;
    bool right_to_left = true;
    int left_index = -1;
    int right_index = -1;

    // Whether the entry may be shown (or counts as present) under these modes. One page alone
    // looks the same whatever the page shift and the reading direction.
    bool fits(bool spread, bool shift, bool rtl) const
    {
        if (!spread)
            return !spread_mode;
        return spread_mode && page_shift == shift && right_to_left == rtl;
    }
};

// The spread cache: display key -> entry, in insertion order, bounded. Insertion order is the
// eviction order; storing under a key already present keeps its place. Main thread only.
class SpreadCache {
public:
    // Bounded insertion: first removes the oldest entries while the cache holds `limit` or more
    // (also when the key is already present), then stores the entry.
    void push(int key, const SpreadEntry &entry);
    const SpreadEntry *find(int key) const;
    // The entry under `key` when it fits the modes, else null.
    const SpreadEntry *usable(int key, bool spread, bool shift, bool rtl) const;
    bool contains(int key) const { return find(key) != nullptr; }
    // Drops every entry holding a page at `index` or above: those pages moved when the page
    // list changed in place there.
    void drop_from_index(int index);
    // Drops every entry that shows one of these pages.
    void drop_holding(const QList<int> &indexes);
    void clear() { entries_.clear(); }
    int size() const { return int(entries_.size()); }
    bool isEmpty() const { return entries_.isEmpty(); }
    QList<int> keys() const;

    int limit() const { return limit_; }
    void set_limit(int limit) { limit_ = limit; }

private:
    struct Slot {
        int key;
        SpreadEntry entry;
    };
    QList<Slot> entries_;
    int limit_ = 5;
};
