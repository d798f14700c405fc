#include "browser/pane_open_plan.h"

#include "browser/entry_kinds.h"

#include <QFileInfo>

namespace {

PaneOpenPlan open_file(const QString &path)
{
    PaneOpenPlan plan;
    const std::optional<EntryKind> kind = listed_file_kind(entry_extension(path));
    if (!kind)
        return plan;
    plan.load = true;
    plan.is_direct_image = opens_as_single_file(*kind);
    return plan;
}

}  // namespace

PaneOpenPlan PaneOpenPlan::for_click(BrowserPane pane, const QString &path)
{
    PaneOpenPlan plan;
    if (path.isEmpty())
        return plan;
    const QFileInfo info(path);
    if (!info.exists())
        return plan;
    switch (pane) {
    case BrowserPane::middle_list:
        if (info.isDir())
            return {true, true, true, false};
        return open_file(path);
    case BrowserPane::folder_tree:
        // The clicked row is already in view: no reveal.
        if (info.isDir())
            return {false, true, true, false};
        return plan;
    case BrowserPane::quick_access:
        if (info.isDir())
            return {true, true, true, false};
        // A stored file opens as the middle list would open it, in the folder that holds it.
        plan = open_file(path);
        plan.reveal = plan.list = true;
        if (!plan.load) {
            // Any other file stays a container, as it was stored.
            plan.load = true;
        }
        return plan;
    }
    return plan;
}
