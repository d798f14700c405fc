/*
 * Decides whether a drag is taken, which needs file mode and URLs, and reads a drop into local
 * paths plus a copy-or-move flag.
 */
#include "display/file_drop_target.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

const char *const moving_source_property = "varnock_moving_drag_source";

}  // namespace

bool FileDropTarget::takes(const QDropEvent *event) const
{
    return _file_mode && event->mimeData() && event->mimeData()->hasUrls();
}

void FileDropTarget::answer_drag(QDropEvent *event) const
{
    if (takes(event))
        event->acceptProposedAction();
    else
        event->ignore();
}

std::optional<FileDrop> FileDropTarget::take_drop(QDropEvent *event) const
{
    if (!takes(event)) {
        event->ignore();
        return std::nullopt;
    }
    FileDrop drop{dropped_local_paths(event), drop_is_move(event)};
    // Reports a copy even for a move, since a drag source told of a move may remove its originals
    // itself; the flag in FileDrop carries the move instead.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction : Qt::IgnoreAction);
    event->accept();
    return drop;
}

void mark_as_moving_drag_source(QWidget *view)
{
    view->setProperty(moving_source_property, true);
}

bool drop_is_move(const QDropEvent *event)
{
    // The source is null for a drag from another application, and then the proposed action
    // decides.
    const QObject *source = event->source();
    if (source && source->property(moving_source_property).toBool())
        return true;
    return event->proposedAction() == Qt::MoveAction;
}

QStringList dropped_local_paths(const QDropEvent *event)
{
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}
