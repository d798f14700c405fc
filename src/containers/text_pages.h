#pragma once

#include "containers/archive_reader.h"
#include "containers/page_node.h"
#include "containers/text_pagination.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Text files shown as pages: the split of one text page node into text pages, and the drawing
// of one text page. Plain: no widget, no settings (the caller passes theme and font size).

// Page size, in pixels, of a drawn text page.
inline constexpr int kTextPageWidth = 800;
inline constexpr int kTextPageHeight = 1100;
inline constexpr int kTextPageMargin = 40;
inline constexpr int kTextPageChars = kDefaultTextPageChars;
// Largest text file or member made into pages; far beyond any book, small enough that its text
// and pages stay well inside memory.
inline constexpr qint64 kTextSizeCap = 64LL * 1024 * 1024;

// The largest member of this name that can become a page: a text member is refused past the
// text cap, any other member past the general cap. Readers that know a member's recorded size
// leave a larger one unread instead of reading it only to throw it away.
qint64 member_page_size_cap(const QString &member_name);
// The same for a page of the book: the text cap for a text file or member still to be made
// into pages, the general cap otherwise.
qint64 page_size_cap(const PageNode &node);

// Decodes a text file's bytes as UTF-8, dropping invalid sequences. No copy of the text beyond
// the decoded one is made.
QString decode_text_lossy(const QByteArray &bytes);

// The text pages that replace `source` (a ".txt" or ".md" page: a file on disk or an archive
// member), one per page of `text`; empty when the text has no non-blank line. The pages are
// named after the source's own name: the file name of a file on disk, the member's base name
// of an archive member.
PageList make_text_pages(const PageNode &source, const QString &text);
// The positions of the text pages in `pages`: the pages drawn by the program.
QList<int> text_page_indexes(const PageList &pages);

// Draws one text page: 800 x 1100, ARGB32, in the colours of `theme_index` (0 dark, 1 white,
// 2 sepia; anything else dark) at `font_points`. Markdown is laid out as Markdown; plain text
// is escaped and its line breaks kept. Both take the same style sheet: text colour, line height,
// heading sizes and spacing, the rule under a first-level title, justified paragraphs, lists.
QImage render_text_page(const QString &text, bool is_markdown, int theme_index, int font_points);
