/*
 * Picks the road to a page's bytes from its node: a loose file first, then read-ahead bytes, then
 * an archive in memory, then a file on disk. Archive members are read through the pools under a
 * key, which is the path or one built from the buffer, and the hooks that are set come before or
 * after that. Results keep their error until read() turns failures into empty bytes, because the
 * steps in between treat a member refused for its size differently from one that merely failed.
 */
#include "containers/page_bytes_reader.h"

#include "containers/loose_file.h"

#include <cstdio>

namespace {

Result<ArchiveReaderPtr> open_path(const QString &path)
{
    return open_archive_reader(path);
}

ArchivePoolRegistry::Opener opener_for(const QString &path)
{
    return [path] { return open_path(path); };
}

// The lambda holds a share of the buffer, so the bytes it reads by reference live at least as long
// as the opener.
ArchivePoolRegistry::Opener opener_for(const std::shared_ptr<const QByteArray> &buffer)
{
    return [buffer] { return open_archive_reader(*buffer); };
}

QByteArray value_or_empty(const Result<QByteArray> &r)
{
    return r.ok() ? r.value : QByteArray();
}

Result<QByteArray> bytes_result(QByteArray bytes)
{
    Result<QByteArray> r;
    r.value = std::move(bytes);
    return r;
}

// The RAR layer, the 7z tool and the PDF renderer keep caps of their own: bytes past the cap
// asked for are refused here.
Result<QByteArray> capped(Result<QByteArray> r, qint64 size_cap)
{
    // A member of exactly `size_cap` bytes passes; one byte more is dropped and reported as
    // too_large.
    if (r.value.size() > size_cap) {
        r.value.clear();
        r.error = ReadError::too_large;
    }
    return r;
}

void print_7z_failure(const QString &line, const Result<QByteArray> &r)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    // Flushed so that the headline comes out before the detail on stderr when both go to the same
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", read_error_text(r.error).toUtf8().constData(), r.detail.toUtf8().constData());
}

}  // namespace

PageBytesReader::PageBytesReader(ArchivePoolRegistry &pools) : pools_(pools) { }

// The address tells buffers apart only while they live, as a later one may be given the same
// address; this is why the pool is handed the buffer together with the key. The prefix separates
// the kinds of archive.
QString PageBytesReader::memory_key(const char *prefix, const std::shared_ptr<const QByteArray> &buffer)
{
    return QLatin1String(prefix) + QString::number(quintptr(buffer.get()));
}

bool PageBytesReader::seven_zip_ok() const
{
    return !seven_zip_available || seven_zip_available();
}

QByteArray PageBytesReader::read(const PageNode &node, qint64 size_cap, QSize draw_box, bool *too_large) const
{
    const Result<QByteArray> r = read_result(node, size_cap, draw_box);
    // Written on every call, also with false, so the caller need not set it beforehand.
    if (too_large)
        *too_large = r.error == ReadError::too_large;
    return value_or_empty(r);
}

Result<QByteArray> PageBytesReader::read_result(const PageNode &node, qint64 size_cap, QSize draw_box) const
{
    if (node.type == PageKind::none)
        return {};
    if (node.type == page_kind::local_file)
        return read_loose_file(node.file_path, size_cap);
    pools_.local_pool();  // a thread's first read registers its pool
    // Checked before any archive is touched, so a page read ahead costs no open.
    if (!node.cached_bytes.isEmpty())
        return bytes_result(node.cached_bytes);
    const QString member = node.internal_name();
    if (node.raw_bytes_source) {
        if (!node.has_internal_path())
            return {};
        Result<QByteArray> r = read_memory_member(node, member, size_cap);
        // For the three in-memory kinds this answer is final, even an error or empty bytes: their
        // internal path names a member of the inner archive, so looking it up in a file on disk
        // would be wrong. A node of another kind gets nothing from read_memory_member() and goes
        // on to the disk road.
        if ((r.ok() && !r.value.isEmpty()) || r.error == ReadError::too_large || node.type == page_kind::zip_data
            || node.type == page_kind::seven_zip_data || node.type == page_kind::rar_data)
            return r;
    }
    if (node.file_path.isEmpty() || !node.has_internal_path())
        return {};
    // The cap is applied once here for all disk roads, so read_disk_member() returns hook results
    // unchecked.
    return capped(read_disk_member(node, node.file_path, member, size_cap, draw_box), size_cap);
}

Result<QByteArray> PageBytesReader::read_memory_member(const PageNode &node, const QString &member,
                                                       qint64 size_cap) const
{
    const auto &buffer = node.raw_bytes_source;
    if (node.type == page_kind::zip_data)
        return pools_.read_member(memory_key("mem_zip_", buffer), member, opener_for(buffer), buffer, node.member_index,
                                  size_cap);
    if (node.type == page_kind::seven_zip_data) {
        if (!seven_zip_ok())
            return {};
        return read_7z_member(memory_key("mem_7z_", buffer), member, node.member_index, buffer,
                              QStringLiteral("❌ 7z_data (メモリ内バイナリ) 展開中に例外が発生しました:"), size_cap);
    }
    if (node.type == page_kind::rar_data) {
        // Results of this hook are capped on the spot, since the in-memory road does not pass
        // through the check that read_result() makes for disk members.
        if (nested_rar_layer) {
            const QByteArray bytes = nested_rar_layer(buffer, member, node.member_index, size_cap);
            if (!bytes.isEmpty())
                return capped(bytes_result(bytes), size_cap);
        }
        return pools_.read_member(memory_key("mem_rar_", buffer), member, opener_for(buffer), buffer, node.member_index,
                                  size_cap);
    }
    return {};
}

Result<QByteArray> PageBytesReader::read_7z_member(const QString &key, const QString &member, int member_index,
                                                   const std::shared_ptr<const QByteArray> &buffer,
                                                   const QString &failure_line, qint64 size_cap) const
{
    // The 7z reader is kept positioned where it stopped in this thread's pool, so reading a
    // solid archive front to back is one pass instead of one pass per page. Members are decoded
    // into memory: their names never become paths on disk.
    std::optional<Result<QByteArray>> shared;
    // Only for archives on disk: there `key` is the file's path, which the hook expects, while for
    // a buffer it is a memory key.
    if (!buffer && shared_7z_member)
        shared = shared_7z_member(key, member_index, member, size_cap);
    // An answer from the shared reader stands even when it is an error; only nullopt leads to the
    // pool. Without a buffer the opener takes `key` as the path to open.
    const Result<QByteArray> r =
        shared   ? *shared
        : buffer ? pools_.read_member(key, member, opener_for(buffer), buffer, member_index, size_cap)
                 : pools_.read_member(key, member, opener_for(key), {}, member_index, size_cap);
    // A missing member and one over the cap are ordinary outcomes and stay silent; other errors
    // are printed, and the result is returned unchanged either way.
    if (!r.ok() && r.error != ReadError::not_found && r.error != ReadError::too_large)
        print_7z_failure(failure_line, r);
    return r;
}

Result<QByteArray> PageBytesReader::read_disk_member(const PageNode &node, const QString &path, const QString &member,
                                                     qint64 size_cap, QSize draw_box) const
{
    if (node.type == page_kind::root_zip)
        return pools_.read_member(path, member, opener_for(path), {}, node.member_index, size_cap);
    if (node.type == page_kind::root_7z) {
        Result<QByteArray> r;
        // When the in-process reader may not be used, `r` stays empty, which sends the read to the
        // tool below.
        if (seven_zip_ok()) {
            r = read_7z_member(path, member, node.member_index, {},
                               QStringLiteral("❌ root_7z (ファイルパス: %1) 展開中に例外が発生しました:").arg(path),
                               size_cap);
        }
        // A member refused for its recorded size is not handed to the tool to read whole.
        if ((!r.ok() || r.value.isEmpty()) && r.error != ReadError::too_large && tool_extract)
            r = bytes_result(tool_extract(path, member, size_cap));
        return r;
    }
    if (node.type == page_kind::cli_7z)
        return tool_extract ? bytes_result(tool_extract(path, member, size_cap)) : Result<QByteArray>{};
    if (node.type == page_kind::root_rar) {
        // Empty bytes from the layer may mean a failure or a refusal; the pooled reader then
        // decides with the same cap and gives the proper error.
        if (rar_layer) {
            const QByteArray bytes = rar_layer(path, member, node.member_index, size_cap);
            if (!bytes.isEmpty())
                return bytes_result(bytes);
        }
        return pools_.read_member(path, member, opener_for(path), {}, node.member_index, size_cap);
    }
    if (node.type == page_kind::pdf) {
        bool ok = false;
        // For a PDF node the internal path is the page number as text: "12" asks for page 12,
        // while text that is no number gives empty bytes.
        const int page = node.internal_path.toInt(&ok);
        if (!ok || !pdf_page)
            return {};
        return bytes_result(pdf_page(path, page, draw_box));
    }
    return {};
}
