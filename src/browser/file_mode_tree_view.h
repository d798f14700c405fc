#pragma once

#include <QTreeView>

class MangaViewer;

// The folder tree; takes drops while file mode is on and copies or moves them into the folder
// dropped on.
class FileModeTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FileModeTreeView(QWidget *parent = nullptr);

    MangaViewer *viewer = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
