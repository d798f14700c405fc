#pragma once

#include <QGraphicsView>

class MangaViewer;

// The page canvas: shows the left and right page of the current spread.
class MangaCanvasView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MangaCanvasView(MangaViewer *parent);

    MangaViewer *viewer = nullptr;
    int sniper_mode = 0;
};
