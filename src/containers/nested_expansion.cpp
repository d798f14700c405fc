#include "containers/nested_expansion.h"

#include "core/file_kinds.h"
#include "core/natural_sort.h"
#include "containers/archive_reader.h"

#include <QSet>

#include <memory>

namespace {

const QSet<QString> &image_extensions()
{
    static const QSet<QString> exts = {
        QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
        QStringLiteral(".gif"), QStringLiteral(".bmp"),  QStringLiteral(".webp"),
        QStringLiteral(".tiff"), QStringLiteral(".avif")};
    return exts;
}

bool is_7z_ext(const QString &ext)
{
    return ext == QLatin1String(".7z") || ext == QLatin1String(".cb7");
}

QString kind_by_name(const QString &outer_path, ExpansionKind kind)
{
    const QString lower = outer_path.toLower();
    if (lower.endsWith(QLatin1String(".7z")) || lower.endsWith(QLatin1String(".cb7")))
        return page_kind::root_7z;
    if (lower.endsWith(QLatin1String(".rar")) || lower.endsWith(QLatin1String(".cbr")))
        return page_kind::root_rar;
    if (lower.endsWith(QLatin1String(".zip")) || lower.endsWith(QLatin1String(".cbz")))
        return page_kind::root_zip;
    return kind == ExpansionKind::general ? page_kind::root_zip : page_kind::root_rar;
}

QString page_type_for(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::zip: return page_kind::zip_data;
    case ArchiveFormat::seven_zip: return page_kind::seven_zip_data;
    case ArchiveFormat::rar: return page_kind::rar_data;
    default: return {};
    }
}

bool skipped_member(const MemberInfo &m)
{
    if (m.is_dir || m.name.toLower().contains(QLatin1String("__macosx")))
        return true;
    // The "._" test looks at the name as stored; a RAR name may separate folders with "\".
    QString stored_base = member_base_name(m.name);
    stored_base = stored_base.mid(stored_base.lastIndexOf(u'\\') + 1);
    return is_mac_resource_name(stored_base) || is_mac_resource_name(member_base_name(m.name));
}

}  // namespace

PageNode outer_member_node(const PageNode &placeholder, ExpansionKind kind)
{
    PageNode outer;
    switch (detect_archive_format_of_file(placeholder.file_path)) {
    case ArchiveFormat::zip: outer.type = page_kind::root_zip; break;
    case ArchiveFormat::seven_zip: outer.type = page_kind::root_7z; break;
    case ArchiveFormat::rar: outer.type = page_kind::root_rar; break;
    default: outer.type = kind_by_name(placeholder.file_path, kind); break;
    }
    outer.file_path = placeholder.file_path;
    outer.internal_path = placeholder.internal_path;
    outer.member_index = placeholder.member_index;
    return outer;
}

ExpansionResult expand_placeholder(const PageNode &placeholder, ExpansionKind kind,
                                   const NodeBytesReader &read_bytes, bool seven_zip_available)
{
    ExpansionResult result;
    if (!is_unexpanded_placeholder(placeholder))
        return result;
    const QString sub_ext = placeholder.sub_ext.toLower();
    if (kind == ExpansionKind::seven_zip && !is_7z_ext(sub_ext))
        return result;

    const QByteArray bytes = read_bytes(outer_member_node(placeholder, kind));
    if (bytes.isEmpty())
        return result;

    // The inner archive's content decides how it is listed: a ".cbz" that holds a RAR archive is
    // read as the RAR archive it is.
    const ArchiveFormat format = detect_archive_format(bytes.left(16));
    const QString page_type = page_type_for(format);
    if (page_type.isEmpty()) {
        result.error = QStringLiteral("inner archive %1 is not an archive").arg(placeholder.internal_name());
        return result;
    }
    if (format == ArchiveFormat::seven_zip && !seven_zip_available)
        return result;
    if (kind == ExpansionKind::seven_zip && format != ArchiveFormat::seven_zip)
        return result;

    auto buffer = std::make_shared<const QByteArray>(bytes);
    Result<ArchiveReaderPtr> reader = open_archive_reader(*buffer);
    if (!reader.ok() || !reader.value) {
        result.error = QStringLiteral("%1: %2").arg(read_error_text(reader.error), reader.detail);
        return result;
    }
    const QList<MemberInfo> members = reader.value->list();
    reader.value.reset();

    QStringList hierarchy = placeholder.hierarchy;
    hierarchy.append(placeholder.display_name);
    const bool take_videos = kind == ExpansionKind::seven_zip;
    for (const MemberInfo &m : members) {
        if (skipped_member(m))
            continue;
        QString name = m.name;
        name.replace(u'\\', u'/');
        const QString ext = member_extension(name);
        if (!image_extensions().contains(ext) && !(take_videos && video_extensions().contains(ext)))
            continue;
        PageNode page;
        page.type = page_type;
        page.display_name = member_base_name(name);
        page.internal_path = m.name;
        page.member_index = m.index;
        page.hierarchy = hierarchy;
        page.raw_bytes_source = buffer;
        result.pages.append(page);
    }
    natural_stable_sort(result.pages, [](const PageNode &n) -> const QString & { return n.display_name; });
    return result;
}
