#pragma once

#include <QString>
#include <QStringList>

inline constexpr int kDefaultTextPageChars = 800;
// A paragraph up to this many times the page size is kept whole, however long.
inline constexpr int kWholeParagraphPages = 4;

// Splits a text into pages of whole paragraphs. A paragraph is a line (split at LF only)
// trimmed of white space at both ends and not empty; paragraphs are packed in order while
// their summed lengths (in code points, separators not counted) stay within `max_chars`; a
// longer paragraph gets a page of its own, unsplit, unless it is longer than
// kWholeParagraphPages pages: such a paragraph is cut into pieces of at most `max_chars` (800
// when `max_chars` is 0 or less), at white space where it can, and the pieces are packed like
// paragraphs. A page's paragraphs are joined by "\n\n". Time and memory are linear in the
// text: no copy of a line is made, only the page texts.
// Pure: any thread.
QStringList paginate_text(const QString &text, int max_chars = kDefaultTextPageChars);
