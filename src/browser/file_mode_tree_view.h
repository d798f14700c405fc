#pragma once

#include "display/file_drop_target.h"

#include <QTreeView>

// The folder tree; takes drops while file mode is on and hands them on for a copy or move into
// the folder dropped on.
class FileModeTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FileModeTreeView(QWidget *parent = nullptr);

    void set_file_mode(bool on) { _drops.set_file_mode(on); }

Q_SIGNALS:
    // `destination` is the folder dropped on (the folder of a file dropped on), or empty for the
    // folder listed in the middle pane.
    void files_dropped(const QStringList &paths, const QString &destination, bool is_move);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    FileDropTarget _drops;
};
