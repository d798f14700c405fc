#pragma once

#include <QListWidget>

class MangaViewer;

// The middle file list; takes drops and drags its rows out while file mode is on.
class FileModeListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit FileModeListWidget(QWidget *parent = nullptr);

    MangaViewer *viewer = nullptr;

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
