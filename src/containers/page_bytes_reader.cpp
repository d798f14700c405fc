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

ArchivePoolRegistry::Opener opener_for(const std::shared_ptr<const QByteArray> &buffer)
{
    return [buffer] { return open_archive_reader(*buffer); };
}

QByteArray value_or_empty(const Result<QByteArray> &r)
{
    return r.ok() ? r.value : QByteArray();
}

void print_7z_failure(const QString &line, const Result<QByteArray> &r)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", read_error_text(r.error).toUtf8().constData(), r.detail.toUtf8().constData());
}

}  // namespace

PageBytesReader::PageBytesReader(ArchivePoolRegistry &pools) : pools_(pools) { }

QString PageBytesReader::memory_key(const char *prefix, const std::shared_ptr<const QByteArray> &buffer)
{
    return QLatin1String(prefix) + QString::number(quintptr(buffer.get()));
}

bool PageBytesReader::seven_zip_ok() const
{
    return !seven_zip_available || seven_zip_available();
}

QByteArray PageBytesReader::read(const PageNode &node, qint64 size_cap, QSize draw_box) const
{
    if (node.type == PageKind::none)
        return {};
    if (node.type == page_kind::local_file)
        return value_or_empty(read_loose_file(node.file_path, size_cap));
    pools_.local_pool();  // a thread's first read registers its pool
    if (!node.cached_bytes.isEmpty())
        return node.cached_bytes;
    const QString member = node.internal_name();
    if (node.raw_bytes_source) {
        if (!node.has_internal_path())
            return {};
        const QByteArray bytes = read_memory_member(node, member, size_cap);
        if (!bytes.isEmpty() || node.type == page_kind::zip_data || node.type == page_kind::seven_zip_data
            || node.type == page_kind::rar_data)
            return bytes;
    }
    if (node.file_path.isEmpty() || !node.has_internal_path())
        return {};
    QByteArray bytes = read_disk_member(node, node.file_path, member, size_cap, draw_box);
    // The RAR layer, the 7z tool and the PDF renderer keep caps of their own.
    return bytes.size() > size_cap ? QByteArray() : bytes;
}

QByteArray PageBytesReader::read_memory_member(const PageNode &node, const QString &member, qint64 size_cap) const
{
    const auto &buffer = node.raw_bytes_source;
    if (node.type == page_kind::zip_data)
        return value_or_empty(pools_.read_member(memory_key("mem_zip_", buffer), member, opener_for(buffer), buffer,
                                                 node.member_index, size_cap));
    if (node.type == page_kind::seven_zip_data) {
        if (!seven_zip_ok())
            return {};
        return read_7z_member(memory_key("mem_7z_", buffer), member, node.member_index, buffer,
                              QStringLiteral("❌ 7z_data (メモリ内バイナリ) 展開中に例外が発生しました:"), size_cap);
    }
    if (node.type == page_kind::rar_data) {
        if (nested_rar_layer) {
            const QByteArray bytes = nested_rar_layer(buffer, member, node.member_index);
            if (!bytes.isEmpty())
                return bytes.size() > size_cap ? QByteArray() : bytes;
        }
        return value_or_empty(pools_.read_member(memory_key("mem_rar_", buffer), member, opener_for(buffer), buffer,
                                                 node.member_index, size_cap));
    }
    return {};
}

QByteArray PageBytesReader::read_7z_member(const QString &key, const QString &member, int member_index,
                                           const std::shared_ptr<const QByteArray> &buffer, const QString &failure_line,
                                           qint64 size_cap) const
{
    // The 7z reader is kept positioned where it stopped in this thread's pool, so reading a
    // solid archive front to back is one pass instead of one pass per page. Members are decoded
    // into memory: their names never become paths on disk.
    std::optional<Result<QByteArray>> shared;
    if (!buffer && shared_7z_member)
        shared = shared_7z_member(key, member_index, member, size_cap);
    const Result<QByteArray> r =
        shared   ? *shared
        : buffer ? pools_.read_member(key, member, opener_for(buffer), buffer, member_index, size_cap)
                 : pools_.read_member(key, member, opener_for(key), {}, member_index, size_cap);
    if (!r.ok() && r.error != ReadError::not_found)
        print_7z_failure(failure_line, r);
    return value_or_empty(r);
}

QByteArray PageBytesReader::read_disk_member(const PageNode &node, const QString &path, const QString &member,
                                             qint64 size_cap, QSize draw_box) const
{
    if (node.type == page_kind::root_zip)
        return value_or_empty(pools_.read_member(path, member, opener_for(path), {}, node.member_index, size_cap));
    if (node.type == page_kind::root_7z) {
        QByteArray bytes;
        if (seven_zip_ok()) {
            bytes = read_7z_member(path, member, node.member_index, {},
                                   QStringLiteral("❌ root_7z (ファイルパス: %1) 展開中に例外が発生しました:").arg(path),
                                   size_cap);
        }
        if (bytes.isEmpty() && tool_extract)
            bytes = tool_extract(path, member);
        return bytes;
    }
    if (node.type == page_kind::cli_7z)
        return tool_extract ? tool_extract(path, member) : QByteArray();
    if (node.type == page_kind::root_rar) {
        if (rar_layer) {
            const QByteArray bytes = rar_layer(path, member, node.member_index);
            if (!bytes.isEmpty())
                return bytes;
        }
        return value_or_empty(pools_.read_member(path, member, opener_for(path), {}, node.member_index, size_cap));
    }
    if (node.type == page_kind::pdf) {
        bool ok = false;
        const int page = node.internal_path.toInt(&ok);
        if (!ok || !pdf_page)
            return {};
        return pdf_page(path, page, draw_box);
    }
    return {};
}
