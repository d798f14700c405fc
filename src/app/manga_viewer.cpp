#include "app/manga_viewer.h"

MangaViewer::MangaViewer(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Varnock Viewer v4.6.0"));
    resize(1400, 900);
}

MangaViewer::~MangaViewer() = default;
