/*
 * Flows toolbar items over as many lines as the width demands. Measuring and placing share one
 * routine: heightForWidth() runs arrange() without applying it, and setGeometry() runs it again
 * with real effects, so the height announced matches the lines produced. The entries list is the
 * only state kept between calls, and its order is the order on screen. Any change to the wrapping
 * rules belongs in arrange(), or the two answers drift apart.
 */
#include "app/toolbar_flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// A hidden widget's layout item reports no size; a separator this layout hid keeps its own.
QSize natural_size(const QLayoutItem *item, bool separator)
{
    if (separator && item->widget())
        return item->widget()->sizeHint().expandedTo(item->widget()->minimumSize());
    return item->sizeHint();
}

}  // namespace

ToolbarFlowLayout::ToolbarFlowLayout(QWidget *parent) : QLayout(parent) { }

// The layout owns its items but not their widgets: deleting a widget item leaves the widget to its
// parent.
ToolbarFlowLayout::~ToolbarFlowLayout()
{
    for (const Entry &entry : std::as_const(entries))
        delete entry.item;
}

void ToolbarFlowLayout::addItem(QLayoutItem *item)
{
    entries.append({item, false});
}

void ToolbarFlowLayout::add_separator(QWidget *widget)
{
    // Gives the widget its parent, which addWidget() would do for ordinary items; separators are
    // appended here without passing through it.
    addChildWidget(widget);
    entries.append({new QWidgetItem(widget), true});
    invalidate();
}

int ToolbarFlowLayout::count() const
{
    return int(entries.size());
}

QLayoutItem *ToolbarFlowLayout::itemAt(int index) const
{
    return index >= 0 && index < entries.size() ? entries[index].item : nullptr;
}

QLayoutItem *ToolbarFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= entries.size())
        return nullptr;
    // Ownership goes to the caller, since the destructor no longer finds the item in the list.
    QLayoutItem *item = entries.takeAt(index).item;
    invalidate();
    return item;
}

Qt::Orientations ToolbarFlowLayout::expandingDirections() const
{
    return {};
}

bool ToolbarFlowLayout::hasHeightForWidth() const
{
    return true;
}

int ToolbarFlowLayout::heightForWidth(int width) const
{
    // A height of zero will do, because arrange() uses only the position and width of the
    // rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize ToolbarFlowLayout::minimumSize() const
{
    // The widest item, on a line of its own.
    QSize size;
    // Separators count even while hidden, whereas other hidden items are left out.
    for (const Entry &entry : entries)
        if (entry.separator || !entry.item->isEmpty())
            size = size.expandedTo(natural_size(entry.item, entry.separator));
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ToolbarFlowLayout::sizeHint() const
{
    // Everything on one line.
    int width = 0;
    int shown = 0;
    for (const Entry &entry : entries) {
        if (!entry.separator && entry.item->isEmpty())
            continue;
        width += natural_size(entry.item, entry.separator).width();
        ++shown;
    }
    // Three items of 40 with a spacing of 5 need 120 + 10 = 130, before margins.
    width += std::max(0, shown - 1) * spacing();
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), heightForWidth(width + m.left() + m.right())};
}

void ToolbarFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Works in two passes. The first gives each item an x position and a line number without touching
// a widget; the second derives line heights and tops, which are known only once every line is
// filled.
int ToolbarFlowLayout::arrange(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int gap = std::max(0, spacing());
    // One past the last usable pixel, so an item that ends exactly here still fits.
    const int right = area.x() + area.width();

    struct Placed {
        QLayoutItem *item;
        int x;
        int width;
        int line;
        bool separator;
    };
    std::vector<Placed> placed;
    std::vector<QLayoutItem *> hidden_separators;
    int x = area.x();
    int line = 0;
    bool line_started = false;
    auto new_line = [&] {
        ++line;
        x = area.x();
        line_started = false;
    };
    auto place = [&](QLayoutItem *item, int width, bool is_separator = false) {
        // The gap goes in front of an item, and only when the line already holds one, so lines
        // neither start nor end with a gap.
        const int left = line_started ? x + gap : x;
        placed.push_back({item, left, width, line, is_separator});
        x = left + width;
        line_started = true;
    };
    auto width_of = [&](QLayoutItem *item, bool is_separator = false) {
        // An item wider than the whole area is narrowed to it, or it would fit on no line.
        return std::min(natural_size(item, is_separator).width(), std::max(0, area.width()));
    };

    // The body advances i itself: each round consumes a separator, at least one item, or both, so
    // the loop ends.
    for (qsizetype i = 0; i < entries.size();) {
        // One group: an optional separator and the items up to the next separator.
        QLayoutItem *separator = nullptr;
        if (entries[i].separator) {
            separator = entries[i].item;
            ++i;
        }
        std::vector<QLayoutItem *> group;
        for (; i < entries.size() && !entries[i].separator; ++i)
            if (!entries[i].item->isEmpty())
                group.push_back(entries[i].item);
        int group_width = 0;
        for (QLayoutItem *item : group)
            group_width += width_of(item);
        group_width += std::max<int>(0, int(group.size()) - 1) * gap;

        // A separator's own visibility is this layout's to set, so it is not asked here.
        if (separator) {
            const int separator_width = width_of(separator, true);
            // With x at 200, a gap of 5, a separator of 2 and a right edge of 300, a group of 80
            // ends at 292 and stays. One of 90 would end at 302, so the separator is hidden and
            // the group moves down.
            const bool fits = x + gap + separator_width + (group.empty() ? 0 : gap + group_width) <= right;
            if (line_started && fits) {
                place(separator, separator_width, true);
            } else {
                hidden_separators.push_back(separator);
                if (line_started && !group.empty())
                    new_line();
            }
        } else if (line_started && !group.empty() && x + gap + group_width > right) {
            new_line();
        }
        for (QLayoutItem *item : group) {
            const int width = width_of(item);
            // Only a group wider than a line breaks here; any other was given enough room above.
            if (line_started && x + gap + width > right)
                new_line();
            place(item, width);
        }
    }

    std::vector<int> line_heights(line + 1, 0);
    for (const Placed &p : placed)
        line_heights[p.line] = std::max(line_heights[p.line], natural_size(p.item, p.separator).height());
    std::vector<int> line_tops(line + 1, area.y());
    // Lines of 30 and 24 with a gap of 5 start at 0 and 35 and take 59 in all, before margins.
    for (int l = 1; l <= line; ++l)
        line_tops[l] = line_tops[l - 1] + line_heights[l - 1] + gap;

    if (apply) {
        for (QLayoutItem *item : hidden_separators)
            if (item->widget())
                item->widget()->hide();
        for (const Placed &p : placed) {
            // A separator hidden at a narrower width has to be shown again once it fits.
            if (p.separator && p.item->widget())
                p.item->widget()->show();
            const int height = std::min(natural_size(p.item, p.separator).height(), line_heights[p.line]);
            // An item 20 high in a line of 30 sits 5 below the line's top.
            p.item->setGeometry(QRect(p.x, line_tops[p.line] + (line_heights[p.line] - height) / 2, p.width, height));
        }
    }
    const QMargins m = contentsMargins();
    return line_tops[line] + line_heights[line] - area.y() + m.top() + m.bottom();
}
