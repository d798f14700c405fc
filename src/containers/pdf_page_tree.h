#pragma once

#include <QByteArrayView>
#include <QString>

// Whether the page tree written in a PDF runs in a circle: a /Kids array that reaches, through
// other /Kids arrays, the object that holds it. The PDF library walks such a tree for ever while
// it opens the document, so these files are refused before it sees them. Only objects written
// in plain text are seen (not those inside compressed object streams). The data of streams (the
// images of a book, nearly all of a large file) is passed over where the file's own lengths and
// cross-reference table make that safe; otherwise every byte is read.
bool pdf_page_tree_has_cycle(QByteArrayView bytes);
// The same for a file, read through a mapping; a file that cannot be read has no cycle (the
// PDF library then refuses it on its own). The answer for a file is remembered (by device,
// inode, size and times) so that opening one book twice, for its page count and for drawing,
// reads it once; safe to call from several threads.
bool pdf_file_page_tree_has_cycle(const QString &path);
// How many files pdf_file_page_tree_has_cycle has read rather than answered from memory.
qint64 pdf_page_tree_files_scanned();
