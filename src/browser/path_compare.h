#pragma once

#include <QString>

#include <optional>

// Path comparison for file operations. Linux file systems tell upper from lower case, so paths
// compare exactly; containment is judged by whole path components, never by a text prefix
// ("/books/a" does not lie inside "/books/ab").

// The path made absolute and clean, with every link followed as far as the path exists; a part
// that does not exist (or a dangling link) is appended to the resolved folder that would hold it.
// Empty for an empty path.
QString resolved_path(const QString &path);

// The form used to compare two paths: the text itself, since comparison is case-sensitive here.
QString normcase_path_for_compare(const QString &path);

// True when `path` is `ancestor` or lies below it, comparing whole components of two resolved
// paths. Every path lies inside "/".
bool path_is_within(const QString &path, const QString &ancestor);

// Where `resolved` is after the item at `src_real` moved to `dest`: `dest` itself when they are
// the same, `dest` plus the part below the moved item when `resolved` lies inside it, otherwise
// nothing.
std::optional<QString> rebase_path_after_move(const QString &resolved, const QString &src_real, const QString &dest);
