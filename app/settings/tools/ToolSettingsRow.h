#pragma once

// The rows of the Tools pane's list: the tools as a list model, and the delegate that paints
// each row (icon, name, command summary) with its delete button.

// Qt first: moc cannot read <compare> when it comes before Qt's own headers.
#include <QAbstractListModel>
#include <QIcon>
#include <QStyledItemDelegate>

#include "core/WorkspaceTool.h"

#include <vector>

namespace tandril {

class ToolListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SummaryRole = Qt::UserRole + 1, ToolIdRole };

    explicit ToolListModel(QObject* parent = nullptr);

    // A changed list of ids is a reset; changed tools are data changes.
    void setTools(std::vector<WorkspaceTool> tools);
    const std::vector<WorkspaceTool>& tools() const { return tools_; }
    int rowOf(const Uuid& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The name, or the untitled text when it is empty (a name of blanks is shown as it is).
    static QString displayName(const WorkspaceTool& tool);

private:
    std::vector<WorkspaceTool> tools_;
    std::vector<QIcon> icons_;
};

// The delete button's presses are taken by the list's owner before the list sees them (a
// delegate only hears of a press after the list has selected the row).
class ToolSettingsRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int iconSize = 32;
    static constexpr int deleteButtonSize = 24;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static QRect deleteButtonRect(const QRect& row);
};

} // namespace tandril
