#pragma once

#include "containers/page_node.h"

#include <QSet>
#include <QString>

#include <optional>

// The page a ZIP book opens at, read while its scan still reads the first members ahead, so that
// the book's first picture is decoded meanwhile instead of after the scan.
struct OpeningPage {
    PageNode node;     // the node the scan will put at that position
    QByteArray bytes;  // the member's bytes
};

// The page at `position` of the book at `path`, in the order and with the nodes its scan makes;
// nothing when the file is no ZIP archive, when an inner archive lies at or before that
// position (opening expands it, which moves the pages), when the page there is no picture, or
// when its member cannot be read within `size_cap` bytes.
std::optional<OpeningPage> read_opening_zip_page(const QString &path, const QSet<QString> &valid_extensions,
                                                 int position, qint64 size_cap);

// Whether two nodes name the same page of the same file (a node read early and the one the
// installed list now holds at that position).
bool is_same_page(const PageNode &a, const PageNode &b);
