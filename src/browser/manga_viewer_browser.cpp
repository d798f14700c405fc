// Folder tree, middle file list, quick access and file mode.
#include "app/manga_viewer.h"

void MangaViewer::update_middle_file_list(const QString &folder_path)
{
    Q_UNUSED(folder_path);
}

void MangaViewer::collapse_all_tree()
{
}

void MangaViewer::navigate_to_parent_tree()
{
}

void MangaViewer::navigate_up_tree()
{
}

void MangaViewer::navigate_down_tree()
{
}

void MangaViewer::navigate_enter_tree()
{
}

void MangaViewer::sync_middle_list_from_tree_index(const QModelIndex &index)
{
    Q_UNUSED(index);
}

void MangaViewer::request_tree_expand(const QString &path)
{
    Q_UNUSED(path);
}

void MangaViewer::expand_to_index(const QString &path)
{
    Q_UNUSED(path);
}

void MangaViewer::on_directory_loaded(const QString &path)
{
    Q_UNUSED(path);
}

void MangaViewer::on_tree_clicked(const QModelIndex &index)
{
    Q_UNUSED(index);
}

void MangaViewer::show_tree_menu(const QPoint &position)
{
    Q_UNUSED(position);
}

void MangaViewer::file_list_item_clicked(QListWidgetItem *item)
{
    Q_UNUSED(item);
}

void MangaViewer::show_file_list_menu(const QPoint &position)
{
    Q_UNUSED(position);
}

void MangaViewer::on_sort_axis_changed(int index)
{
    Q_UNUSED(index);
}

void MangaViewer::toggle_sort_order()
{
}

void MangaViewer::on_quick_access_group_selected(int index)
{
    Q_UNUSED(index);
}

void MangaViewer::on_quick_access_group_renamed()
{
}

void MangaViewer::remove_current_quick_access_group()
{
}

void MangaViewer::on_quick_access_clicked(QListWidgetItem *item)
{
    Q_UNUSED(item);
}

void MangaViewer::show_quick_access_menu(const QPoint &position)
{
    Q_UNUSED(position);
}

void MangaViewer::apply_tree_filter_config()
{
}
