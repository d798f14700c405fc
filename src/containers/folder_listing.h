#pragma once

#include "containers/page_node.h"

#include <QString>

#include <optional>

// Folder and single-file books, listed on the main thread.

// True when `folder` directly holds a regular file with a viewable extension whose name does not
// begin with "._". Sub-folders are not searched; a folder that cannot be listed holds none.
bool folder_has_viewable_file(const QString &folder);

// The `local_file` pages of `folder`: every entry (files and sub-folders alike) with a viewable
// extension whose name does not begin with "._", in natural order of the names (stable).
// nullopt when the folder cannot be listed.
std::optional<PageList> list_folder_pages(const QString &folder);
