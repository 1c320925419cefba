/*
 * Turns the form's values into the menu's items and works out which of them show. New values
 * replace the stored ones and the model at once, but the items wait while the menu is open:
 * update() then leaves a mark, and takePendingRebuild() acts on it after menuDidClose(). A filter
 * change never rebuilds items; it goes through the model and resets the visible flags and the
 * section visibility.
 */
#include "app/workspace/worktrees/SearchableBranchPickerController.h"

#include "app/ui/AppText.h"

#include <set>

namespace tandril {

SearchableBranchPickerController::SearchableBranchPickerController(Values values)
    : values_(std::move(values)), model_(std::make_unique<SearchableBranchPickerModel>(values_.references))
{
    rebuildItems();
}

bool SearchableBranchPickerController::update(Values values)
{
    if (values == values_) return false;
    values_ = std::move(values);
    model_ = std::make_unique<SearchableBranchPickerModel>(values_.references);
    // The widget pairs its menu actions with the items by index, so the items must stay as they
    // are under an open menu.
    if (isMenuOpen_) {
        needsMenuRebuild_ = true;
        return false;
    }
    rebuildItems();
    return true;
}

bool SearchableBranchPickerController::takePendingRebuild()
{
    if (!needsMenuRebuild_) return false;
    needsMenuRebuild_ = false;
    // Built from the values stored last, so several updates during one opening end in a single
    // rebuild.
    rebuildItems();
    return true;
}

void SearchableBranchPickerController::menuWillOpen()
{
    model_->setFilter(QString());
    updateVisibleItems();
    isMenuOpen_ = true;
}

void SearchableBranchPickerController::menuDidClose() { isMenuOpen_ = false; }

void SearchableBranchPickerController::setFilter(const QString& text)
{
    model_->setFilter(text);
    updateVisibleItems();
}

void SearchableBranchPickerController::rebuildItems()
{
    localItems_.clear();
    remoteItems_.clear();
    for (const auto& reference : values_.references) {
        if (values_.selectedReferenceID && reference.id() == *values_.selectedReferenceID) continue;
        QString title = QString::fromStdString(reference.name);
        // Only the shown title changes; the search still matches the bare name.
        if (values_.showsCheckedOutStatus && reference.checkedOutWorktreePath) {
            title = appText("branchInUseTitle", {reference.name});
        }
        (reference.kind == WorktreeReferenceKind::local ? localItems_ : remoteItems_).push_back({reference, title, true});
    }
    updateVisibleItems();
}

// The result points into values_, so it holds only until update() replaces them. Null when nothing
// is selected or the selected identifier is not among the references.
const WorktreeReference* SearchableBranchPickerController::currentReference() const
{
    if (!values_.selectedReferenceID) return nullptr;
    for (const auto& reference : values_.references) {
        if (reference.id() == *values_.selectedReferenceID) return &reference;
    }
    return nullptr;
}

void SearchableBranchPickerController::updateVisibleItems()
{
    // Items are matched by identifier, not by position: the model's lists include the current
    // choice, which the items leave out, and they may be newer than the items while a rebuild
    // waits.
    std::set<std::string> localMatches;
    std::set<std::string> remoteMatches;
    for (const auto& reference : model_->localReferences()) localMatches.insert(reference.id());
    for (const auto& reference : model_->remoteReferences()) remoteMatches.insert(reference.id());
    int localVisible = 0;
    int remoteVisible = 0;
    for (auto& item : localItems_) {
        item.visible = localMatches.contains(item.reference.id());
        localVisible += item.visible;
    }
    for (auto& item : remoteItems_) {
        item.visible = remoteMatches.contains(item.reference.id());
        remoteVisible += item.visible;
    }
    const QString query = model_->filter().trimmed();
    bool noResults = false;
    if (!query.isEmpty()) {
        // The current choice has no item here but stays on top of the menu, so a match on it
        // counts as a result. If "main" is current and the query "mai" matches no other branch,
        // both noResults and the separator stay false; if the query matches nothing at all, both
        // are true.
        const auto* current = currentReference();
        const bool currentMatches =
            current && SearchableBranchPickerModel::searchContains(QString::fromStdString(current->name), query);
        noResults = localVisible + remoteVisible == 0 && !currentMatches;
    }
    visibility_ = Visibility{localVisible > 0, remoteVisible > 0, localVisible + remoteVisible > 0 || noResults,
                             noResults};
}

std::optional<WorktreeReference> SearchableBranchPickerController::defaultReference() const
{
    for (const auto* items : {&localItems_, &remoteItems_}) {
        for (const auto& item : *items) {
            if (item.visible) return item.reference;
        }
    }
    if (const auto* current = currentReference()) return *current;
    return std::nullopt;
}

// Looks in the newest values, so an item built before an update may find nothing. The copy stays
// good if the caller's handler leads to another update().
std::optional<WorktreeReference> SearchableBranchPickerController::reference(const std::string& id) const
{
    for (const auto& reference : values_.references) {
        if (reference.id() == id) return reference;
    }
    return std::nullopt;
}

} // namespace tandril
