#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// The reading position of every book: one settings value, a JSON object from book path to the
// 0-based page last shown. These functions work on the stored value only; the window reads and
// writes the settings store.
namespace page_history {

// The remembered page of `book_path` in the stored value; 0 when there is none or it cannot be
// read. A negative entry is answered as it is.
int read(const QVariant &stored, const QString &book_path);

// The stored value with `book_path` set to `index` (in place when present, else appended), as
// text to write back; nothing when the path is empty, the index negative or the stored value
// not a readable object (which is then left as it is).
std::optional<QString> record(const QVariant &stored, const QString &book_path, int index);

}  // namespace page_history
