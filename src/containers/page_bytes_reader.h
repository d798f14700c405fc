#pragma once

#include "containers/archive_handle_pool.h"
#include "containers/page_node.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Reads the stored bytes of one page, whatever holds it: a file on disk, the bytes read ahead by
// the scan, a member of an archive on disk or in memory, or a rendered PDF page. Every failure
// gives empty bytes; the node is only read.
//
// Threads: the main thread and the preload thread call read() at once. Archives are read through
// the calling thread's own pool in `pools` (never a handle of another thread); the hooks must be
// safe to call from both threads (the RAR layer and the PDF renderer take their own locks).
class PageBytesReader {
public:
    explicit PageBytesReader(ArchivePoolRegistry &pools);

    // A member larger than `size_cap` gives empty bytes; archives in and out of memory refuse it
    // by its recorded size before decoding it. Read-ahead bytes are returned whatever their size.
    // `draw_box`: the box a drawn page (PDF) may be reduced to fit (PdfPageRenderer::render_page);
    // stored pages come as they are stored.
    // `too_large`, when given, tells whether the member was refused for its size.
    QByteArray read(const PageNode &node, qint64 size_cap = kDefaultMemberSizeCap, QSize draw_box = {},
                    bool *too_large = nullptr) const;

    // RAR members through the built-in RAR layer first; empty bytes send the read on to the
    // pooled RAR reader. `member_index` is the node's (-1 when unknown). The hooks are handed the
    // read's size cap and leave a member recorded larger unread.
    std::function<QByteArray(const QString &rar_path, const QString &member, int member_index, qint64 size_cap)>
        rar_layer;
    std::function<QByteArray(const std::shared_ptr<const QByteArray> &buffer, const QString &member, int member_index,
                             qint64 size_cap)>
        nested_rar_layer;
    // A PDF page rendered as image bytes, reduced to fit the box when it is larger.
    std::function<QByteArray(const QString &pdf_path, int page, QSize draw_box)> pdf_page;
    // The external 7z tool, for members no in-process reader delivers.
    std::function<QByteArray(const QString &archive_path, const QString &member, qint64 size_cap)> tool_extract;
    // Whether the in-process 7z reader may be used (true when unset).
    std::function<bool()> seven_zip_available;
    // A member of a 7z archive on disk read through a reader every thread shares (the one pass
    // over a solid archive); nullopt sends the read to this thread's own reader. Arguments: the
    // archive's path, the member's index (-1 when unknown) and name, the size cap.
    std::function<std::optional<Result<QByteArray>>(const QString &, int, const QString &, qint64)> shared_7z_member;

    // Key of an in-memory archive's handle: `prefix` and the buffer's identity in decimal.
    static QString memory_key(const char *prefix, const std::shared_ptr<const QByteArray> &buffer);

private:
    Result<QByteArray> read_result(const PageNode &node, qint64 size_cap, QSize draw_box) const;
    Result<QByteArray> read_memory_member(const PageNode &node, const QString &member, qint64 size_cap) const;
    Result<QByteArray> read_disk_member(const PageNode &node, const QString &path, const QString &member,
                                        qint64 size_cap, QSize draw_box) const;
    Result<QByteArray> read_7z_member(const QString &key, const QString &member, int member_index,
                                      const std::shared_ptr<const QByteArray> &buffer, const QString &failure_line,
                                      qint64 size_cap) const;
    bool seven_zip_ok() const;

    ArchivePoolRegistry &pools_;
};
