// Files and folders dropped onto the window, and the corner handles' drags and double click.
#include "app/manga_viewer.h"

#include "core/file_kinds.h"
#include "input/window_handles.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWindow>

namespace {

bool carries_urls(const QDropEvent *event)
{
    return event->mimeData() && event->mimeData()->hasUrls();
}

}  // namespace

// The page canvas, the folder tree and the middle list pass drags on outside file mode, so a
// drag anywhere on the window arrives here unless file mode takes it there.
void MangaViewer::dragEnterEvent(QDragEnterEvent *event)
{
    if (carries_urls(event))
        event->acceptProposedAction();
    else
        QMainWindow::dragEnterEvent(event);
}

// A view that declines the drag ignores its moves too; they are taken here again, or the drop
// would be refused over that view.
void MangaViewer::dragMoveEvent(QDragMoveEvent *event)
{
    if (carries_urls(event))
        event->acceptProposedAction();
    else
        QMainWindow::dragMoveEvent(event);
}

// The first dropped path is revealed in the tree, listed in the middle list and opened: a folder
// as the book, an image, video or text file as a page of its folder, anything else as a
// container.
void MangaViewer::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = carries_urls(event) ? event->mimeData()->urls() : QList<QUrl>();
    const QString path = urls.isEmpty() ? QString() : urls.first().toLocalFile();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        QMainWindow::dropEvent(event);
        return;
    }
    request_tree_expand(path);
    update_middle_file_list(path);
    load_target(path, is_single_page_file(path));
    event->acceptProposedAction();
}

void MangaViewer::on_drag_handle_double_click()
{
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = this->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    switch (handle_double_click_action(isMaximized(), width(), available.width())) {
    case HandleDoubleClick::show_normal:
        showNormal();
        break;
    case HandleDoubleClick::show_maximised:
        showMaximized();
        break;
    case HandleDoubleClick::centre_medium:
        setGeometry(centred_medium_geometry(available));
        break;
    }
}

void MangaViewer::set_window_fixed(bool fixed)
{
    if (fixed) {
        setMinimumSize(size());
        setMaximumSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void MangaViewer::_press_drag_handle(HandleCorner corner, Qt::Edges edges, const QMouseEvent *press)
{
    const bool resizing = press->modifiers().testFlag(Qt::ShiftModifier);
    _handle_drag.press(corner, press->globalPosition().toPoint(), frameGeometry().topLeft(), geometry(), resizing);
    QWindow *window = windowHandle();
    _handle_drag_by_system = window && (resizing ? window->startSystemResize(edges) : window->startSystemMove());
    // The layout stays as it is while the window moves under the cursor. A move the window
    // system makes may end without a release reaching the handle, so it pins nothing.
    if (!resizing && !_handle_drag_by_system)
        set_window_fixed(true);
}

void MangaViewer::_drag_window_by_handle(const QMouseEvent *move)
{
    const QPoint cursor = move->globalPosition().toPoint();
    if (_handle_drag.is_resizing())
        setGeometry(_handle_drag.resized_geometry(cursor, geometry()));
    else
        this->move(_handle_drag.moved_frame_position(cursor));
}
