#pragma once

// The branch row of the new-worktree form: a label and a button whose menu starts with a search
// field, then the current choice, then local and remote branches in two sections. Typing hides
// what does not match; Return picks the first branch still shown. The decisions are the
// controller's; this widget only mirrors them.

#include <QWidget>

#include "app/workspace/worktrees/SearchableBranchPickerController.h"

#include <functional>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tandril {

class SearchableBranchPicker : public QWidget {
    Q_OBJECT
public:
    using SelectHandler = std::function<void(const WorktreeReference&)>;

    SearchableBranchPicker(const QString& label, SearchableBranchPickerController::Values values,
                           SelectHandler onSelect, QWidget* parent = nullptr);

    void setValues(SearchableBranchPickerController::Values values);
    void setOnSelect(SelectHandler onSelect) { onSelect_ = std::move(onSelect); }

    const SearchableBranchPickerController& controller() const { return controller_; }
    QPushButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }
    QLineEdit* searchField() const { return searchField_; }
    // The menu's actions for the branches, local then remote, in menu order.
    const std::vector<QAction*>& branchActions() const { return branchActions_; }

private:
    void rebuildMenu();
    void applyVisibility();
    void commit(const WorktreeReference& reference);

    SearchableBranchPickerController controller_;
    SelectHandler onSelect_;
    QPushButton* button_;
    QMenu* menu_;
    QAction* searchAction_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QAction* currentAction_ = nullptr;
    QAction* separator_ = nullptr;
    QAction* localHeader_ = nullptr;
    QAction* remoteHeader_ = nullptr;
    QAction* noResults_ = nullptr;
    std::vector<QAction*> branchActions_;
};

} // namespace tandril
