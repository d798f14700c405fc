#pragma once

#include <QSlider>

// The page slider: a left click off the handle jumps to the clicked position.
class ClickWarpSlider : public QSlider {
    Q_OBJECT
public:
    ClickWarpSlider(Qt::Orientation orientation, QWidget *parent);

    // The value a click at `x` pixels selects: x over the width across the range, mirrored when
    // the appearance is inverted, clamped to the range.
    int value_at(int x) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
