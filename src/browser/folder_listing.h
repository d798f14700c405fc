#pragma once

#include "browser/entry_kinds.h"

#include <QDir>
#include <QList>
#include <QString>

#include <optional>

// One listed entry of a folder.
struct ListingEntry {
    QString path;  // folder and name joined by one "/"
    QString name;  // as the file system gives it
    double mtime = 0;  // seconds since the epoch, links followed
    qint64 size = 0;  // bytes, links followed; 0 for a folder
    EntryKind kind = EntryKind::folder;
    bool is_dir = false;
    QString ext;  // lower-cased, computed for folders too
};

// The orders of the middle list, by the position of the sort combo box.
enum class SortAxis { name = 0, modified = 1, size = 2, kind = 3 };

// Position 1, 2 or 3 of the combo box; every other one (-1 when it is empty) sorts by name.
SortAxis sort_axis_from_index(int index);

// What the folder tree lists: folders only, and the system and hidden ones when the user asked
// to see them.
QDir::Filters tree_folder_filter(bool show_hidden);

// A snapshot of one folder as the middle list shows it: the parent-folder row, then the folder's
// subfolders and the files the reader opens, leaving out hidden names and "thumbs.db".
class FolderListing {
public:
    // Reads the folder at `path`, or the folder that holds `path` when it names a file. Nothing
    // when nothing exists there (links followed). A folder that cannot be read lists no entries;
    // an entry whose status cannot be read (a dangling link named cover.jpg) is left out alone.
    static std::optional<FolderListing> read(const QString &path);

    // The folder listed, absolute and without a trailing "/".
    const QString &folder() const { return folder_; }
    // The folder above it; empty for the root, which has no parent row.
    const QString &parent() const { return parent_; }
    // Entries in the order the file system listed them until sort() is called.
    const QList<ListingEntry> &entries() const { return entries_; }

    // Stable in both directions: entries with equal keys keep the listing's order, also when
    // descending. Names compare in natural order.
    void sort(SortAxis axis, bool descending);

    // The text of the row that leads to the parent folder.
    static QString parent_row_text();
    // Whether a row's text is that of the parent-folder row.
    static bool is_parent_row_text(const QString &text);
    // The text of an entry's row: its kind symbol, a space and its name.
    static QString row_text(const ListingEntry &entry);

private:
    QString folder_;
    QString parent_;
    QList<ListingEntry> entries_;
};
