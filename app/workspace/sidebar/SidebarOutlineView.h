#pragma once

// The sidebar outline: a tree of repository headers and their rows over SidebarOutlineModel.
// It keeps the outline in step with the window's values (expansion from the collapse set,
// selection, the scroll offset restored once) and reports what the user does through the
// callbacks: selecting, collapsing, scrolling, keys, row buttons, context menus and drops.

// moc reads this header; Qt's headers come first so that it can parse the standard library's.
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include "app/workspace/sidebar/SidebarDelegate.h"
#include "app/workspace/sidebar/SidebarInputs.h"
#include "app/workspace/sidebar/SidebarMenus.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"

#include <optional>

class QMenu;

namespace tandril {
class OnScreenWatch;
}

namespace tandril {

class SidebarOutlineView : public QTreeView {
    Q_OBJECT
public:
    explicit SidebarOutlineView(QWidget* parent = nullptr);
    ~SidebarOutlineView() override;

    void setCallbacks(SidebarCallbacks callbacks);
    // Shows `groups` (already filtered and organized) with the inputs their rows read.
    void apply(std::vector<RepositoryWorktreeGroup> groups, const SidebarInputs& inputs, const std::string& filter,
               Date now);
    // The same, with groups that did not change kept as they are shown.
    void apply(std::vector<SidebarOutlineModel::GroupUpdate> groups, const SidebarInputs& inputs,
               const std::string& filter, Date now);

    // Follows the desktop's contrast preference: badges are outlined while it asks for more.
    void setIncreasedContrast(bool increased);

    SidebarOutlineModel& outlineModel() { return model_; }
    SidebarDelegate& delegate() { return delegate_; }
    // The row identity the sidebar treats as selected, if any.
    const std::optional<SidebarContentID>& selectionID() const { return selectionID_; }
    bool isAnimationRunning() const { return animationTimer_.isActive(); }

    // The menu a row offers (empty for section headers and error rows).
    std::vector<SidebarMenuEntry> menuEntries(const QModelIndex& index) const;
    // Opens `entries` as a menu at `globalPosition`; tests close it.
    QMenu* openMenu(const std::vector<SidebarMenuEntry>& entries, const QPoint& globalPosition);

    // Repaints the visible animated rows; the timer calls it.
    void advanceAnimations();

    // Type-select: the next row that takes a selection and whose name begins with what was typed.
    void keyboardSearch(const QString& search) override;

signals:
    // A menu was opened (for tests and the gallery).
    void menuOpened(QMenu* menu);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

private:
    void applyExpansion(const std::string& filter, const std::set<Uuid>& collapsed);
    void applySelection(const SidebarInputs& inputs, bool rowsChanged);
    // Scrolls the selected row into view when the window moved the selection or the filter was
    // cleared; waits while the row is not there yet.
    void revealSelectionIfNeeded();
    void onExpansionChanged(const QModelIndex& index, bool expanded);
    void onButtonClicked(const QModelIndex& index, SidebarDelegate::Button button, const QRect& rect);
    void updateAnimationTimer();
    void focusOutlineIfNeeded(const WorkspaceSelection& selection);
    void onScrollValueChanged(int value);
    // Lays the rows out now, at the held offset, and lets go of it once the update no longer
    // needs it.
    void settleScrollOffset();
    // The rows became shorter than the offset (a collapse, a hidden worktree at the end): the
    // offset they left is the user's from now on.
    void saveClampedOffsetSoon();
    // Whether the stored offset held since the start waits for rows that will never come.
    bool isStoredOffsetOutOfReach() const;
    std::vector<QModelIndex> visibleIndexes() const;
    // Whether a drop at `point` would land on a row rather than between repositories: onto a
    // header, or anywhere within an expanded repository's rows.
    bool isDropOntoRow(const QPoint& point) const;

    SidebarOutlineModel model_;
    SidebarDelegate delegate_;
    SidebarCallbacks callbacks_;
    WorktreeOrganization organization_;
    std::set<Uuid> collapsedRepositoryIDs_;
    bool applyingState_ = false;
    std::optional<SidebarContentID> selectionID_;
    std::optional<SidebarContentID> lastSelectionID_;
    bool hasAppliedSelection_ = false;
    bool revealSelection_ = false;
    // The offset every layout pass puts back: during an update the one the outline had before
    // it, so that the rows' transient layouts (all collapsed after a reload, say) cannot clamp
    // it; after the first update with rows the stored one, until rows tall enough for it arrive.
    std::optional<int> heldScrollOffset_;
    bool restoringScroll_ = false;
    bool restoredScroll_ = false;
    // Every repository has its rows: its worktrees, or the error of its first refresh.
    bool rowsAllIn_ = false;
    // The offset last handed over or written back.
    int storedScrollOffset_ = 0;
    // Where the user was when a filter was typed, taken up again when it is cleared.
    std::optional<int> scrollOffsetBeforeFilter_;
    bool inLayout_ = false;
    bool remeasureScheduled_ = false;
    bool focusOffered_ = false;
    QString typeSelectInput_;
    QElapsedTimer typeSelectClock_;
    QTimer animationTimer_;
    QElapsedTimer animationClock_;
    OnScreenWatch* onScreen_ = nullptr;
};

} // namespace tandril
