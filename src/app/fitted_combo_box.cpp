#include "app/fitted_combo_box.h"

#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

FittedComboBox::FittedComboBox(int min_width, QWidget *parent) : QComboBox(parent), _min_width(min_width)
{
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize FittedComboBox::sizeHint() const
{
    return fitted(QComboBox::sizeHint());
}

QSize FittedComboBox::minimumSizeHint() const
{
    return fitted(QComboBox::minimumSizeHint());
}

QSize FittedComboBox::fitted(QSize hint) const
{
    int longest = 0;
    for (int i = 0; i < count(); ++i)
        longest = std::max(longest, fontMetrics().horizontalAdvance(itemText(i)));
    // The style draws the label a pixel inside the edit field on either side, clipped to it.
    const int needed = longest + 2;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int width = std::max(hint.width(), _min_width);
    // The frame and the arrow take the same room at any width; a style that says otherwise gets
    // a few more tries.
    for (int pass = 0; pass < 4; ++pass) {
        option.rect = QRect(0, 0, width, hint.height());
        const int room =
            style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
        if (room >= needed)
            break;
        width += needed - room;
    }
    hint.setWidth(width);
    return hint;
}
