/*
 * Turns a left press off the handle into a value and reports it as a finished move, while presses
 * on the handle and other buttons go to QSlider.
 */
#include "input/click_warp_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

ClickWarpSlider::ClickWarpSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) { }

int ClickWarpSlider::value_at(double x) const
{
    const double w = std::max(1, width());
    // For a range of 0 to 9 and a width of 100, x = 55 gives 4.95, cut to 4, or 9 - 4 = 5 when
    // inverted.
    const double raw = std::trunc(minimum() + double(maximum() - minimum()) * x / w);
    const double value = invertedAppearance() ? double(maximum()) + minimum() - raw : raw;
    return int(std::clamp(value, double(minimum()), double(maximum())));
}

void ClickWarpSlider::paintEvent(QPaintEvent *event)
{
    if (polished_inverted_ != invertedAppearance()) {
        // Stored before the polish, so a repaint that follows from it does not polish again.
        polished_inverted_ = invertedAppearance();
        style()->unpolish(this);
        style()->polish(this);
    }
    QSlider::paintEvent(event);
}

void ClickWarpSlider::mousePressEvent(QMouseEvent *event)
{
    // A slider of no width has no scale and no handle to press on, whatever the style reports.
    if (width() <= 0)
        return;
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    if (handle.contains(event->position().toPoint())) {
        QSlider::mousePressEvent(event);
        return;
    }
    // The value is set first, so a slot run by sliderReleased reads the new position.
    setValue(value_at(event->position().x()));
    event->accept();
    Q_EMIT sliderReleased();
}

void ClickWarpSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        Q_EMIT sliderReleased();
}
