#pragma once

#include "containers/archive_handle_pool.h"
#include "containers/page_bytes_reader.h"
#include "containers/page_node.h"
#include "containers/pdf_page_renderer.h"
#include "containers/rar_member_cache.h"

#include <QString>

// The page list of BOOK made as the window's load_target makes it (decided by the same checks:
// a folder or a page file with its folder on the spot, a regular file through the scan worker,
// run here on the calling thread, anything else an empty book), and the page bytes reader wired
// as the window wires it.
class BenchBook {
public:
    BenchBook();

    // Lists or scans `path`; false with `error` set when nothing could be listed at all.
    bool load(const QString &path, QString *error);
    const PageList &pages() const { return pages_; }
    QByteArray read(const PageNode &node) const { return reader_.read(node); }

private:
    PdfPageRenderer pdf_;
    RarMemberCache rar_;
    ArchivePoolRegistry pools_;
    PageBytesReader reader_;
    PageList pages_;
};

// For a line of output: tabs and line breaks in a name shown as spaces.
QString bench_field(const QString &text);
