/*
 * Answers questions about page nodes and member names, and changes or reads the page list shared
 * between threads. The tests depend only on their arguments. The list functions take the list
 * together with its mutex; replacing the list goes through install_page_list(), which keeps the
 * locked part down to two swaps. splice_page_list() reads the list before that lock is taken, so
 * no other thread may change the list during the call.
 */
#include "containers/page_node.h"

#include <QMutexLocker>

namespace {

struct KindName {
    PageKind kind;
    const char *name;
};

// Both lookups below use this table, so a new kind needs a row here. PageKind::none has none: it
// gives an empty name, and an unknown name gives none.
constexpr KindName kKindNames[] = {
    {PageKind::local_file, "local_file"},
    {PageKind::root_zip, "root_zip"},
    {PageKind::root_7z, "root_7z"},
    {PageKind::root_rar, "root_rar"},
    {PageKind::root_rar_nested, "root_rar_nested"},
    {PageKind::zip_data, "zip_data"},
    {PageKind::seven_zip_data, "7z_data"},
    {PageKind::rar_data, "rar_data"},
    {PageKind::cli_7z, "cli_7z"},
    {PageKind::pdf, "pdf"},
    {PageKind::text_page, "text_page"},
};

}  // namespace

QString page_kind_name(PageKind kind)
{
    for (const KindName &entry : kKindNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

PageKind page_kind_from_name(const QString &name)
{
    for (const KindName &entry : kKindNames) {
        if (name == QLatin1String(entry.name))
            return entry.kind;
    }
    return PageKind::none;
}

// Without a "/" lastIndexOf() gives -1 and the whole name is kept; "a/b.jpg" gives "b.jpg" and
// "a/" an empty name.
QString member_base_name(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

QString member_extension(const QString &name)
{
    const QString base = member_base_name(name);
    const qsizetype dot = base.lastIndexOf(u'.');
    // Covers no dot (-1), a leading dot (0) and a trailing one: ".jpg" and "page." have no
    // extension, while "a/p.01.JPG" gives ".jpg".
    if (dot <= 0 || dot == base.size() - 1)
        return {};
    return base.mid(dot).toLower();
}

// Compares name endings, not member_extension(), so a file named just ".mp4" counts as a video.
bool is_video_page(const PageNode &node)
{
    static const QStringList video_endings = {QStringLiteral(".mp4"), QStringLiteral(".m4v"),  QStringLiteral(".mov"),
                                              QStringLiteral(".avi"), QStringLiteral(".webm"), QStringLiteral(".mkv")};
    const QString name = node.display_name.toLower();
    for (const QString &ending : video_endings) {
        if (name.endsWith(ending))
            return true;
    }
    return false;
}

bool is_unpaginated_text(const PageNode &node)
{
    if (node.type == page_kind::text_page || node.type == page_kind::root_rar_nested)
        return false;
    // A member's own name decides for archive pages; display_name is its base name, with any
    // "\" of a RAR name already turned into "/".
    return is_text_file_name(node.type == page_kind::local_file ? node.file_path : node.display_name);
}

bool is_text_file_name(const QString &name)
{
    const QString ext = member_extension(name);
    return ext == QLatin1String(".txt") || ext == QLatin1String(".md");
}

bool is_unexpanded_placeholder(const PageNode &node)
{
    return node.type == page_kind::root_rar_nested && node.is_unextracted;
}

bool is_mac_resource_name(const QString &base_name)
{
    return base_name.startsWith(QLatin1String("._"));
}

void install_page_list(PageList &list, QMutex &lock, PageList pages)
{
    PageList old;
    {
        QMutexLocker locker(&lock);
        // After the first swap `list` is empty and `old` holds its nodes; the second moves the new
        // ones in.
        old.swap(list);
        list.swap(pages);
    }
    // The old nodes (and the inner archives only they hold) are freed outside the lock.
}

bool splice_page_list(PageList &list, QMutex &lock, int index, const PageList &pages)
{
    // Empty `pages` are refused, so a node is never replaced by nothing.
    if (index < 0 || index >= list.size() || pages.isEmpty())
        return false;
    PageList next;
    // The node at `index` gives way to the new ones: 5 nodes with 3 spliced in at 2 make 2 + 3 + 2
    // = 7.
    next.reserve(list.size() - 1 + pages.size());
    next.append(list.mid(0, index));
    next.append(pages);
    next.append(list.mid(index + 1));
    install_page_list(list, lock, std::move(next));
    return true;
}

bool set_page_temp_file(PageList &list, QMutex &lock, int index, const QString &temp_path)
{
    // Held over both the range check and the write, so the list cannot be replaced by a shorter
    // one in between.
    QMutexLocker locker(&lock);
    if (index < 0 || index >= list.size())
        return false;
    PageNode &node = list[index];
    node.is_temp_file = true;
    node.temp_file_path = temp_path;
    return true;
}

// The copy is made under the lock, so the caller can go on using it after the list is replaced.
std::optional<PageNode> page_node_copy(const PageList &list, QMutex &lock, int index)
{
    QMutexLocker locker(&lock);
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list.at(index);
}

int page_count_locked(const PageList &list, QMutex &lock)
{
    QMutexLocker locker(&lock);
    return int(list.size());
}
