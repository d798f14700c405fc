#pragma once

#include "display/file_drop_target.h"

#include <QListWidget>

// The middle file list; takes drops and drags its rows out while file mode is on.
class FileModeListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit FileModeListWidget(QWidget *parent = nullptr);

    void set_file_mode(bool on) { _drops.set_file_mode(on); }

Q_SIGNALS:
    // `destination` is the folder row dropped on, or empty for the folder listed.
    void files_dropped(const QStringList &paths, const QString &destination, bool is_move);

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    FileDropTarget _drops;
};
