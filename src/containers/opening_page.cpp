/*
 * Reads one page of a ZIP book by its position before the book's full scan is done. The list of
 * pages comes from a scan worker run in place, and the member's bytes from a second opening of the
 * same file. Any check that fails on the way gives nothing.
 */
#include "containers/opening_page.h"

#include "containers/archive_load_worker.h"
#include "containers/archive_reader.h"

namespace {

// The scan's own cataloguing, without read-ahead and without the external tool.
PageList listed_pages(const QString &path, const QSet<QString> &valid_extensions)
{
    ArchiveLoadWorker lister(path, valid_extensions, 0);
    lister.pre_extract_page_limit = 0;
    lister.pdf_reader = false;
    lister.seven_zip_reader = false;
    lister.tool_lister = [](const QString &, const QSet<QString> &) { return QStringList(); };
    PageList pages;
    // The direct connection runs the lambda inside run(), so `pages` is filled by the time run()
    // returns; a queued one would wait for an event loop.
    QObject::connect(&lister, &ArchiveLoadWorker::finished, &lister,
                     [&pages](const PageList &listed) { pages = listed; }, Qt::DirectConnection);
    lister.run();
    return pages;
}

bool is_picture(const PageNode &node)
{
    return !is_video_page(node) && !is_unpaginated_text(node);
}

}  // namespace

std::optional<OpeningPage> read_opening_zip_page(const QString &path, const QSet<QString> &valid_extensions,
                                                 int position, qint64 size_cap)
{
    if (position < 0 || detect_archive_format_of_file(path) != ArchiveFormat::zip)
        return std::nullopt;
    const PageList pages = listed_pages(path, valid_extensions);
    if (position >= pages.size())
        return std::nullopt;
    // The position itself is checked too. A placeholder at 0 that expands to 10 pages would move
    // the page at 2 to 11.
    for (int i = 0; i <= position; ++i)
        if (is_unexpanded_placeholder(pages.at(i)))
            return std::nullopt;
    const PageNode &node = pages.at(position);
    if (node.type != page_kind::root_zip || !is_picture(node))
        return std::nullopt;

    Result<ArchiveReaderPtr> opened = open_archive_reader(path);
    if (!opened.ok() || !opened.value)
        return std::nullopt;
    ArchiveReader &reader = *opened.value;
    reader.set_member_size_cap(size_cap);
    // The first member with the node's name decides: if its read fails or is empty, a later
    // duplicate is not tried.
    for (const MemberInfo &m : reader.list()) {
        if (m.name != node.internal_name())
            continue;
        Result<QByteArray> bytes = reader.read_member(m.index);
        if (!bytes.ok() || bytes.value.isEmpty())
            return std::nullopt;
        return OpeningPage{node, bytes.value};
    }
    return std::nullopt;
}

bool is_same_page(const PageNode &a, const PageNode &b)
{
    return a.type == b.type && a.file_path == b.file_path && a.internal_name() == b.internal_name();
}
