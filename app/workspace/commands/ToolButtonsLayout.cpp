/*
 * Flows buttons into rows, shrinking them before wrapping them. Qt asks heightForWidth for the
 * height at a width and later hands setGeometry the final rectangle; both go through shownItems,
 * arrangeShown and arrange, so the height reported and the rows placed agree for the same width.
 * arrange itself is pure arithmetic on sizes and touches no item. The size hint describes a single
 * row at full width, the minimum size a single button.
 */
#include "app/workspace/commands/ToolButtonsLayout.h"

#include <QWidget>

#include <algorithm>

namespace tandril {

// Both lists must have the same length. For example, hints 100, 60 and 40 wide with minimums of 30
// in a width of 171 form one row, since 30 + 10 + 30 + 10 + 30 = 110 fits. The two gaps leave 151
// for the buttons, the cap becomes 55 (55 + 55 + 40 = 150), and the spare pixel makes the widths
// 56, 55 and 40. In a width of 100 the third button would start a new row.
std::vector<QRect> ToolButtonsLayout::arrange(const std::vector<QSize>& hints, const std::vector<QSize>& minimums,
                                              int width)
{
    std::vector<QRect> rects(hints.size());
    std::size_t start = 0;
    int top = 0;
    while (start < hints.size()) {
        // A row holds what fits at the smallest widths, and at least one button.
        std::size_t end = start + 1;
        int used = minimums[start].width();
        while (end < hints.size() && used + columnSpacing + minimums[end].width() <= width) {
            used += columnSpacing + minimums[end].width();
            ++end;
        }
        const int room = std::max(0, width - columnSpacing * static_cast<int>(end - start - 1));
        // Every name gives way down to one common cap, so the longest are cut first.
        auto widthAt = [&](std::size_t i, int limit) {
            return std::max(minimums[i].width(), std::min(hints[i].width(), limit));
        };
        auto totalAt = [&](int limit) {
            int total = 0;
            for (std::size_t i = start; i < end; ++i) total += widthAt(i, limit);
            return total;
        };
        // Starting from the widest hint means nothing is cut, so a row that fits at full width
        // skips the search.
        int cap = 0;
        for (std::size_t i = start; i < end; ++i) cap = std::max(cap, hints[i].width());
        if (totalAt(cap) > room) {
            // The widest cap at which the row still fits.
            int low = 0;
            // A cap of 0 gives each button its minimum, which fits in a row of several buttons
            // because the row was chosen that way. Only a lone button can still be too wide; it is
            // narrowed further down.
            int high = cap;
            while (low < high) {
                // Rounds up so that the search ends: with low 54 and high 55, rounding down would
                // pick 54 again and again.
                const int middle = (low + high + 1) / 2;
                if (totalAt(middle) <= room) {
                    low = middle;
                } else {
                    high = middle - 1;
                }
            }
            cap = low;
        }
        std::vector<int> widths;
        for (std::size_t i = start; i < end; ++i) widths.push_back(widthAt(i, cap));
        // The pixels the cap leaves over go to the names still cut.
        int left = room - totalAt(cap);
        // Each pass gives one pixel to each cut button from the left. It stops when no pixels
        // remain or no button is cut, so a row at full width keeps its spare room at the right.
        for (bool gave = true; left > 0 && gave;) {
            gave = false;
            for (std::size_t i = start; i < end && left > 0; ++i) {
                if (widths[i - start] < hints[i].width()) {
                    ++widths[i - start];
                    --left;
                    gave = true;
                }
            }
        }
        // A button alone in a row wider than the row is narrowed to it: cut, but over nothing.
        if (end - start == 1) widths[0] = std::min(widths[0], std::max(0, width));

        int rowHeight = 0;
        for (std::size_t i = start; i < end; ++i) rowHeight = std::max(rowHeight, hints[i].height());
        int x = 0;
        for (std::size_t i = start; i < end; ++i) {
            const int height = hints[i].height();
            // Centres lower buttons in the row: a height of 24 in a row of 30 starts 3 pixels
            // down.
            rects[i] = QRect(x, top + (rowHeight - height) / 2, widths[i - start], height);
            x += widths[i - start] + columnSpacing;
        }
        top += rowHeight + rowSpacing;
        start = end;
    }
    return rects;
}

ToolButtonsLayout::ToolButtonsLayout(QWidget* parent) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items and deletes them here; deleting a widget's layout item does not delete
// the widget.
ToolButtonsLayout::~ToolButtonsLayout()
{
    while (!items_.isEmpty()) delete items_.takeFirst();
}

void ToolButtonsLayout::addItem(QLayoutItem* item)
{
    items_.append(item);
    invalidate();
}

int ToolButtonsLayout::count() const
{
    return static_cast<int>(items_.size());
}

QLayoutItem* ToolButtonsLayout::itemAt(int index) const
{
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

// Ownership of the item passes to the caller.
QLayoutItem* ToolButtonsLayout::takeAt(int index)
{
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations ToolButtonsLayout::expandingDirections() const
{
    return {};
}

// Makes Qt ask heightForWidth, without which wrapped rows would get no extra height.
bool ToolButtonsLayout::hasHeightForWidth() const
{
    return true;
}

QList<QLayoutItem*> ToolButtonsLayout::shownItems() const
{
    QList<QLayoutItem*> shown;
    for (auto* item : items_) {
        if (!item->isEmpty()) shown.append(item);
    }
    return shown;
}

std::vector<QRect> ToolButtonsLayout::arrangeShown(const QList<QLayoutItem*>& shown, int width) const
{
    std::vector<QSize> hints;
    std::vector<QSize> minimums;
    for (auto* item : shown) {
        // Raises the hint to the minimum in both directions, so that arrange never gets a
        // preferred size below the smallest one.
        hints.push_back(item->sizeHint().expandedTo(item->minimumSize()));
        minimums.push_back(item->minimumSize());
    }
    return arrange(hints, minimums, width);
}

int ToolButtonsLayout::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    const auto shown = shownItems();
    if (shown.isEmpty()) return 0;
    const auto rects = arrangeShown(shown, width - margins.left() - margins.right());
    int bottom = 0;
    // QRect::bottom() is top + height - 1, so the 1 restores the true edge. Taking it from the
    // rectangles also leaves out the spacing after the last row.
    for (const auto& rect : rects) bottom = std::max(bottom, rect.bottom() + 1);
    return bottom + margins.top() + margins.bottom();
}

QSize ToolButtonsLayout::sizeHint() const
{
    int width = 0;
    int height = 0;
    const auto shown = shownItems();
    for (auto* item : shown) {
        const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
        width += hint.width();
        height = std::max(height, hint.height());
    }
    if (!shown.isEmpty()) width += columnSpacing * static_cast<int>(shown.size() - 1);
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

// The width is that of the widest single button, since each can have a row to itself. The height
// covers one row; further rows come from heightForWidth.
QSize ToolButtonsLayout::minimumSize() const
{
    int width = 0;
    int height = 0;
    for (auto* item : shownItems()) {
        width = std::max(width, item->minimumSize().width());
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

void ToolButtonsLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto shown = shownItems();
    const auto rects = arrangeShown(shown, area.width());
    // rects runs parallel to shown, not to items_, and starts at the origin, hence the shift to
    // the area's corner.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        shown[i]->setGeometry(rects[static_cast<std::size_t>(i)].translated(area.topLeft()));
    }
}

} // namespace tandril
