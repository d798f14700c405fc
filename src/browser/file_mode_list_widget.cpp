#include "browser/file_mode_list_widget.h"

#include "app/manga_viewer.h"
#include "browser/file_mode_drops.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

FileModeListWidget::FileModeListWidget(QWidget *parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}

QMimeData *FileModeListWidget::mimeData(const QList<QListWidgetItem *> &items) const
{
    if (!viewer || !viewer->is_file_mode)
        return nullptr;
    QList<QUrl> urls;
    for (const QListWidgetItem *item : items) {
        if (!item || item->text().contains(QStringLiteral("📁 ..")))
            continue;
        const QString path = item->data(Qt::UserRole).toString();
        if (!path.isEmpty() && QFileInfo::exists(path))
            urls.append(QUrl::fromLocalFile(path));
    }
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void FileModeListWidget::dragEnterEvent(QDragEnterEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void FileModeListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    answer_file_mode_drag(viewer, event);
}

void FileModeListWidget::dropEvent(QDropEvent *event)
{
    if (!file_mode_takes_drag(viewer, event)) {
        event->ignore();
        return;
    }
    QString destination = viewer->current_middle_folder;
    if (const QListWidgetItem *row = itemAt(event->position().toPoint())) {
        const QString path = row->data(Qt::UserRole).toString();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            destination = path;
    }
    const QStringList paths = dropped_local_paths(event);
    const bool is_move = viewer->determine_drop_is_move(event);
    viewer->copy_or_move_files(paths, destination, is_move);
    finish_file_mode_drop(event);
}
