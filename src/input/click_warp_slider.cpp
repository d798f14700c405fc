#include "input/click_warp_slider.h"

ClickWarpSlider::ClickWarpSlider(Qt::Orientation orientation, QWidget *parent)
    : QSlider(orientation, parent)
{
}
