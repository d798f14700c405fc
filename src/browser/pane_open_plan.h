#pragma once

#include <QString>

// The three browser panes that open what is clicked in them.
enum class BrowserPane { middle_list, folder_tree, quick_access };

// What a click on a path in one of the panes does, in this order: reveal the path in the folder
// tree, list it in the middle pane, open it as the book (as one file in its folder when
// `is_direct_image` is set). Every test follows links.
struct PaneOpenPlan {
    bool reveal = false;
    bool list = false;
    bool load = false;
    bool is_direct_image = false;

    // Nothing happens for an empty path, a path where nothing exists any more, a tree row that
    // is no folder, and a middle-list file of a kind the reader does not open.
    static PaneOpenPlan for_click(BrowserPane pane, const QString &path);
};
