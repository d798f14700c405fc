#pragma once

#include <QString>
#include <QStringList>

// Splits a text into pages of whole paragraphs. A paragraph is a line (split at LF only)
// trimmed of white space at both ends and not empty; paragraphs are packed in order while
// their summed lengths (in code points, separators not counted) stay within `max_chars`; a
// longer paragraph gets a page of its own, unsplit. A page's paragraphs are joined by "\n\n".
// Pure: any thread.
QStringList paginate_text(const QString &text, int max_chars = 800);
