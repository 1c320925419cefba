#include "app/workspace/sidebar/SidebarOutlineView.h"

#include "app/ui/OnScreenWatch.h"
#include "app/ui/PulsingDot.h"
#include "app/workspace/sidebar/SidebarMenus.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

#include <cmath>

namespace tandril {
namespace {

// Section headers and error rows take no selection, and not the keyboard cursor either: a click
// on one leaves the current row (its focus frame, where the arrow keys start) on the selection.
class SidebarSelectionModel : public QItemSelectionModel {
public:
    using QItemSelectionModel::QItemSelectionModel;

    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        if (index.isValid() && !index.flags().testFlag(Qt::ItemIsSelectable)) return;
        QItemSelectionModel::setCurrentIndex(index, command);
    }
};

// Whether the workspace still lists the row of a selection, whether the filter shows it or not.
bool isListed(const SidebarContentID& id, const SidebarInputs& inputs)
{
    for (const auto& repository : inputs.repositories) {
        if (id.kind == SidebarContentID::Kind::repository && repository.id == id.repositoryID) return true;
        if (id.kind != SidebarContentID::Kind::worktree) continue;
        for (const auto& worktree : WorkspaceSidebarModel::visibleWorktrees(repository, inputs.worktreesByRepositoryID,
                                                                            inputs.hiddenWorktreePaths)) {
            if (worktree.path == id.path) return true;
        }
    }
    return false;
}

} // namespace

SidebarOutlineView::SidebarOutlineView(QWidget* parent) : QTreeView(parent)
{
    setModel(&model_);
    QItemSelectionModel* standard = selectionModel();
    setSelectionModel(new SidebarSelectionModel(&model_, this));
    delete standard;
    setItemDelegate(&delegate_);
    setHeaderHidden(true);
    header()->setStretchLastSection(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAnimated(false);
    setAllColumnsShowFocus(true);
    // A double click on a header selects it like a click; only its chevron toggles it.
    setExpandsOnDoubleClick(false);
    // Repository headers move among themselves; the model decides what may be dropped where.
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    // Drag and drop rather than internal move: the model alone decides what is taken (only its
    // own type, only between repositories), whoever started the drag.
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    delegate_.setReduceMotion(PulsingDot::systemPrefersReducedMotion());

    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) { onExpansionChanged(index, true); });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) { onExpansionChanged(index, false); });
    connect(&delegate_, &SidebarDelegate::buttonClicked, this, &SidebarOutlineView::onButtonClicked);
    connect(&delegate_, &SidebarDelegate::hoverChanged, this,
            [this](const QModelIndex& index) { viewport()->update(visualRect(index)); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarOutlineView::onScrollValueChanged);
    // The column follows the outline's width; an error row's lines follow the column. Measured
    // on the next turn: the resize that changed the width is still being laid out.
    connect(header(), &QHeaderView::sectionResized, this, [this](int, int before, int after) {
        if (before == after || remeasureScheduled_) return;
        remeasureScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            remeasureScheduled_ = false;
            model_.noteRowWidthChanged();
        });
    });

    animationTimer_.setInterval(33);
    connect(&animationTimer_, &QTimer::timeout, this, &SidebarOutlineView::advanceAnimations);
    animationClock_.start();
    // Nothing animates while the sidebar cannot be seen (hidden, or its window minimised).
    onScreen_ = new OnScreenWatch(this);
    connect(onScreen_, &OnScreenWatch::changed, this, &SidebarOutlineView::updateAnimationTimer);

    // Drops reach the window only while nothing is filtered, after the drop event has returned.
    model_.onMoveRepositories = [this](const std::set<std::int64_t>& offsets, std::int64_t destination) {
        if (!model_.filter().empty() || !callbacks_.onMoveRepositories) return;
        auto move = callbacks_.onMoveRepositories;
        startSoon([move, offsets, destination] { move(offsets, destination); }, this);
    };
}

SidebarOutlineView::~SidebarOutlineView()
{
    onScreen_->disconnect(this);
    animationTimer_.stop();
    // The model and the delegate are members: detach them before they go.
    setItemDelegate(nullptr);
    setModel(nullptr);
}

void SidebarOutlineView::setCallbacks(SidebarCallbacks callbacks)
{
    callbacks_ = std::move(callbacks);
}

void SidebarOutlineView::setIncreasedContrast(bool increased)
{
    if (delegate_.isIncreasedContrast() == increased) return;
    delegate_.setIncreasedContrast(increased);
    viewport()->update();
}

void SidebarOutlineView::apply(std::vector<RepositoryWorktreeGroup> groups, const SidebarInputs& inputs,
                               const std::string& filter, Date now)
{
    std::vector<SidebarOutlineModel::GroupUpdate> updates;
    updates.reserve(groups.size());
    for (auto& group : groups) {
        const Uuid id = group.id();
        updates.push_back({id, std::move(group)});
    }
    apply(std::move(updates), inputs, filter, now);
}

void SidebarOutlineView::apply(std::vector<SidebarOutlineModel::GroupUpdate> groups, const SidebarInputs& inputs,
                               const std::string& filter, Date now)
{
    const bool filterTyped = model_.filter().empty() && !filter.empty();
    // Clearing the filter brings every row back; the selected one may be far from where it was.
    const bool filterCleared = !model_.filter().empty() && filter.empty();
    if (restoredScroll_ && !heldScrollOffset_) heldScrollOffset_ = verticalScrollBar()->value();
    if (filterTyped && !restoringScroll_) scrollOffsetBeforeFilter_ = heldScrollOffset_;
    if (filterCleared) {
        if (scrollOffsetBeforeFilter_ && !restoringScroll_) heldScrollOffset_ = *scrollOffsetBeforeFilter_;
        scrollOffsetBeforeFilter_.reset();
    }
    applyingState_ = true;
    organization_ = inputs.organization;
    storedScrollOffset_ = static_cast<int>(std::lround(inputs.organization.sidebarScrollOffset));
    collapsedRepositoryIDs_ = inputs.collapsedRepositoryIDs;
    rowsAllIn_ = std::all_of(inputs.repositories.begin(), inputs.repositories.end(), [&](const Repository& repository) {
        return inputs.worktreesByRepositoryID.contains(repository.id) || inputs.errorsByRepositoryID.contains(repository.id);
    });
    const auto result = model_.update(std::move(groups), inputs, filter, now);
    applyExpansion(filter, collapsedRepositoryIDs_);
    applySelection(inputs, result.rowsChanged);
    if (filterCleared) revealSelection_ = true;
    if (!restoredScroll_ && model_.rootCount() > 0) {
        restoredScroll_ = true;
        restoringScroll_ = true;
        heldScrollOffset_ = static_cast<int>(std::lround(inputs.organization.sidebarScrollOffset));
        revealSelection_ = false; // the stored offset is where the user left the sidebar
    }
    settleScrollOffset();
    revealSelectionIfNeeded();
    viewport()->update();
    applyingState_ = false;
    updateAnimationTimer();
    focusOutlineIfNeeded(inputs.selection);
}

void SidebarOutlineView::settleScrollOffset()
{
    if (!heldScrollOffset_) return;
    // A layout still owed (after a reload) would otherwise come later, at a paint or a click.
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    const bool canLayOut = model_.rootCount() > 0 && viewport()->height() > 0;
    if (canLayOut) {
        inLayout_ = true;
        bar->setValue(std::min(*heldScrollOffset_, bar->maximum()));
        inLayout_ = false;
    }
    // A stored offset waits for the rest of the rows; an update's own one goes with it.
    if (restoringScroll_ && !(canLayOut && (bar->maximum() >= *heldScrollOffset_ || isStoredOffsetOutOfReach()))) return;
    restoringScroll_ = false;
    const int held = *std::exchange(heldScrollOffset_, std::nullopt);
    if (bar->value() < held) saveClampedOffsetSoon();
}

bool SidebarOutlineView::isStoredOffsetOutOfReach() const
{
    // Every repository's rows are in and laid out where they are seen, unfiltered: rows that still
    // fall short (worktrees removed while Tandril was closed) never reach the stored offset.
    return rowsAllIn_ && isVisible() && model_.filter().empty();
}

void SidebarOutlineView::saveClampedOffsetSoon()
{
    // A filter's short list is not where the user left the sidebar.
    if (!model_.filter().empty()) return;
    // Later: the write reaches the window, which renders the sidebar again; not inside a layout.
    QTimer::singleShot(0, this, [this] {
        if (heldScrollOffset_ || !model_.filter().empty() || !callbacks_.onScrollOffsetChange) return;
        const int value = verticalScrollBar()->value();
        if (value == storedScrollOffset_) return;
        storedScrollOffset_ = value;
        callbacks_.onScrollOffsetChange(static_cast<double>(value));
    });
}

void SidebarOutlineView::applyExpansion(const std::string& filter, const std::set<Uuid>& collapsed)
{
    for (int row = 0; row < model_.rowCount(); ++row) {
        const QModelIndex index = model_.index(row, 0);
        const auto* node = model_.node(index);
        if (node == nullptr) continue;
        // A filter shows every match; the stored collapse state comes back when it is cleared.
        const bool expand = !filter.empty() || !collapsed.contains(node->id.repositoryID);
        if (isExpanded(index) != expand) setExpanded(index, expand);
    }
}

void SidebarOutlineView::applySelection(const SidebarInputs& inputs, bool rowsChanged)
{
    const WorkspaceSelection& selection = inputs.selection;
    std::optional<SidebarContentID> desired;
    if (selection.worktreeID) {
        desired = SidebarContentID::worktree(*selection.worktreeID);
    } else if (selection.repositoryID) {
        desired = SidebarContentID::repository(*selection.repositoryID);
    }
    if (!(hasAppliedSelection_ && desired == lastSelectionID_ && !rowsChanged)) {
        // The window moved the selection (the menu, a new repository or worktree): show it. When
        // the row it named went away (hidden, deleted, its repository removed), the row the
        // window took instead is no place the user asked to see: the list stays where it is.
        if (desired != lastSelectionID_ || !hasAppliedSelection_) {
            const bool standsInForGoneRow = hasAppliedSelection_ && lastSelectionID_ && !isListed(*lastSelectionID_, inputs);
            revealSelection_ = desired.has_value() && !standsInForGoneRow;
        }
        selectionID_ = desired;
        if (desired) {
            const QModelIndex index = model_.indexFor(*desired);
            if (index.isValid()) {
                const QModelIndex parent = index.parent();
                if (parent.isValid() && !isExpanded(parent)) {
                    clearSelection(); // inside a collapsed repository: nothing shows as selected
                } else {
                    // Qt would scroll to the new current row; whether it comes into view is
                    // decided here (revealSelectionIfNeeded), and a restored offset wins.
                    const bool autoScroll = hasAutoScroll();
                    setAutoScroll(false);
                    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    setAutoScroll(autoScroll);
                }
            }
            // A row the filter hides leaves the outline's selection as it is.
        }
    }
    lastSelectionID_ = desired;
    hasAppliedSelection_ = true;
}

void SidebarOutlineView::revealSelectionIfNeeded()
{
    if (!revealSelection_) return;
    if (!selectionID_) {
        revealSelection_ = false;
        return;
    }
    const QModelIndex index = model_.indexFor(*selectionID_);
    if (!index.isValid()) return; // its row is not there yet (loading, or filtered out): wait for it
    revealSelection_ = false;
    const QModelIndex parent = index.parent();
    if (parent.isValid() && !isExpanded(parent)) return; // inside a collapsed repository: nothing to show
    // Shown now, over the offset an update or the start would otherwise keep.
    heldScrollOffset_.reset();
    restoringScroll_ = false;
    scrollTo(index);
}

void SidebarOutlineView::focusOutlineIfNeeded(const WorkspaceSelection& selection)
{
    if (focusOffered_ || (!selection.worktreeID && !selection.repositoryID)) return;
    QTimer::singleShot(0, this, [this] {
        if (focusOffered_ || window() == nullptr || !window()->isVisible()) return;
        focusOffered_ = true;
        QWidget* focus = QApplication::focusWidget();
        auto* field = qobject_cast<QLineEdit*>(focus);
        // Someone typing into a field with text keeps the focus.
        if (focus == nullptr || focus == window() || (field != nullptr && field->text().isEmpty())) setFocus();
    });
}

void SidebarOutlineView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QTreeView::selectionChanged(selected, deselected);
    if (applyingState_) return;
    revealSelection_ = false; // the user chose a row where it is
    const QModelIndexList indexes = selected.indexes();
    if (indexes.isEmpty()) return;
    const auto* node = model_.node(indexes.first());
    const auto* group = model_.group(indexes.first());
    if (node == nullptr || group == nullptr) return;
    selectionID_ = node->id;
    WorkspaceSelection selection;
    selection.repositoryID = group->repository.id;
    if (node->worktree) selection.worktreeID = node->worktree->path;
    lastSelectionID_ = node->worktree ? SidebarContentID::worktree(node->worktree->path)
                                      : SidebarContentID::repository(group->repository.id);
    viewport()->update();
    if (callbacks_.onSelect) callbacks_.onSelect(selection);
}

void SidebarOutlineView::onExpansionChanged(const QModelIndex& index, bool expanded)
{
    // An update looks for animated rows once at its end, when its rows are laid out.
    if (applyingState_) return;
    updateAnimationTimer();
    if (!model_.filter().empty()) return;
    const auto* node = model_.node(index);
    if (node == nullptr || node->id.kind != SidebarContentID::Kind::repository) return;
    if (expanded) {
        collapsedRepositoryIDs_.erase(node->id.repositoryID);
    } else {
        collapsedRepositoryIDs_.insert(node->id.repositoryID);
    }
    if (callbacks_.onCollapsedRepositoryIDsChange) callbacks_.onCollapsedRepositoryIDsChange(collapsedRepositoryIDs_);
}

void SidebarOutlineView::onButtonClicked(const QModelIndex& index, SidebarDelegate::Button button, const QRect& rect)
{
    const auto* group = model_.group(index);
    if (group == nullptr) return;
    const Repository repository = group->repository;
    auto later = [this](const std::function<void(const Repository&)>& callback, const Repository& repository) {
        if (callback) startSoon([callback, repository] { callback(repository); }, this);
    };
    switch (button) {
    case SidebarDelegate::Button::disclosure:
        setExpanded(index, !isExpanded(index));
        break;
    case SidebarDelegate::Button::newWorktree:
        later(callbacks_.onNewWorktree, repository);
        break;
    case SidebarDelegate::Button::moreActions:
        openMenu(repositoryMenu(repository, callbacks_), viewport()->mapToGlobal(rect.bottomLeft()));
        break;
    case SidebarDelegate::Button::retry:
        later(callbacks_.onRefreshRepository, repository);
        break;
    case SidebarDelegate::Button::reselect:
        later(callbacks_.onReselectRepository, repository);
        break;
    case SidebarDelegate::Button::none:
        break;
    }
}

std::vector<SidebarMenuEntry> SidebarOutlineView::menuEntries(const QModelIndex& index) const
{
    const auto* node = model_.node(index);
    const auto* group = model_.group(index);
    if (node == nullptr || group == nullptr) return {};
    if (node->id.kind == SidebarContentID::Kind::repository) return repositoryMenu(group->repository, callbacks_);
    if (node->id.kind == SidebarContentID::Kind::worktree && node->worktree) {
        return worktreeMenu(*node->worktree, group->repository, organization_, callbacks_);
    }
    return {};
}

QMenu* SidebarOutlineView::openMenu(const std::vector<SidebarMenuEntry>& entries, const QPoint& globalPosition)
{
    if (entries.empty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(*menu, entries);
    emit menuOpened(menu);
    menu->popup(globalPosition);
    return menu;
}

void SidebarOutlineView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (callbacks_.onOpenSelection) callbacks_.onOpenSelection();
        event->accept();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && event->modifiers().testFlag(Qt::ControlModifier)) {
        if (callbacks_.onRemoveSelection) callbacks_.onRemoveSelection();
        event->accept();
        return;
    }
    // Letters of the names typed to find a row ("repo12-1"), not the tree's own collapse and
    // expand keys: a repository opens and closes by its chevron and the arrow keys.
    if (key == Qt::Key_Minus || key == Qt::Key_Plus || key == Qt::Key_Asterisk) {
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    QTreeView::keyPressEvent(event);
}

void SidebarOutlineView::mousePressEvent(QMouseEvent* event)
{
    // A right press opens the row's menu (the context-menu event) and leaves the selection alone.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void SidebarOutlineView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    const auto* node = model_.node(index);
    delegate_.setHovered(index, node ? delegate_.buttonAt(*node, visualRect(index), position, font())
                                     : SidebarDelegate::Button::none);
    QTreeView::mouseMoveEvent(event);
}

void SidebarOutlineView::leaveEvent(QEvent* event)
{
    delegate_.clearHover();
    QTreeView::leaveEvent(event);
}

void SidebarOutlineView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    auto entries = menuEntries(index);
    if (entries.empty()) return;
    openMenu(entries, event->globalPos());
    event->accept();
}

void SidebarOutlineView::updateGeometries()
{
    inLayout_ = true;
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    QTreeView::updateGeometries();
    if (heldScrollOffset_) {
        if (model_.rootCount() > 0 && viewport()->height() > 0) {
            bar->setValue(std::min(*heldScrollOffset_, bar->maximum()));
            if (restoringScroll_ && !applyingState_ &&
                (bar->maximum() >= *heldScrollOffset_ || isStoredOffsetOutOfReach())) {
                restoringScroll_ = false;
                const int held = *std::exchange(heldScrollOffset_, std::nullopt);
                if (bar->value() < held) saveClampedOffsetSoon();
            }
        }
    } else if (bar->value() < before) {
        saveClampedOffsetSoon();
    }
    horizontalScrollBar()->setValue(0);
    inLayout_ = false;
}

void SidebarOutlineView::onScrollValueChanged(int value)
{
    // Restoring, updates and layout move the rows without the user: nothing is written then.
    if (applyingState_ || inLayout_) return;
    heldScrollOffset_.reset();
    restoringScroll_ = false;
    scrollOffsetBeforeFilter_.reset(); // the filtered list's offset is the user's now
    storedScrollOffset_ = value;
    revealSelection_ = false; // the user scrolled: a row that arrives later does not pull the view back
    if (callbacks_.onScrollOffsetChange) callbacks_.onScrollOffsetChange(static_cast<double>(value));
}

void SidebarOutlineView::scrollContentsBy(int dx, int dy)
{
    // The sidebar never scrolls sideways.
    QTreeView::scrollContentsBy(0, dy);
    (void)dx;
    updateAnimationTimer();
}

QItemSelectionModel::SelectionFlags SidebarOutlineView::selectionCommand(const QModelIndex& index, const QEvent* event) const
{
    // Section headers, error rows and the empty space below the rows keep the selection as it is.
    if (!index.isValid() || !model_.flags(index).testFlag(Qt::ItemIsSelectable)) return QItemSelectionModel::NoUpdate;
    return QTreeView::selectionCommand(index, event);
}

QModelIndex SidebarOutlineView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex landed = QTreeView::moveCursor(action, modifiers);
    // Section headers and error rows take no selection: the keys pass over them, so one press
    // moves from worktree to worktree.
    auto selectable = [this](const QModelIndex& index) { return model_.flags(index).testFlag(Qt::ItemIsSelectable); };
    if (!landed.isValid() || selectable(landed)) return landed;
    const bool downwards = action == MoveDown || action == MoveNext || action == MovePageDown || action == MoveHome;
    for (QModelIndex index = landed; index.isValid(); index = downwards ? indexBelow(index) : indexAbove(index)) {
        if (selectable(index)) return index;
    }
    // Nothing selectable that way: the arrows stay; a jump takes the nearest row the other way.
    if (action == MoveDown || action == MoveUp || action == MoveNext || action == MovePrevious) return currentIndex();
    for (QModelIndex index = landed; index.isValid(); index = downwards ? indexAbove(index) : indexBelow(index)) {
        if (selectable(index)) return index;
    }
    return currentIndex();
}

void SidebarOutlineView::keyboardSearch(const QString& search)
{
    // Qt's own search stops at a matching section header, which takes no selection, and the
    // keys then get no further.
    const qint64 sinceLastKey = typeSelectClock_.isValid() ? typeSelectClock_.restart() : -1;
    if (!typeSelectClock_.isValid()) typeSelectClock_.start();
    bool fromNextRow = false;
    if (search.isEmpty() || sinceLastKey < 0 || sinceLastKey > QApplication::keyboardInputInterval()) {
        typeSelectInput_ = search;
        fromNextRow = currentIndex().isValid();
    } else {
        typeSelectInput_ += search;
    }
    QString prefix = typeSelectInput_;
    // One key pressed again and again steps through the rows that begin with it.
    if (prefix.size() > 1 && prefix.count(prefix.back()) == prefix.size()) {
        prefix = prefix.left(1);
        fromNextRow = true;
    }
    if (prefix.isEmpty()) return;
    std::vector<QModelIndex> rows;
    int start = 0;
    for (QModelIndex index = model_.index(0, 0); index.isValid(); index = indexBelow(index)) {
        if (index == currentIndex()) start = static_cast<int>(rows.size()) + (fromNextRow ? 1 : 0);
        rows.push_back(index);
    }
    for (std::size_t step = 0; step < rows.size(); ++step) {
        const QModelIndex& index = rows[(static_cast<std::size_t>(start) + step) % rows.size()];
        if (!model_.flags(index).testFlag(Qt::ItemIsSelectable)) continue;
        if (index.data(Qt::DisplayRole).toString().startsWith(prefix, Qt::CaseInsensitive)) {
            setCurrentIndex(index);
            return;
        }
    }
}

bool SidebarOutlineView::isDropOntoRow(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return false; // below the last row: after the last repository
    if (index.parent().isValid()) return true;
    // Qt's own band at a row's top and bottom edge, in which a drop goes between rows.
    const QRect rect = visualRect(index);
    const int margin = std::clamp(qRound(rect.height() / 5.5), 2, 12);
    if (point.y() - rect.top() < margin) return false;
    // Below an expanded header its own rows follow: that edge is inside the repository.
    if (rect.bottom() - point.y() < margin) return isExpanded(index) && model_.hasChildren(index);
    return true;
}

void SidebarOutlineView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt would turn a drop onto a header into one above or below it; a repository is dropped
    // only between repositories, so a drop onto a row is refused and shows no indicator.
    const bool refused = isDropOntoRow(event->position().toPoint());
    setDropIndicatorShown(!refused);
    QTreeView::dragMoveEvent(event);
    setDropIndicatorShown(true);
    if (refused) event->ignore();
}

void SidebarOutlineView::dropEvent(QDropEvent* event)
{
    if (isDropOntoRow(event->position().toPoint())) {
        event->ignore();
        stopAutoScroll();
        setState(NoState);
        viewport()->update();
        return;
    }
    QTreeView::dropEvent(event);
}

void SidebarOutlineView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The delegate paints the whole row, its rounded selection included: the style adds no band
    // of its highlight behind it while the outline has the focus, and no focus frame.
    QStyleOptionViewItem row = option;
    row.state.setFlag(QStyle::State_Selected, selectionModel()->isSelected(index));
    itemDelegateForIndex(index)->paint(painter, row, index);
}

void SidebarOutlineView::drawBranches(QPainter*, const QRect&, const QModelIndex&) const
{
    // No branch decorations: the header paints its own chevron, which toggles the repository.
}

std::vector<QModelIndex> SidebarOutlineView::visibleIndexes() const
{
    std::vector<QModelIndex> result;
    QModelIndex index = indexAt(QPoint(1, 1));
    const int bottom = viewport()->height();
    while (index.isValid()) {
        const QRect rect = visualRect(index);
        if (rect.top() > bottom) break;
        result.push_back(index);
        index = indexBelow(index);
    }
    return result;
}

void SidebarOutlineView::updateAnimationTimer()
{
    bool animated = false;
    if (!PulsingDot::systemPrefersReducedMotion() && onScreen_->isOnScreen()) {
        for (const auto& index : visibleIndexes()) {
            const auto* node = model_.node(index);
            if (node && SidebarOutlineModel::isAnimated(*node)) {
                animated = true;
                break;
            }
        }
    }
    if (animated && !animationTimer_.isActive()) animationTimer_.start();
    if (!animated && animationTimer_.isActive()) animationTimer_.stop();
}

void SidebarOutlineView::advanceAnimations()
{
    delegate_.setAnimationTime(static_cast<double>(animationClock_.elapsed()) / 1000.0);
    bool any = false;
    for (const auto& index : visibleIndexes()) {
        const auto* node = model_.node(index);
        if (node && SidebarOutlineModel::isAnimated(*node)) {
            viewport()->update(visualRect(index));
            any = true;
        }
    }
    if (!any) animationTimer_.stop();
}

} // namespace tandril
