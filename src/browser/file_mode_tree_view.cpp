#include "browser/file_mode_tree_view.h"

#include "app/manga_viewer.h"
#include "browser/file_mode_drops.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>

FileModeTreeView::FileModeTreeView(QWidget *parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

void FileModeTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void FileModeTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void FileModeTreeView::dropEvent(QDropEvent *event)
{
    if (!file_mode_takes_drag(viewer, event)) {
        event->ignore();
        return;
    }
    QString destination = viewer->current_middle_folder;
    const QModelIndex index = indexAt(event->position().toPoint());
    const QString path =
        index.isValid() ? index.data(QFileSystemModel::FilePathRole).toString() : QString();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        destination = info.isDir() ? path : info.path();
    }
    const QStringList paths = dropped_local_paths(event);
    const bool is_move = viewer->determine_drop_is_move(event);
    viewer->copy_or_move_files(paths, destination, is_move);
    finish_file_mode_drop(event);
}
