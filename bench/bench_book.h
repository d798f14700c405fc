#pragma once

#include "containers/book.h"
#include "containers/page_node.h"

#include <QString>
#include <QStringList>
#include <QTimer>

// The page list of BOOK made as the window's load_target makes it (decided by the same checks:
// a folder or a page file with its folder on the spot, any other file through the Book's scan,
// run here on the calling thread), read through the Book as the window reads it.
class BenchBook {
public:
    // Lists or scans `path`; false with `error` set when nothing could be listed at all.
    bool load(const QString &path, QString *error);
    const PageList &pages() const { return book_.pages(); }
    QByteArray read(const PageNode &node) const { return book_.read_node(node); }

private:
    Book book_;
};

// A warning box (a RAR book without `unrar` beside the bench, a damaged file) would wait for a
// click that never comes: `closer` closes any that opens, while it runs. The text of each
// message box closed is added to `texts` when given.
void close_warning_boxes(QTimer &closer, QStringList *texts = nullptr);

// For a line of output: tabs and line breaks in a name shown as spaces.
QString bench_field(const QString &text);
