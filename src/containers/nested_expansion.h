#pragma once

#include "containers/page_node.h"

#include <QByteArray>
#include <QString>

#include <functional>

// Expansion of a nested-archive placeholder into the pages of its inner archive (plain logic;
// MangaViewer splices the result into the page list on the main thread).

enum class ExpansionKind {
    general,    // every inner kind, image members only (opening a book; drawing non-7z ones)
    seven_zip,  // inner 7z only, image and video members (drawing and reading while reading on)
};

struct ExpansionResult {
    PageList pages;  // in natural order of their display names; empty: nothing to splice
    QString error;   // not empty when reading or listing the inner archive failed
};

// The transient node that reads the inner archive as a member of its outer archive. Its type
// follows the outer file's detected format; the name decides only when the content says nothing.
PageNode outer_member_node(const PageNode &placeholder, ExpansionKind kind);

using NodeBytesReader = std::function<QByteArray(const PageNode &)>;

// Reads the inner archive whole through `read_bytes` (once: its pages share the buffer), lists it
// and makes one page per image member (and video member for ExpansionKind::seven_zip). Names
// under "__MACOSX", names beginning with "._" and directories are skipped. The inner archive is
// listed by its detected format; `seven_zip_available` false lists no inner 7z.
ExpansionResult expand_placeholder(const PageNode &placeholder, ExpansionKind kind,
                                   const NodeBytesReader &read_bytes, bool seven_zip_available);
