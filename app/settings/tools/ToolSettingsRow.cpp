/*
 * Supplies the rows of the tool list and paints them. The model keeps an icon beside each tool and
 * refreshes only the rows that changed, unless the set or order of ids differs, when it resets.
 * The delegate reads name, summary and icon through the model's roles and draws them over the
 * style's own background. The delete button is only painted, not a widget, so painting, tooltip
 * and the pane's mouse handling must share deleteButtonRect.
 */
#include "app/settings/tools/ToolSettingsRow.h"

#include "app/launching/ToolIcon.h"
#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace tandril {

ToolListModel::ToolListModel(QObject* parent) : QAbstractListModel(parent) {}

QString ToolListModel::displayName(const WorkspaceTool& tool)
{
    return tool.name.empty() ? appText("toolUntitledName") : QString::fromStdString(tool.name);
}

void ToolListModel::setTools(std::vector<WorkspaceTool> tools)
{
    // Going from A, B to B, A or to A, B, C resets the model; renaming B alone only reports row 1.
    // A view loses its current index and selection on a reset, so it is avoided for plain edits.
    auto ids = [](const std::vector<WorkspaceTool>& list) {
        std::vector<Uuid> out;
        for (const auto& tool : list) out.push_back(tool.id);
        return out;
    };
    const bool reset = ids(tools) != ids(tools_);
    if (reset) beginResetModel();
    // Starts as true throughout, so after a reset each icon is looked up again.
    std::vector<bool> changed(tools.size(), true);
    if (!reset) {
        // Indexing both lists by one row is valid because equal id lists have equal lengths.
        for (std::size_t row = 0; row < tools.size(); ++row) changed[row] = !(tools[row] == tools_[row]);
    }
    tools_ = std::move(tools);
    // icons_ must match tools_ in length, since data() uses one row number for both. Unchanged
    // rows keep the icon they have.
    icons_.resize(tools_.size());
    for (std::size_t row = 0; row < tools_.size(); ++row) {
        if (changed[row]) icons_[row] = toolIcon(tools_[row]);
    }
    if (reset) {
        // Ends only once tools and icons are both in place, because views read the model again
        // from here on.
        endResetModel();
        return;
    }
    for (std::size_t row = 0; row < tools_.size(); ++row) {
        if (changed[row]) emit dataChanged(index(static_cast<int>(row)), index(static_cast<int>(row)));
    }
}

int ToolListModel::rowOf(const Uuid& id) const
{
    for (std::size_t row = 0; row < tools_.size(); ++row) {
        if (tools_[row].id == id) return static_cast<int>(row);
    }
    // ToolSettingsPane reads -1 as no row to highlight.
    return -1;
}

int ToolListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(tools_.size());
}

QVariant ToolListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto row = static_cast<std::size_t>(index.row());
    const WorkspaceTool& tool = tools_[row];
    switch (role) {
    case Qt::DisplayRole: return displayName(tool);
    case Qt::DecorationRole: return icons_[row];
    case SummaryRole: return QString::fromStdString(tool.commandSummary());
    case ToolIdRole: return QString::fromStdString(tool.id.toString());
    default: return {};
    }
}

QRect ToolSettingsRowDelegate::deleteButtonRect(const QRect& row)
{
    // For a row with left 0 and width 300, right() is 299, so the button starts at 291 minus its
    // size and its last column is 290, a margin of 8 from the edge.
    return {row.right() - 8 - deleteButtonSize, row.center().y() - deleteButtonSize / 2, deleteButtonSize,
            deleteButtonSize};
}

QSize ToolSettingsRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Leaves 8 pixels above and 8 below the icon.
    return {option.rect.width(), iconSize + 16};
}

void ToolSettingsRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // Text and icon are emptied so that the style draws only the row's background and selection;
    // the contents are painted by hand below.
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : nullptr;
    if (style) style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

    // The view uses the same painter for other rows, so font and pen are put back at the end.
    painter->save();
    const QRect row = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = option.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor text = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.65);

    const QRect iconRect(row.left() + 8, row.center().y() - iconSize / 2, iconSize, iconSize);
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    painter->drawPixmap(iconRect, roundedIconPixmap(icon, iconSize, painter->device()->devicePixelRatioF()));

    const QRect trash = deleteButtonRect(row);
    const int textLeft = iconRect.right() + 12;
    // Stops 8 pixels short of the delete button; in a very narrow row the difference would be
    // negative and is held at 0.
    const int textWidth = std::max(0, trash.left() - 8 - textLeft);
    QFont headline = option.font;
    headline.setBold(true);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    const QFontMetrics headlineMetrics(headline);
    const QFontMetrics captionMetrics(caption);
    // Centres the two lines as one block: heights of 20 and 16 with the gap of 4 make 40, so the
    // block starts 20 above the row's centre.
    const int top = row.center().y() - (headlineMetrics.height() + 4 + captionMetrics.height()) / 2;
    painter->setFont(headline);
    painter->setPen(text);
    painter->drawText(QRect(textLeft, top, textWidth, headlineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      headlineMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(caption);
    painter->setPen(secondary);
    // The summary is shortened in the middle so its beginning and end both stay readable, while
    // the name above loses its end.
    painter->drawText(QRect(textLeft, top + headlineMetrics.height() + 4, textWidth, captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      captionMetrics.elidedText(index.data(ToolListModel::SummaryRole).toString(), Qt::ElideMiddle, textWidth));

    // The icon is inset by 3 pixels on each side; the clickable area remains the full rectangle.
    painter->drawPixmap(trash.adjusted(3, 3, -3, -3),
                        symbolIcon(QStringLiteral("trash")).pixmap(QSize(18, 18), painter->device()->devicePixelRatioF()));
    painter->restore();
}

bool ToolSettingsRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // Only the button area gets this tooltip; elsewhere the base class handles the event.
    if (event && deleteButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), appText("toolDeleteAction"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace tandril
