#pragma once

#include <QString>

#include <optional>

// What kind of entry a browser row is. The numbers are the kind codes that order the middle list
// by kind: folders first, then containers, videos, texts and images.
enum class EntryKind { folder = 0, container = 1, video = 2, text = 3, image = 4 };

// The lower-cased extension of a file name, with its dot: the part from the last "." on. A name
// with no "." after its first character, or one that ends in ".", has none (the empty text), so
// ".txt" and "notes." have no extension. A path is cut to its last component first.
QString entry_extension(const QString &name);

// The kind of a file with this extension when the browser lists it (container, video, text or
// image); nothing for any other extension.
std::optional<EntryKind> listed_file_kind(const QString &extension);

// Images, videos and text files open as one file in their folder; containers open on their own.
bool opens_as_single_file(EntryKind kind);

// The symbol and space that begin a middle-list row of this kind.
QString kind_row_prefix(EntryKind kind);
