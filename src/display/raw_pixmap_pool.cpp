/*
 * Filters a hash of page pixmaps by index: null pixmaps are refused on entry, and a range of pages
 * is erased in one pass.
 */
#include "display/raw_pixmap_pool.h"

void RawPixmapPool::insert(int index, const QPixmap &pixmap)
{
    if (!pixmap.isNull())
        pages_.insert(index, pixmap);
}

void RawPixmapPool::trim(int low, int high)
{
    pages_.removeIf([low, high](const auto &it) { return it.key() < low || it.key() > high; });
}

void RawPixmapPool::drop_from_index(int index)
{
    pages_.removeIf([index](const auto &it) { return it.key() >= index; });
}
