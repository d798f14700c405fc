/*
 * Keeps the answers to file-mode drags in one place. file_mode_takes_drag() is the gate, and the
 * paths are read only after it has said yes.
 */
#include "browser/file_mode_drops.h"

#include "app/manga_viewer.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

bool file_mode_takes_drag(const MangaViewer *viewer, const QDropEvent *event)
{
    return viewer && viewer->is_file_mode && event->mimeData() && event->mimeData()->hasUrls();
}

QStringList dropped_local_paths(const QDropEvent *event)
{
    QStringList paths;
    // The mime data is used unchecked here, so the caller must have had true from
    // file_mode_takes_drag().
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

void answer_file_mode_drag(const MangaViewer *viewer, QDropEvent *event)
{
    if (file_mode_takes_drag(viewer, event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void finish_file_mode_drop(QDropEvent *event)
{
    // The action is set first and confirmed with accept(); acceptProposedAction() would put the
    // proposed one back.
    event->setDropAction(event->possibleActions() & Qt::CopyAction ? Qt::CopyAction
                                                                   : Qt::IgnoreAction);
    event->accept();
}
