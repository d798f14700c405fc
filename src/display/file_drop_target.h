#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QDropEvent;
class QWidget;

// What a file-mode drop carries: the local files dropped and whether they are to be moved.
struct FileDrop {
    QStringList paths;
    bool is_move = false;
};

// The drag handling that the folder tree, the middle list and the canvas share: while file mode
// is on they take drags that carry URLs; otherwise the drag goes on to the enclosing widgets (the
// window opens what is dropped on it). Never the view's own handling, so that no rows move.
class FileDropTarget {
public:
    void set_file_mode(bool on) { _file_mode = on; }
    bool file_mode() const { return _file_mode; }

    // True when file mode is on and the drag carries URLs.
    bool takes(const QDropEvent *event) const;

    // For drag enter and drag move: accepts the proposed action when file mode takes the drag,
    // else ignores it.
    void answer_drag(QDropEvent *event) const;

    // For the drop. When file mode takes it, ends it and returns what was dropped; else ignores it
    // and returns nothing. The program copies or moves the files itself, so the drag's source is
    // told "copied" (or nothing, when it offered no copy) whatever was proposed: a source told
    // "moved" may remove its side (rows of the list, or another program's files), even for items
    // this drop skips.
    std::optional<FileDrop> take_drop(QDropEvent *event) const;

private:
    bool _file_mode = false;
};

// Marks `view` as one of the program's own file views: what is dragged out of it and dropped in
// file mode is moved, whatever the drag proposed.
void mark_as_moving_drag_source(QWidget *view);

// The drop moves its items: it comes from a marked view or proposes a move.
bool drop_is_move(const QDropEvent *event);

// The local-file paths of the drag's URLs, in their order; other URLs are left out.
QStringList dropped_local_paths(const QDropEvent *event);
