#pragma once

// The width a combo box draws its current item's text in: its edit field, less the pixel the
// style leaves on either side.
#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

inline int combo_label_room(const QComboBox &box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.frame = true;
    return box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width() - 2;
}
