#pragma once

#include <QListWidget>

class MangaViewer;

// The middle file list; takes drops and drags its rows out while file mode is on.
class FileModeListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit FileModeListWidget(QWidget *parent = nullptr);

    MangaViewer *viewer = nullptr;
};
