/*
 * Turns drag events over the folder tree into a request to copy or move files. The drop helper
 * judges each drag and yields the dropped paths; this view adds the folder under the pointer and
 * emits files_dropped.
 */
#include "browser/file_mode_tree_view.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>

FileModeTreeView::FileModeTreeView(QWidget *parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    mark_as_moving_drag_source(this);
}

void FileModeTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    _drops.answer_drag(event);
}

void FileModeTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    _drops.answer_drag(event);
}

void FileModeTreeView::dropEvent(QDropEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto drop = _drops.take_drop(event);
    if (!drop)
        return;
    QString destination;
    const QString path = index.isValid() ? index.data(QFileSystemModel::FilePathRole).toString() : QString();
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        // Dropping on /a/b.txt yields /a, dropping on the folder /a also yields /a.
        destination = info.isDir() ? path : info.path();
    }
    Q_EMIT files_dropped(drop->paths, destination, drop->is_move);
}
