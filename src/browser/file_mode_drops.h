#pragma once

#include <QStringList>

class MangaViewer;
class QDropEvent;

// What the file-mode views share about drags: whether the window takes one, and the local paths
// it carries.

// True when `viewer` is set, file mode is on and the drag carries URLs.
bool file_mode_takes_drag(const MangaViewer *viewer, const QDropEvent *event);

// The local-file paths of the drag's URLs, in their order; other URLs are left out.
QStringList dropped_local_paths(const QDropEvent *event);

// Accepts the drag's proposed action when the window takes it, else ignores it so that it goes
// on to the enclosing widgets; never the view's own handling, so that no rows move.
void answer_file_mode_drag(const MangaViewer *viewer, QDropEvent *event);

// Ends a drop that file mode carried out. The program copies or moves the files itself, so the
// drag's source is told "copied" (or nothing, when it offered no copy) whatever was proposed: a
// source told "moved" may remove its side (rows of the list, or another program's files), even
// for items this drop skipped.
void finish_file_mode_drop(QDropEvent *event);
