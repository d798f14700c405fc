#include "display/manga_canvas_view.h"

#include "app/manga_viewer.h"

MangaCanvasView::MangaCanvasView(MangaViewer *parent) : QGraphicsView(parent), viewer(parent)
{
}
