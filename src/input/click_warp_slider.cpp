#include "input/click_warp_slider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

ClickWarpSlider::ClickWarpSlider(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent) { }

int ClickWarpSlider::value_at(int x) const
{
    const int w = std::max(1, width());
    double ratio = std::clamp(double(x) / w, 0.0, 1.0);
    if (invertedAppearance())
        ratio = 1.0 - ratio;
    const int value = minimum() + int(std::lround(ratio * (maximum() - minimum())));
    return std::clamp(value, minimum(), maximum());
}

void ClickWarpSlider::paintEvent(QPaintEvent *event)
{
    if (polished_inverted_ != invertedAppearance()) {
        polished_inverted_ = invertedAppearance();
        style()->unpolish(this);
        style()->polish(this);
    }
    QSlider::paintEvent(event);
}

void ClickWarpSlider::mousePressEvent(QMouseEvent *event)
{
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
    setValue(value_at(event->position().toPoint().x()));
    event->accept();
    Q_EMIT sliderReleased();
}
