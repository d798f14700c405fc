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
    // Polishes the slider again when it is drawn the other way round: style sheet rules that
    // select on its invertedAppearance (which side of the handle is filled) are matched only
    // when it is polished.
    void paintEvent(QPaintEvent *event) override;

private:
    bool polished_inverted_ = false;
};
