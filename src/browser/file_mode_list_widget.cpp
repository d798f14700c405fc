/*
 * A list whose rows can be dragged out as file URLs and which takes dropped files in file mode.
 * Every drag and drop is first put to _drops. The widget moves no files itself: a drop that was
 * taken leaves as the files_dropped signal, with its paths, destination and whether it is a move.
 */
#include "browser/file_mode_list_widget.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

FileModeListWidget::FileModeListWidget(QWidget *parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    mark_as_moving_drag_source(this);
}

QMimeData *FileModeListWidget::mimeData(const QList<QListWidgetItem *> &items) const
{
    // With no mime data the view starts no drag, so rows cannot be dragged out outside file mode.
    if (!_drops.file_mode())
        return nullptr;
    QList<QUrl> urls;
    for (const QListWidgetItem *item : items) {
        // The row leading to the parent folder is known by its text and is never dragged along.
        if (!item || item->text().contains(QStringLiteral("📁 ..")))
            continue;
        const QString path = item->data(Qt::UserRole).toString();
        // Rows whose file has since disappeared are left out; if none remain, there is no drag.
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
    _drops.answer_drag(event);
}

void FileModeListWidget::dragMoveEvent(QDragMoveEvent *event)
{
    _drops.answer_drag(event);
}

void FileModeListWidget::dropEvent(QDropEvent *event)
{
    const QListWidgetItem *row = itemAt(event->position().toPoint());
    const auto drop = _drops.take_drop(event);
    if (!drop)
        return;
    // Stays empty for a drop on blank space or on a row that is not a folder, so receivers of the
    // signal must handle an empty destination.
    QString destination;
    if (row) {
        const QString path = row->data(Qt::UserRole).toString();
        if (!path.isEmpty() && QFileInfo(path).isDir())
            destination = path;
    }
    Q_EMIT files_dropped(drop->paths, destination, drop->is_move);
}
