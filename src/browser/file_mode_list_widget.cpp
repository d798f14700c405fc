#include "browser/file_mode_list_widget.h"

FileModeListWidget::FileModeListWidget(QWidget *parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
}
