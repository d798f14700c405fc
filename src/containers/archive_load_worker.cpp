#include "containers/archive_load_worker.h"

#include "containers/loose_file.h"
#include "containers/pdf_page_renderer.h"
#include "containers/seven_zip_header.h"
#include "containers/seven_zip_tool.h"
#include "containers/text_pages.h"
#include "containers/zip_reader.h"
#include "core/app_constants.h"
#include "core/natural_sort.h"
#include "core/reason_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaType>
#include <QMutex>
#include <QMutexLocker>
#include <QPdfDocument>
#include <QThread>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace {

const QStringList &archive_extensions()
{
    static const QStringList exts = {QStringLiteral(".zip"), QStringLiteral(".cbz"), QStringLiteral(".rar"),
                                     QStringLiteral(".cbr"), QStringLiteral(".7z"),  QStringLiteral(".cb7")};
    return exts;
}

bool name_ends_with_any(const QString &lower_name, std::initializer_list<const char *> endings)
{
    for (const char *ending : endings) {
        if (lower_name.endsWith(QLatin1String(ending)))
            return true;
    }
    return false;
}

QMutex &fallback_pdf_lock()
{
    static QMutex lock;
    return lock;
}

// A page of the opened file: every node of the scan carries its kind, name, place and file.
PageNode scanned_page(PageKind type, const QString &display_name, const QVariant &internal_path,
                      const QStringList &hierarchy, const QString &path)
{
    PageNode page;
    page.type = type;
    page.display_name = display_name;
    page.internal_path = internal_path;
    page.hierarchy = hierarchy;
    page.file_path = path;
    return page;
}

// The name a reason gives the archive format ("the file is not a ZIP archive").
QString format_name(ArchiveFormat format)
{
    switch (format) {
    case ArchiveFormat::zip:
        return QStringLiteral("ZIP");
    case ArchiveFormat::seven_zip:
        return QStringLiteral("7z");
    case ArchiveFormat::rar:
        return QStringLiteral("RAR");
    case ArchiveFormat::pdf:
        return QStringLiteral("PDF");
    case ArchiveFormat::unknown:
        break;
    }
    return {};
}

// Why a reader refused an archive, as the reason tells it in brackets; nothing to add for the
// others.
std::optional<Reason> read_error_reason(ReadError error)
{
    switch (error) {
    case ReadError::damaged:
        return Reason::damaged;
    case ReadError::encrypted:
        return Reason::encrypted;
    case ReadError::unsupported:
        return Reason::unsupported;
    case ReadError::io:
        return Reason::read_error;
    case ReadError::too_large:
        return Reason::too_large;
    case ReadError::not_found:
        return Reason::member_not_found;
    case ReadError::none:
    case ReadError::stopped:
        break;
    }
    return std::nullopt;
}

QString pdf_page_name(int page_index)
{
    return QStringLiteral("Page_%1.png").arg(page_index + 1, 4, 10, QLatin1Char('0'));
}

}  // namespace

void register_page_list_metatype()
{
    qRegisterMetaType<PageNode>("PageNode");
    qRegisterMetaType<PageList>("PageList");
}

bool looks_like_rar_file(const QString &path)
{
    const QString ext = member_extension(QFileInfo(path).fileName());
    if (ext == QLatin1String(".rar") || ext == QLatin1String(".cbr"))
        return true;
    return QFileInfo(path).isFile() && read_file_head(path, 4) == QByteArrayLiteral("Rar!");
}

void sort_scanned_pages(PageList &pages)
{
    natural_stable_sort(pages,
                        [](const PageNode &n) { return n.hierarchy.join(u'/') + u'/' + n.internal_path.toString(); });
}

ArchiveLoadWorker::ArchiveLoadWorker(const QString &archive_path, const QSet<QString> &valid_extensions,
                                     int solid_mem_limit_mb)
    : QObject(nullptr),
      archive_path(archive_path),
      valid_extensions(valid_extensions),
      solid_mem_limit_bytes(qint64(solid_mem_limit_mb) * 1024 * 1024),
      pre_extract_page_limit(looks_like_rar_file(archive_path) ? kRarReadAheadPages : kReadAheadPages),
      seven_zip_reader(optional_readers().seven_zip),
      pdf_reader(optional_readers().pdf)
{
    tool_lister = [](const QString &path, const QSet<QString> &exts) { return list_files_with_7z_exe(path, exts); };
}

void ArchiveLoadWorker::stop()
{
    _is_running.store(false);
}

void ArchiveLoadWorker::run()
{
    const QString base_name = member_base_name(archive_path);
    if (is_mac_resource_name(base_name)) {
        QMutexLocker locker(&_emit_lock);
        Q_EMIT error_occurred(QStringLiteral("Macのシステム隠しファイルをスキップしました。"));
        return;
    }
    QString failure;
    bool handed_over = false;
    try {
        // A file that cannot be opened at all (no permission, a FIFO or a device in a book's
        // place) is answered with the reason, not with an empty book. The test, like every look
        // at the file's first bytes, opens it without blocking.
        if (const QString problem = file_open_problem(archive_path, language); !problem.isEmpty())
            throw std::runtime_error((base_name + QStringLiteral(": ") + problem).toStdString());
        PageList file_entries_map;
        scan_archive_structure_recursive(archive_path, base_name, file_entries_map, {});
        // Bytes that are no archive of the kind the name (or the content) says: why, rather than
        // a book without pages. An archive that opens and holds no page stays an empty book.
        if (file_entries_map.isEmpty() && !_unreadable_reason.isEmpty())
            throw std::runtime_error((base_name + QStringLiteral(": ") + _unreadable_reason).toStdString());
        // The list goes out before anything is read ahead, so that the book opens on its
        // listing alone; the read-ahead below fills this copy in stored order (its node
        // positions are those before the sort), and the same sort orders it again after.
        if (!file_entries_map.isEmpty()) {
            PageList reading_order = file_entries_map;
            sort_scanned_pages(reading_order);
            QMutexLocker locker(&_emit_lock);
            if (_is_running.load()) {
                handed_over = true;
                Q_EMIT listed(reading_order);
            }
        }
        for (PendingReadAhead &pending : _pending_read_ahead) {
            read_ahead(*pending.reader, pending.path, pending.candidates, file_entries_map);
            pending.reader.reset();
        }
        _pending_read_ahead.clear();
        sort_scanned_pages(file_entries_map);
        QMutexLocker locker(&_emit_lock);
        if (_is_running.load())
            Q_EMIT finished(file_entries_map);
        return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    _pending_read_ahead.clear();
    QMutexLocker locker(&_emit_lock);
    // A book already handed over stays open: what failed was only reading ahead, which its
    // pages do again when shown.
    if (_is_running.load() && !handed_over)
        Q_EMIT error_occurred(failure);
}

void ArchiveLoadWorker::take_over() const
{
    QMutexLocker locker(&_emit_lock);
}

void ArchiveLoadWorker::scan_archive_structure_recursive(const QString &entry_source, const QString &display_name,
                                                         PageList &file_entries_map,
                                                         const QStringList &parent_hierarchy)
{
    if (!_is_running.load())
        return;
    const QString name = display_name.toLower();
    QStringList hierarchy = parent_hierarchy;
    hierarchy.append(display_name);

    const bool is_epub = name.endsWith(QLatin1String(".epub"));
    ArchiveFormat format = detect_archive_format_of_file(entry_source);
    if (format == ArchiveFormat::pdf)
        format = ArchiveFormat::unknown;
    if (format == ArchiveFormat::zip && is_epub)
        format = ArchiveFormat::unknown;
    const bool format_by_content = format != ArchiveFormat::unknown;
    if (format == ArchiveFormat::unknown && !is_epub)
        format = archive_format_of_name(name);

    if (format == ArchiveFormat::zip) {
        catalogue_members(entry_source, page_kind::root_zip, hierarchy, file_entries_map);
        if (!file_entries_map.isEmpty() || !_is_running.load())
            return;
    }
    if (format == ArchiveFormat::seven_zip) {
        const bool listed =
            seven_zip_reader && catalogue_members(entry_source, page_kind::root_7z, hierarchy, file_entries_map);
        if (!_is_running.load())
            return;
        if (!listed || file_entries_map.isEmpty())
            append_tool_listing(entry_source, hierarchy, file_entries_map);
        if (!file_entries_map.isEmpty())
            return;
    }
    if (format == ArchiveFormat::rar) {
        catalogue_members(entry_source, page_kind::root_rar, hierarchy, file_entries_map);
        if (!file_entries_map.isEmpty() || !_is_running.load())
            return;
    }
    const bool is_pdf = name.endsWith(QLatin1String(".pdf")) && pdf_reader;
    if (is_pdf)
        append_pdf_pages(entry_source, hierarchy, file_entries_map);
    if (is_epub)
        return;
    if (file_entries_map.isEmpty() && name_ends_with_any(name, {".zip", ".cbz", ".7z", ".cb7"}))
        append_tool_listing(entry_source, hierarchy, file_entries_map);
    if (!file_entries_map.isEmpty() || _opened_as_book || !_is_running.load())
        return;
    if (format != ArchiveFormat::unknown) {
        if (!format_by_content) {
            _unreadable_reason = QFileInfo(entry_source).size() == 0
                                     ? reason_text(Reason::empty_file, language)
                                     : reason_text(Reason::not_archive, language, format_name(format));
        } else {
            _unreadable_reason = reason_text(Reason::archive_unreadable, language, format_name(format));
            if (const std::optional<Reason> detail = read_error_reason(_open_error))
                _unreadable_reason += QStringLiteral(" (") + reason_text(*detail, language) + u')';
        }
    } else if (is_pdf) {
        _unreadable_reason = reason_text(Reason::not_pdf, language);
    }
}

bool ArchiveLoadWorker::catalogue_members(const QString &path, PageKind kind, const QStringList &hierarchy,
                                          PageList &file_entries_map)
{
    Result<ArchiveReaderPtr> opened = open_archive_reader(path);
    if (!opened.ok() || !opened.value) {
        _open_error = opened.error;
        return false;
    }
    _opened_as_book = true;
    ArchiveReader &reader = *opened.value;
    const bool is_rar = kind == page_kind::root_rar;
    const QString joined = hierarchy.join(QStringLiteral(" / "));
    // Page members to read ahead, in stored order: (member index, node position).
    QList<std::pair<int, qsizetype>> candidates;
    const QList<MemberInfo> members = reader.list();
    for (const MemberInfo &m : members) {
        if (!_is_running.load())
            return true;
        // RAR names may separate folders with "\"; the "._" test looks at the name as stored.
        const QString name = is_rar ? QString(m.name).replace(u'\\', u'/') : m.name;
        const QString stored_base = member_base_name(is_rar ? m.name : name);
        const QString base = member_base_name(name);
        if (name.toLower().contains(QLatin1String("__macosx")) || is_mac_resource_name(stored_base) || m.is_dir
            || base.isEmpty())
            continue;
        const QString ext = member_extension(name);
        if (archive_extensions().contains(ext)) {
            PageNode placeholder = scanned_page(
                page_kind::root_rar_nested, joined + QStringLiteral(" / ") + base + QStringLiteral(" [Nested Archive]"),
                m.name, hierarchy, path);
            placeholder.sub_ext = ext;
            placeholder.is_unextracted = true;
            placeholder.member_index = m.index;
            file_entries_map.append(placeholder);
            continue;
        }
        if (!valid_extensions.contains(ext))
            continue;
        PageNode page = scanned_page(kind, base, m.name, hierarchy, path);
        page.member_index = m.index;
        ++extracted_pages_count;
        if (extracted_pages_count <= pre_extract_page_limit)
            candidates.append({m.index, file_entries_map.size()});
        file_entries_map.append(page);
    }
    if (!candidates.isEmpty())
        _pending_read_ahead.push_back({std::move(opened.value), path, candidates});
    return true;
}

void ArchiveLoadWorker::read_ahead(ArchiveReader &reader, const QString &path,
                                   const QList<std::pair<int, qsizetype>> &candidates, PageList &file_entries_map)
{
    const QList<MemberInfo> members = reader.list();
    const qint64 default_cap = reader.member_size_cap();
    // The member a candidate names, when it may be read with `left` bytes of budget remaining:
    // a member that would take the read-ahead past its budget is left for when it is shown, and
    // one larger than its page will ever take (a text member past the text cap) is never read.
    const auto readable = [&members](int member_index, qint64 left) -> const MemberInfo * {
        // Members are listed in stored order, so a member's index is its position.
        const MemberInfo *info = member_index < members.size() ? &members[member_index] : nullptr;
        if (!info || info->index != member_index || info->size > left || info->encrypted
            || info->size > member_page_size_cap(info->name))
            return nullptr;
        return info;
    };
    // The cap of one read also stops a member whose recorded size was wrong or unknown.
    const auto read_cap = [default_cap](const MemberInfo &info, qint64 left) {
        return std::min({left, default_cap, member_page_size_cap(info.name)});
    };

    // A random-access archive is read ahead by several threads at once. What they read is only
    // a head start: the walk below keeps every decision, in stored order, on the bytes actually
    // read, and reads anything the head start did not (or read under another size cap) itself.
    std::vector<PlannedRead> planned;
    // A 7z of members packed apart is read at random as cheaply as a ZIP archive.
    const auto separately_packed = [&path] {
        const std::optional<SevenZipPacking> packing = read_seven_zip_packing(path);
        return packing && !packing->solid();
    };
    const bool random_access =
        dynamic_cast<ZipReader *>(&reader) || (reader.format() == ArchiveFormat::seven_zip && separately_packed());
    if (random_access && QFileInfo(path).isFile()) {
        qint64 expected_use = 0;
        for (const auto &[member_index, node_pos] : candidates) {
            if (expected_use >= solid_mem_limit_bytes)
                break;
            const qint64 left = solid_mem_limit_bytes - expected_use;
            const MemberInfo *info = readable(member_index, left);
            if (!info)
                continue;
            planned.push_back({member_index, read_cap(*info, left), {}, node_pos, info->size});
            expected_use += info->size;
        }
        read_members_in_parallel(reader, path, planned, file_entries_map);
    }

    std::size_t next_planned = 0;
    for (const auto &[member_index, node_pos] : candidates) {
        if (!_is_running.load() || current_mem_used >= solid_mem_limit_bytes)
            return;
        const qint64 left = solid_mem_limit_bytes - current_mem_used;
        const MemberInfo *info = readable(member_index, left);
        if (!info)
            continue;
        const qint64 cap = read_cap(*info, left);
        const auto head_start =
            std::find_if(planned.begin() + next_planned, planned.end(),
                         [index = member_index](const PlannedRead &p) { return p.member_index == index; });
        Result<QByteArray> bytes;
        std::optional<Result<QByteArray>> shared;
        if (head_start != planned.end() && head_start->cap == cap && head_start->bytes) {
            next_planned = std::size_t(head_start - planned.begin()) + 1;
            bytes = std::move(*head_start->bytes);
        } else if (shared_member_reader && reader.format() == ArchiveFormat::seven_zip
                   && (shared = shared_member_reader(path, member_index, members[member_index].name, cap))) {
            bytes = std::move(*shared);
        } else {
            reader.set_member_size_cap(cap);
            bytes = reader.read_member(member_index);
            reader.set_member_size_cap(default_cap);
        }
        if (!bytes.ok() || bytes.value.isEmpty())
            continue;
        file_entries_map[node_pos].cached_bytes = bytes.value;
        current_mem_used += bytes.value.size();
        if (read_ahead_sink)
            read_ahead_sink(file_entries_map[node_pos]);
        if (read_ahead_observer)
            read_ahead_observer(file_entries_map[node_pos]);
    }
}

void ArchiveLoadWorker::read_members_in_parallel(ArchiveReader &reader, const QString &path,
                                                 std::vector<PlannedRead> &planned, const PageList &file_entries_map)
{
    // Archive handles are not shared between threads: every helper opens the file on its own,
    // and this thread reads through the scan's reader. Each planned read is claimed by exactly
    // one thread and written only by it; the joins publish the results.
    std::atomic<std::size_t> next{0};
    // The list is only read while the helpers run.
    const auto read_claimed = [this, &next, &planned, &file_entries_map](ArchiveReader &own) {
        const qint64 default_cap = own.member_size_cap();
        for (std::size_t i = next++; i < planned.size() && _is_running.load(); i = next++) {
            own.set_member_size_cap(planned[i].cap);
            planned[i].bytes = own.read_member(planned[i].member_index);
            own.set_member_size_cap(default_cap);
            // Only a member as large as recorded: the plan kept the budget by those sizes.
            const Result<QByteArray> &read = *planned[i].bytes;
            if (read_ahead_sink && read.ok() && !read.value.isEmpty()
                && read.value.size() <= planned[i].recorded_size) {
                PageNode page = file_entries_map.at(planned[i].node_pos);
                page.cached_bytes = read.value;
                read_ahead_sink(page);
            }
        }
    };
    const int helpers = std::min<int>({kReadAheadThreads, QThread::idealThreadCount(), int(planned.size())}) - 1;
    std::vector<std::thread> threads;
    for (int t = 0; t < helpers; ++t) {
        threads.emplace_back([&path, &read_claimed, members = reader.list().size()] {
            Result<ArchiveReaderPtr> own = open_archive_reader(path);
            if (own.ok() && own.value && own.value->list().size() == members)
                read_claimed(*own.value);
        });
    }
    read_claimed(reader);
    for (std::thread &thread : threads)
        thread.join();
}

void ArchiveLoadWorker::append_tool_listing(const QString &path, const QStringList &hierarchy,
                                            PageList &file_entries_map)
{
    if (!tool_lister || !_is_running.load())
        return;
    const QStringList listed = tool_lister(path, valid_extensions);
    for (const QString &member : listed) {
        // The name stays as the tool listed it (the tool finds the member by it); the name shown
        // takes "\" as a folder separator.
        const QString shown = member_base_name(QString(member).replace(QLatin1Char('\\'), QLatin1Char('/')));
        file_entries_map.append(scanned_page(page_kind::cli_7z, shown, member, hierarchy, path));
    }
}

void ArchiveLoadWorker::append_pdf_pages(const QString &path, const QStringList &hierarchy, PageList &file_entries_map)
{
    int page_count = -1;
    if (pdf_page_counter) {
        page_count = pdf_page_counter(path);
    } else {
        QMutexLocker locker(&fallback_pdf_lock());
        QPdfDocument doc;
        if (doc.load(path) == QPdfDocument::Error::None)
            page_count = PdfPageRenderer::plausible_page_count(doc, QFileInfo(path).size());
        doc.close();
    }
    if (page_count >= 0)
        _opened_as_book = true;
    for (int i = 0; i < page_count; ++i)
        file_entries_map.append(scanned_page(page_kind::pdf, pdf_page_name(i), i, hierarchy, path));
}
