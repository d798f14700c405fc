#pragma once

#include "containers/page_node.h"

#include <QString>

#include <optional>

// Folder and single-file books, listed on the main thread.

// True when `folder` directly holds a regular file with a viewable extension whose name does not
// begin with "._". Sub-folders are not searched; a folder that cannot be listed holds none.
bool folder_has_viewable_file(const QString &folder);

// The `local_file` pages of `folder`: every regular file (links followed) with a viewable
// extension whose name does not begin with "._", in natural order of the names (stable).
// Sub-folders (also one named "page.jpg"), FIFOs, sockets, devices and dangling links are never
// pages. nullopt when the folder
// cannot be listed.
std::optional<PageList> list_folder_pages(const QString &folder);

// What opening `path` as a book does; the window and the bench tool both decide by it.
enum class BookRoute {
    ignored,  // nothing happens, the open book stays: a missing path, a folder without a
    // viewable regular file (unless opened as a page), a "._" file
    single_file,  // `path` is one page shown among the pages of its folder
    folder,  // the folder's pages
    container,  // any other file, catalogued by the scan, which answers a file it cannot open
    // (no permission, a FIFO or a device in a book's place) with the reason
};

// The route for `path`; `is_direct_image` as load_target takes it. The check for the unrar tool
// is the window's own and comes before this.
BookRoute book_route(const QString &path, bool is_direct_image);
