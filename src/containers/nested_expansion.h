#pragma once

#include "containers/page_node.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

// Expansion of a nested-archive placeholder into the pages of its inner archive (plain logic;
// MangaViewer splices the result into the page list on the main thread).

enum class ExpansionKind {
    general,  // every inner kind, image members only (opening a book; drawing non-7z ones)
    seven_zip,  // inner archives named 7z only, image and video members (drawing and reading)
};

struct ExpansionResult {
    PageList pages;  // in natural order of their display names; empty: nothing to splice
    QString error;  // not empty when reading or listing the inner archive failed
};

// The transient node that reads the inner archive as a member of its outer archive. Its type
// follows the outer file's detected format; the name decides only when the content says nothing.
PageNode outer_member_node(const PageNode &placeholder, ExpansionKind kind);

// Keeps the bytes of expanded inner archives within one memory budget. An inner archive that
// fits beside those already held stays in memory; past the budget it is written to a file in
// the private temporary folder and read from there through a mapping, so its pages cost file
// cache the system can reclaim instead of memory the program holds. The file is unlinked at once
// and the mapping goes with the last page (or open handle) that shares the buffer.
//
// Threads: keep() runs on the main thread (the expansions); a buffer may be dropped on any
// thread, so the count of bytes held is atomic and outlives the store.
class InnerArchiveStore {
public:
    explicit InnerArchiveStore(qint64 budget_bytes);
    void set_budget(qint64 budget_bytes) { budget_->store(budget_bytes > 0 ? budget_bytes : 0); }
    qint64 budget() const { return budget_->load(); }
    // Bytes of inner archives held in memory now.
    qint64 held_bytes() const { return held_->load(); }
    // The shared buffer for an inner archive; in memory or mapped from its spill file. A failed
    // spill (no temporary folder, a full disk) gives null: the placeholder stays.
    std::shared_ptr<const QByteArray> keep(const QByteArray &bytes);
    // Whether a buffer made by keep() was spilled to disk.
    static bool is_spilled(const std::shared_ptr<const QByteArray> &buffer);

private:
    std::shared_ptr<std::atomic<qint64>> budget_;
    std::shared_ptr<std::atomic<qint64>> held_;
};

using NodeBytesReader = std::function<QByteArray(const PageNode &)>;

// Reads the inner archive whole through `read_bytes` (once: its pages share the buffer), lists it
// and makes one page per image member (and video member for ExpansionKind::seven_zip, which
// takes only inner archives named ".7z" or ".cb7"). The inner archive is listed and its pages
// typed by the format its bytes show, whichever variant asks; its name decides only when the
// bytes name no archive. Directories and names beginning with "._" are skipped; so are names
// under ".__MACOSX" in ZIP and 7z, and under "__MACOSX" in RAR, whose names may separate folders
// with "\" (the page's name and extension then read it as "/"). `seven_zip_available` false lists
// no inner 7z. With `store`, the inner archive is kept within its budget; without, it stays in
// memory.
ExpansionResult expand_placeholder(const PageNode &placeholder, ExpansionKind kind, const NodeBytesReader &read_bytes,
                                   bool seven_zip_available, InnerArchiveStore *store = nullptr);
