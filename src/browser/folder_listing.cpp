/*
 * Takes a snapshot of one folder and orders it in memory. `read` settles which folder is meant,
 * walks its direct children once, drops names by their text before any status call, and keeps an
 * entry only when `entry_for` yields one. `sort` then works on the stored entries alone and never
 * goes back to the disk, so a later change there shows only after another `read`. The remaining
 * functions are stateless and translate combo box positions, filters and row texts.
 */
#include "browser/folder_listing.h"

#include "core/natural_sort.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <numeric>

namespace {

// Relative paths are taken from the working folder, and ".", ".." and doubled or trailing
// separators are removed as text: "/a/b/../c/" becomes "/a/c". Links stay unresolved. `parent_of`
// depends on this form, as a trailing "/" would make it return the same folder again.
QString clean_absolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder above a clean absolute path; the root is its own parent.
QString parent_of(const QString &folder)
{
    // "/books/a" has its last slash at 6 and gives "/books"; "/books" has it at 0 and gives "/",
    // as does the root itself.
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return QStringLiteral("/");
    return folder.left(slash);
}

QString joined(const QString &folder, const QString &name)
{
    // A clean path ends in "/" only when it is the root, so the root yields "/tmp" rather than
    // "//tmp".
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool is_left_out(const QString &name)
{
    // The comparison ignores case because the file is also written as "Thumbs.db".
    return name.startsWith(QLatin1Char('.')) || name.compare(QLatin1String("thumbs.db"), Qt::CaseInsensitive) == 0;
}

// Builds one entry, or nothing when it is not to be listed. Every refusal concerns this entry
// alone; `read` carries on with the next name.
std::optional<ListingEntry> entry_for(const QString &folder, const QString &name)
{
    ListingEntry entry;
    entry.name = name;
    entry.path = joined(folder, name);
    entry.ext = entry_extension(name);
    const QFileInfo info(entry.path);
    // QFileInfo follows links here, so a link to a folder is listed as a folder under the link's
    // own path.
    entry.is_dir = info.isDir();
    if (entry.is_dir) {
        entry.kind = EntryKind::folder;
    } else {
        const std::optional<EntryKind> kind = listed_file_kind(entry.ext);
        // The extension decides for files, so a file of an unlisted kind is dropped whatever its
        // content.
        if (!kind)
            return std::nullopt;
        entry.kind = *kind;
    }
    // Status through the link: a dangling link has none and is not listed.
    if (!info.exists())
        return std::nullopt;
    // Without a valid time the entry would have no meaningful place in the order by modification,
    // so it is left out.
    const QDateTime modified = info.lastModified();
    if (!modified.isValid())
        return std::nullopt;
    // The fraction is kept: 1500 ms becomes 1.5, so two files changed within the same second still
    // sort apart.
    entry.mtime = modified.toMSecsSinceEpoch() / 1000.0;
    // All folders get size 0, so they tie when sorting by size and keep their order among
    // themselves.
    entry.size = entry.is_dir ? 0 : info.size();
    return entry;
}

}  // namespace

QDir::Filters tree_folder_filter(bool show_hidden)
{
    QDir::Filters filter = QDir::Dirs | QDir::NoDotAndDotDot;
    if (show_hidden)
        filter |= QDir::System | QDir::Hidden;
    return filter;
}

SortAxis sort_axis_from_index(int index)
{
    switch (index) {
    case 1:
        return SortAxis::modified;
    case 2:
        return SortAxis::size;
    case 3:
        return SortAxis::kind;
    default:
        return SortAxis::name;
    }
}

std::optional<FolderListing> FolderListing::read(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo target(path);
    if (!target.exists())
        return std::nullopt;
    FolderListing listing;
    listing.folder_ = clean_absolute(path);
    // For a file the last part is cut off: "/books/a/x.jpg" lists "/books/a".
    if (!target.isDir())
        listing.folder_ = parent_of(listing.folder_);
    // The root comes back as its own parent; the comparison then leaves `parent_` empty, which
    // callers read as "no parent row".
    const QString parent = parent_of(listing.folder_);
    if (parent != listing.folder_)
        listing.parent_ = parent;

    // The filter lets hidden and system entries through, so the choice of what to leave out rests
    // with `is_left_out` and `entry_for`. No subdirectory flag is given, so the walk does not
    // descend.
    QDirIterator it(listing.folder_, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (is_left_out(name))
            continue;
        if (std::optional<ListingEntry> entry = entry_for(listing.folder_, name))
            listing.entries_.append(std::move(*entry));
    }
    return listing;
}

void FolderListing::sort(SortAxis axis, bool descending)
{
    // Keys are made once per entry, then positions are sorted stably by them.
    std::vector<NaturalSortKey> names;
    // `names` runs parallel to `entries_`: position i in one belongs to position i in the other.
    // Neither may be reordered before the sort over positions is done.
    names.reserve(entries_.size());
    for (const ListingEntry &entry : std::as_const(entries_))
        names.push_back(natural_sort_key(entry.name));

    // Compares two positions, not two entries. Time and size have no second key, so ties there
    // fall back on the order the entries had before this call; equal kinds are ordered by name.
    auto less = [&](qsizetype a, qsizetype b) {
        const ListingEntry &x = entries_[a];
        const ListingEntry &y = entries_[b];
        switch (axis) {
        case SortAxis::modified:
            return x.mtime < y.mtime;
        case SortAxis::size:
            return x.size < y.size;
        case SortAxis::kind:
            if (x.kind != y.kind)
                return x.kind < y.kind;
            return names[a] < names[b];
        case SortAxis::name:
            break;
        }
        return names[a] < names[b];
    };
    std::vector<qsizetype> order(entries_.size());
    std::iota(order.begin(), order.end(), 0);
    // Descending swaps the arguments instead of reversing the result. With sizes A=5, B=9, C=5 it
    // gives B, A, C, while reversing the ascending A, C, B would give B, C, A and break the
    // promised stability.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return descending ? less(b, a) : less(a, b); });
    // The result goes into a second list because `order` still refers to positions in the old one.
    QList<ListingEntry> sorted;
    sorted.reserve(entries_.size());
    for (qsizetype i : order)
        sorted.append(entries_[i]);
    entries_ = std::move(sorted);
}

QString FolderListing::parent_row_text()
{
    return QStringLiteral("📁 .. (親フォルダへ)");
}

bool FolderListing::is_parent_row_text(const QString &text)
{
    // Only the symbol and the two dots are looked for, so this text must stay in step with the
    // beginning of `parent_row_text`; the label in brackets plays no part.
    return text.contains(QStringLiteral("📁 .."));
}

QString FolderListing::row_text(const ListingEntry &entry)
{
    return kind_row_prefix(entry.kind) + entry.name;
}
