#pragma once

#include <QSlider>

// The page slider: a left click off the handle jumps to the clicked position.
class ClickWarpSlider : public QSlider {
    Q_OBJECT
public:
    ClickWarpSlider(Qt::Orientation orientation, QWidget *parent);
};
