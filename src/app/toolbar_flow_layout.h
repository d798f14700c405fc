#pragma once

#include <QLayout>
#include <QList>

// Lays its items out left to right in lines as wide as the layout, each at its natural size, and
// starts a new line where the next one would not fit, so that no item is cut or pushed out of
// sight. Separators split the items into groups: a group that does not fit on the rest of a line
// moves to the next line whole (only a group wider than a line is broken up), and a separator
// that would end or start a line is hidden. Items of one line are centred on it vertically.
class ToolbarFlowLayout : public QLayout {
public:
    explicit ToolbarFlowLayout(QWidget *parent = nullptr);
    ~ToolbarFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    // Adds `widget` as the separator between the group before it and the group after it.
    void add_separator(QWidget *widget);

    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    struct Entry {
        QLayoutItem *item = nullptr;
        bool separator = false;
    };
    // Places the items inside `rect` (when `apply`) and gives the height they take.
    int arrange(const QRect &rect, bool apply) const;

    QList<Entry> entries;
};
