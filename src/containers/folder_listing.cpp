#include "containers/folder_listing.h"

#include "containers/loose_file.h"
#include "core/file_kinds.h"
#include "core/natural_sort.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool is_page_name(const QString &name)
{
    return !is_mac_resource_name(name) && viewable_extensions().contains(member_extension(name));
}

// Entries of `folder` in the listing's own order; nullopt when it cannot be listed. Special
// files are listed too (QDir::System) so that the callers decide on the type once links are
// followed.
std::optional<QFileInfoList> list_entries(const QString &folder)
{
    const QDir dir(folder);
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    return dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                             QDir::NoSort);
}

}  // namespace

bool folder_has_viewable_file(const QString &folder)
{
    const auto entries = list_entries(folder);
    if (!entries)
        return false;
    for (const QFileInfo &info : *entries) {
        if (is_page_name(info.fileName()) && is_regular_file(info.filePath()))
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
        const QString path = dir.filePath(name);
        // A folder named like a page ("page.jpg/") is no page.
        if (!is_regular_file(path))
            continue;
        PageNode node;
        node.type = page_kind::local_file;
        node.display_name = name;
        node.file_path = path;
        pages.append(node);
    }
    natural_stable_sort(pages, [](const PageNode &n) -> const QString & { return n.display_name; });
    return pages;
}

BookRoute book_route(const QString &path, bool is_direct_image)
{
    // exists() follows links: a dangling one counts as missing.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return BookRoute::ignored;
    if (is_direct_image)
        return BookRoute::single_file;
    if (info.isDir())
        return folder_has_viewable_file(path) ? BookRoute::folder : BookRoute::ignored;
    // The "._" files macOS leaves beside real ones are refused before the open book closes.
    if (is_mac_resource_name(info.fileName()))
        return BookRoute::ignored;
    return BookRoute::container;
}
