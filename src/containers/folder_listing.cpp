#include "containers/folder_listing.h"

#include "app/file_kinds.h"
#include "app/natural_sort.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool is_page_name(const QString &name)
{
    return !is_mac_resource_name(name) && viewable_extensions().contains(member_extension(name));
}

// Entries of `folder` in the listing's own order; nullopt when it cannot be listed.
std::optional<QFileInfoList> list_entries(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    return dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                 QDir::System,
                             QDir::NoSort);
}

}  // namespace

bool folder_has_viewable_file(const QString &folder)
{
    const auto entries = list_entries(folder);
    if (!entries)
        return false;
    for (const QFileInfo &info : *entries) {
        if (info.isFile() && is_page_name(info.fileName()))
            return true;
    }
    return false;
}

std::optional<PageList> list_folder_pages(const QString &folder)
{
    const auto entries = list_entries(folder);
    if (!entries)
        return std::nullopt;
    const QDir dir(folder);
    PageList pages;
    for (const QFileInfo &info : *entries) {
        const QString name = info.fileName();
        if (!is_page_name(name))
            continue;
        PageNode node;
        node.type = page_kind::local_file;
        node.display_name = name;
        node.file_path = dir.filePath(name);
        pages.append(node);
    }
    natural_stable_sort(pages, [](const PageNode &n) -> const QString & { return n.display_name; });
    return pages;
}
