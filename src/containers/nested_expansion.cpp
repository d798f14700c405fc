#include "containers/nested_expansion.h"

#include "containers/archive_reader.h"
#include "containers/private_temp_dir.h"
#include "core/file_kinds.h"
#include "core/natural_sort.h"

#include <QDir>
#include <QSet>
#include <QTemporaryFile>

#include <memory>

#include <sys/mman.h>

namespace {

const QSet<QString> &image_extensions()
{
    static const QSet<QString> exts = {QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                       QStringLiteral(".gif"),  QStringLiteral(".bmp"),  QStringLiteral(".webp"),
                                       QStringLiteral(".tiff"), QStringLiteral(".avif")};
    return exts;
}

bool is_7z_ext(const QString &ext)
{
    return ext == QLatin1String(".7z") || ext == QLatin1String(".cb7");
}

// The archive kind that an archive's first bytes show, as for a book on disk; the kind its name
// says (".zip", ".cbz", ".7z", ".cb7", ".rar", ".cbr", any case) only when the bytes name none.
// Both the outer archive and the inner one are read by it, on every road that expands one, so a
// ".7z" holding a ZIP archive is read as the ZIP it is.
ArchiveFormat format_by_content_or_name(ArchiveFormat by_content, const QString &name)
{
    if (by_content == ArchiveFormat::zip || by_content == ArchiveFormat::seven_zip || by_content == ArchiveFormat::rar)
        return by_content;
    return archive_format_of_name(name);
}

PageKind page_type_for(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::zip:
        return page_kind::zip_data;
    case ArchiveFormat::seven_zip:
        return page_kind::seven_zip_data;
    case ArchiveFormat::rar:
        return page_kind::rar_data;
    default:
        return PageKind::none;
    }
}

// RAR names may separate folders with "\"; ZIP and 7z names are taken as they are stored.
QString page_name_of(const MemberInfo &m, ArchiveFormat format)
{
    return format == ArchiveFormat::rar ? QString(m.name).replace(u'\\', u'/') : m.name;
}

bool skipped_member(const MemberInfo &m, ArchiveFormat format)
{
    // A directory has no bytes to show, whatever its name ends in.
    if (m.is_dir)
        return true;
    if (format != ArchiveFormat::rar) {
        // Only the hidden ".__MACOSX" folder is left out: a plain "__MACOSX" folder of a ZIP or
        // 7z may hold real pages; its "._" resource files are left out by their own names.
        return m.name.toLower().contains(QLatin1String(".__macosx")) || is_mac_resource_name(member_base_name(m.name));
    }
    if (m.name.toLower().contains(QLatin1String("__macosx")))
        return true;
    // The "._" test looks at the name as stored and as shown (after "\" became "/").
    return is_mac_resource_name(member_base_name(m.name))
           || is_mac_resource_name(member_base_name(page_name_of(m, format)));
}

// A mapped spill file seen as a QByteArray (raw data: the array never owns or copies it).
struct SpilledBuffer {
    QByteArray view;
    void *map = nullptr;
    size_t length = 0;
};

struct Unmap {
    SpilledBuffer *spilled;
    void operator()(const QByteArray *) const
    {
        munmap(spilled->map, spilled->length);
        delete spilled;
    }
};

std::shared_ptr<const QByteArray> spill(const QByteArray &bytes)
{
    const QString folder = PrivateTempDir::path();
    if (folder.isEmpty() || bytes.isEmpty())
        return nullptr;
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("inner_XXXXXX.bin")));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return nullptr;
    const size_t length = size_t(bytes.size());
    void *map = mmap(nullptr, length, PROT_READ, MAP_SHARED, file.handle(), 0);
    if (map == MAP_FAILED)
        return nullptr;
    // The mapping outlives the file: it is removed when `file` goes, here.
    auto *spilled =
        new SpilledBuffer{QByteArray::fromRawData(static_cast<const char *>(map), qsizetype(length)), map, length};
    return std::shared_ptr<const QByteArray>(&spilled->view, Unmap{spilled});
}

}  // namespace

InnerArchiveStore::InnerArchiveStore(qint64 budget_bytes)
    : budget_(std::make_shared<std::atomic<qint64>>(budget_bytes > 0 ? budget_bytes : 0)),
      held_(std::make_shared<std::atomic<qint64>>(0))
{ }

std::shared_ptr<const QByteArray> InnerArchiveStore::keep(const QByteArray &bytes)
{
    const qint64 size = bytes.size();
    const qint64 before = held_->fetch_add(size);
    if (before + size <= budget_->load()) {
        auto *held = new QByteArray(bytes);
        return std::shared_ptr<const QByteArray>(held, [counter = held_, size](const QByteArray *b) {
            counter->fetch_sub(size);
            delete b;
        });
    }
    held_->fetch_sub(size);
    return spill(bytes);
}

bool InnerArchiveStore::is_spilled(const std::shared_ptr<const QByteArray> &buffer)
{
    return buffer && std::get_deleter<Unmap>(buffer) != nullptr;
}

PageNode outer_member_node(const PageNode &placeholder, ExpansionKind kind)
{
    PageNode outer;
    switch (format_by_content_or_name(detect_archive_format_of_file(placeholder.file_path), placeholder.file_path)) {
    case ArchiveFormat::zip:
        outer.type = page_kind::root_zip;
        break;
    case ArchiveFormat::seven_zip:
        outer.type = page_kind::root_7z;
        break;
    case ArchiveFormat::rar:
        outer.type = page_kind::root_rar;
        break;
    default:
        outer.type = kind == ExpansionKind::general ? page_kind::root_zip : page_kind::root_rar;
        break;
    }
    outer.file_path = placeholder.file_path;
    outer.internal_path = placeholder.internal_path;
    outer.member_index = placeholder.member_index;
    return outer;
}

ExpansionResult expand_placeholder(const PageNode &placeholder, ExpansionKind kind, const NodeBytesReader &read_bytes,
                                   bool seven_zip_available, InnerArchiveStore *store)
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

    const ArchiveFormat format = format_by_content_or_name(detect_archive_format(bytes.left(16)), sub_ext);
    const PageKind page_type = page_type_for(format);
    if (page_type == PageKind::none) {
        result.error = QStringLiteral("inner archive %1 is not an archive").arg(placeholder.internal_name());
        return result;
    }
    if (format == ArchiveFormat::seven_zip && !seven_zip_available)
        return result;

    std::shared_ptr<const QByteArray> buffer = store ? store->keep(bytes) : std::make_shared<const QByteArray>(bytes);
    if (!buffer) {
        result.error = QStringLiteral("inner archive %1 does not fit in memory and cannot be written to "
                                      "the temporary folder")
                           .arg(placeholder.internal_name());
        return result;
    }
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
        if (skipped_member(m, format))
            continue;
        const QString name = page_name_of(m, format);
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
