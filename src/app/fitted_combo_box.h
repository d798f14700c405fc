#pragma once

#include <QComboBox>

// A combo box never narrower than its minimum width and wide enough to show its longest item
// whole in the fonts in use. QComboBox alone sizes itself by the items' ink, which in many fonts
// is narrower than the room the text takes when drawn, so that the longest item lost its last
// letters by a pixel or two depending on the fonts installed.
class FittedComboBox : public QComboBox {
public:
    explicit FittedComboBox(int min_width, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // `hint` widened until the label's room holds the longest item.
    QSize fitted(QSize hint) const;

    // Not the widget's minimum width: that would let a layout squeeze the box down to it.
    int _min_width;
};
