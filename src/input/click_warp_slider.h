#pragma once

#include <QSlider>

// The page slider: a left click off the handle jumps to the clicked position.
class ClickWarpSlider : public QSlider {
    Q_OBJECT
public:
    ClickWarpSlider(Qt::Orientation orientation, QWidget *parent);

    // The value a click at `x` (in pixels, fractions included) selects: the whole widget width is the scale, the value is
    // truncated (the maximum is reached only at the right edge), mirrored when the appearance is
    // inverted, and clamped to the range. Meaningful only for a width above 0.
    int value_at(double x) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    // A left release also reports the slider released, so a click that jumped at the press is
    // completed a second time and a drag of the handle ends with the report twice.
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Polishes the slider again when it is drawn the other way round: style sheet rules that
    // select on its invertedAppearance (which side of the handle is filled) are matched only
    // when it is polished.
    void paintEvent(QPaintEvent *event) override;

private:
    bool polished_inverted_ = false;
};
