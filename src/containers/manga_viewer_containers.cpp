// Opening a book and reading its pages.
#include "app/manga_viewer.h"

#include "containers/archive_load_worker.h"

void MangaViewer::load_target(const QString &path, bool is_direct_image)
{
    Q_UNUSED(path);
    Q_UNUSED(is_direct_image);
}

void MangaViewer::on_archive_map_finished(const PageList &file_entries_map)
{
    Q_UNUSED(file_entries_map);
}

void MangaViewer::on_archive_load_error(const QString &error_message)
{
    Q_UNUSED(error_message);
}

bool MangaViewer::ensure_unrar_installed()
{
    return false;
}

QByteArray MangaViewer::extract_bytes_from_node(const PageNode &node)
{
    Q_UNUSED(node);
    return {};
}

QByteArray MangaViewer::_extract_rar_bytes_via_dll(const QString &rar_path, const QString &target_name)
{
    Q_UNUSED(rar_path);
    Q_UNUSED(target_name);
    return {};
}

QByteArray MangaViewer::_extract_nested_rar_bytes_via_dll(
    const std::shared_ptr<const QByteArray> &raw_data, const QString &ipath)
{
    Q_UNUSED(raw_data);
    Q_UNUSED(ipath);
    return {};
}

bool MangaViewer::expand_text_file_at(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MangaViewer::expand_nested_archive_at(int index)
{
    Q_UNUSED(index);
    return false;
}

bool MangaViewer::expand_nested_archive_at_7z(int index)
{
    Q_UNUSED(index);
    return false;
}

QImage MangaViewer::render_text_to_image(const QString &text, bool is_markdown)
{
    Q_UNUSED(text);
    Q_UNUSED(is_markdown);
    return {};
}

void MangaViewer::clear_pdf_cache()
{
}

void MangaViewer::clear_archive_handle_pool()
{
}
