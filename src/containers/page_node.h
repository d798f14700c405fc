#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

// What kind of page a node is, which says where its bytes come from: a file on disk, a member
// of an archive on disk (ZIP, 7z, RAR, or through the external 7z tool), a member of an inner
// archive held in memory, a PDF page, a drawn text page, or the placeholder of an inner archive
// still to be expanded. `none` is a node of no kind (nothing can be read from it).
enum class PageKind {
    none,
    local_file,
    root_zip,
    root_7z,
    root_rar,
    root_rar_nested,
    zip_data,
    seven_zip_data,
    rar_data,
    cli_7z,
    pdf,
    text_page,
};

// The kind's text, as tools print it ("local_file", "7z_data", ...; empty for none), and back
// (none for a text that names no kind).
QString page_kind_name(PageKind kind);
PageKind page_kind_from_name(const QString &name);

// One page of the open book: what kind of page it is, the name shown for it and where its
// bytes come from. Absent keys read as empty (empty text, false, no buffer).
struct PageNode {
    PageKind type = PageKind::none;
    QString display_name;
    QString file_path;
    QVariant internal_path;  // member name (QString) or PDF page number (int)
    // The member's position in its archive's stored order, where the scan or expansion knew it
    // (-1 otherwise): members listed under one name are told apart by it.
    int member_index = -1;
    QStringList hierarchy;
    // The whole inner archive, shared by every page made from it; its identity names the
    // inner archive's open handles.
    std::shared_ptr<const QByteArray> raw_bytes_source;
    QByteArray cached_bytes;
    QString sub_ext;
    bool is_unextracted = false;
    bool is_temp_file = false;
    QString temp_file_path;
    QString page_text;
    bool is_markdown = false;

    QString internal_name() const { return internal_path.toString(); }
    bool has_internal_path() const { return internal_path.isValid(); }
};

// The open book's pages in reading order.
//
// Threads: the open book's list (Book::pages) is changed only on the main thread, and every
// change (a book installed, a placeholder or text file expanded in place, temporary-file keys
// added) runs under the Book's lock through the helpers below, as one step. The main thread, the
// only writer, may read the list without the lock. Any other thread (the preload thread) must
// not touch the list directly: it takes a copy of one node, or the page count, with
// page_node_copy() / page_count_locked() (Book::page_copy, Book::page_count_copy). A copy shares
// the node's byte buffers (QByteArray and the inner archive are implicitly shared / reference
// counted), so it is cheap.
using PageList = QList<PageNode>;

// Short names of the kinds.
namespace page_kind {
inline constexpr PageKind local_file = PageKind::local_file;
inline constexpr PageKind root_zip = PageKind::root_zip;
inline constexpr PageKind root_7z = PageKind::root_7z;
inline constexpr PageKind root_rar = PageKind::root_rar;
inline constexpr PageKind root_rar_nested = PageKind::root_rar_nested;
inline constexpr PageKind zip_data = PageKind::zip_data;
inline constexpr PageKind seven_zip_data = PageKind::seven_zip_data;
inline constexpr PageKind rar_data = PageKind::rar_data;
inline constexpr PageKind cli_7z = PageKind::cli_7z;
inline constexpr PageKind pdf = PageKind::pdf;
inline constexpr PageKind text_page = PageKind::text_page;
}  // namespace page_kind

// The text after the last "/" of a member name.
QString member_base_name(const QString &name);
// ".jpg" for "a/B.JPG": the base name's text from its last ".", lower-cased; empty when that dot
// is the first or the last character of the base name ("a/.jpg", "page.") or there is none.
QString member_extension(const QString &name);

// A page shown as a video: its display name ends in a video extension (any case).
bool is_video_page(const PageNode &node);
// A name (path or member name) of a text file: its extension is ".txt" or ".md".
bool is_text_file_name(const QString &name);
// A ".txt" or ".md" page not split into text pages yet: a text file on disk (tested by its
// file_path) or a text member of an archive (tested by the member's own name, since its
// file_path is the archive).
bool is_unpaginated_text(const PageNode &node);
// A nested-archive placeholder still waiting to be expanded.
bool is_unexpanded_placeholder(const PageNode &node);

// The "._" files that macOS leaves beside real ones are never pages.
bool is_mac_resource_name(const QString &base_name);

// Changes of the shared page list, each one step under `lock`.
void install_page_list(PageList &list, QMutex &lock, PageList pages);
// Replaces the node at `index` by `pages` (at least one); false when `index` is out of range.
bool splice_page_list(PageList &list, QMutex &lock, int index, const PageList &pages);
// Records the temporary file a video page was written to; false when `index` is out of range.
bool set_page_temp_file(PageList &list, QMutex &lock, int index, const QString &temp_path);
// Readers on other threads.
std::optional<PageNode> page_node_copy(const PageList &list, QMutex &lock, int index);
int page_count_locked(const PageList &list, QMutex &lock);
