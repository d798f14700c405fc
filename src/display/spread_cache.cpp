#include "display/spread_cache.h"

#include <algorithm>

void SpreadCache::push(int key, const SpreadEntry &entry)
{
    // Makes room for one more: at a limit of 5 with 5 entries held, one goes. A limit below 1
    // counts as 1.
    while (!entries_.isEmpty() && entries_.size() >= std::max(limit_, 1))
        entries_.removeFirst();
    for (Slot &slot : entries_) {
        if (slot.key == key) {
            slot.entry = entry;
            return;
        }
    }
    entries_.append({key, entry});
}

const SpreadEntry *SpreadCache::find(int key) const
{
    for (const Slot &slot : entries_) {
        if (slot.key == key)
            return &slot.entry;
    }
    return nullptr;
}

const SpreadEntry *SpreadCache::usable(int key, bool spread, bool shift, bool rtl) const
{
    const SpreadEntry *entry = find(key);
    return entry && entry->fits(spread, shift, rtl) ? entry : nullptr;
}

void SpreadCache::drop_from_index(int index)
{
    entries_.removeIf([index](const Slot &slot) {
        return slot.entry.left_index >= index || slot.entry.right_index >= index || slot.key >= index;
    });
}

void SpreadCache::drop_holding(const QList<int> &indexes)
{
    entries_.removeIf([&indexes](const Slot &slot) {
        return indexes.contains(slot.entry.left_index) || indexes.contains(slot.entry.right_index);
    });
}

QList<int> SpreadCache::keys() const
{
    QList<int> out;
    for (const Slot &slot : entries_)
        out.append(slot.key);
    return out;
}
