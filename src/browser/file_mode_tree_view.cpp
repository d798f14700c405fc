#include "browser/file_mode_tree_view.h"

FileModeTreeView::FileModeTreeView(QWidget *parent) : QTreeView(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}
