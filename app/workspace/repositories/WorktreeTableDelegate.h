#pragma once

// Paints the cells of the repository page's worktree table and the rows of the cleanup sheet's
// list: a worktree's folder name above its branch in the monospaced caption style, a stale
// reason as a capsule badge above the cleanup blocker, and a pull request as a link. Each cell
// says by its roles what it holds; a cell without them is drawn as usual. Two-line rows get room
// above and below their lines.

#include <QStyledItemDelegate>

namespace tandril {

class WorktreeTableDelegate : public QStyledItemDelegate {
public:
    enum Role {
        branchLineRole = Qt::UserRole + 20, // the second line under the DisplayRole name
        staleTitleRole,                     // the badge's title
        staleColorRole,                     // the badge's tint
        blockerTextRole,                    // caption text under the badge, at most two lines
        linkRole,                           // the address the cell's text opens
    };
    static constexpr int verticalPadding = 6;
    static constexpr int lineSpacing = 3;

    using QStyledItemDelegate::QStyledItemDelegate;

    // At least `minimumRowHeight` tall: the cleanup sheet's rows keep their fixed height.
    void setMinimumRowHeight(int height) { minimumRowHeight_ = height; }
    // Off: a row asks for no width of its own, so a list lays it out across its viewport and
    // its lines are shortened there, with no horizontal scroll bar.
    void setAsksForTextWidth(bool asks) { asksForTextWidth_ = asks; }

    // The caption, monospaced: the branch line's font.
    static QFont branchFont(const QFont& base);
    static QFont captionFont(const QFont& base);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int minimumRowHeight_ = 0;
    bool asksForTextWidth_ = true;
};

} // namespace tandril
