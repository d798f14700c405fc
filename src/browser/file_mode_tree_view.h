#pragma once

#include <QTreeView>

class MangaViewer;

// The folder tree; takes drops while file mode is on.
class FileModeTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit FileModeTreeView(QWidget *parent = nullptr);

    MangaViewer *viewer = nullptr;
};
