/*
 * Sorts file names into kinds of browser row by extension alone, without looking at the file
 * itself. entry_extension() yields the lower-cased form with its dot that listed_file_kind()
 * compares against, so a raw suffix such as "JPG" would not match there. The resulting kind then
 * decides how a row opens and which symbol it carries.
 */
#include "browser/entry_kinds.h"

#include "core/file_kinds.h"

QString entry_extension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    // Leading dots of a name do not start an extension (".hidden" has none).
    if (last.left(dot).count(QLatin1Char('.')) == dot)
        return {};
    // "a/Page.JPG" gives ".jpg" and "x.tar.gz" gives ".gz".
    return last.mid(dot).toLower();
}

std::optional<EntryKind> listed_file_kind(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    // The first match wins. The viewable list must come last, since it also holds pages that are
    // not images.
    if (container_extensions().contains(extension))
        return EntryKind::container;
    if (video_extensions().contains(extension))
        return EntryKind::video;
    if (extension == QLatin1String(".txt") || extension == QLatin1String(".md"))
        return EntryKind::text;
    // The other pages are images.
    if (viewable_extensions().contains(extension))
        return EntryKind::image;
    return std::nullopt;
}

bool opens_as_single_file(EntryKind kind)
{
    return kind == EntryKind::image || kind == EntryKind::video || kind == EntryKind::text;
}

QString kind_row_prefix(EntryKind kind)
{
    switch (kind) {
    case EntryKind::folder:
        return QStringLiteral("📁 ");
    case EntryKind::container:
        return QStringLiteral("📦 ");
    case EntryKind::video:
        return QStringLiteral("🎬 ");
    case EntryKind::text:
        return QStringLiteral("📄 ");
    case EntryKind::image:
        return QStringLiteral("🖼️ ");
    }
    // Reached only by a value outside the enum. Without a default case, compilers can warn when a
    // new kind is not handled.
    return {};
}
