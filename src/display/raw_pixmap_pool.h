#pragma once

#include <QHash>
#include <QPixmap>

// Single decoded pages by page index; never holds a null pixmap. Main thread only.
class RawPixmapPool {
public:
    // A null pixmap is not pooled.
    void insert(int index, const QPixmap &pixmap);
    bool contains(int index) const { return pages_.contains(index); }
    QPixmap value(int index) const { return pages_.value(index); }
    // Keeps only the pages whose index lies within low ... high (both included).
    void trim(int low, int high);
    // Drops the pages at `index` and above (they moved when the page list changed there).
    void drop_from_index(int index);
    void remove(int index) { pages_.remove(index); }
    void clear() { pages_.clear(); }
    int size() const { return int(pages_.size()); }
    bool isEmpty() const { return pages_.isEmpty(); }
    QList<int> indexes() const { return pages_.keys(); }

private:
    QHash<int, QPixmap> pages_;
};
