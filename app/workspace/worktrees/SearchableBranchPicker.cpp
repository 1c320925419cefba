#include "app/workspace/worktrees/SearchableBranchPicker.h"

#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidgetAction>

namespace tandril {

SearchableBranchPicker::SearchableBranchPicker(const QString& label, SearchableBranchPickerController::Values values,
                                               SelectHandler onSelect, QWidget* parent)
    : QWidget(parent), controller_(std::move(values)), onSelect_(std::move(onSelect)),
      button_(new QPushButton(this)), menu_(new QMenu(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(label, this);
    layout->addWidget(title);
    button_->setMinimumWidth(220);
    button_->setAccessibleName(label);
    button_->setMenu(menu_);
    layout->addWidget(button_, 1);

    connect(menu_, &QMenu::aboutToShow, this, [this] {
        menu_->setMinimumWidth(std::max(button_->width(), 360));
        controller_.menuWillOpen();
        if (searchField_) searchField_->clear();
        applyVisibility();
        // The menu's focus child takes the keyboard as the menu opens, whenever that comes; the
        // next turn makes sure of it.
        if (searchField_) searchField_->setFocus(Qt::PopupFocusReason);
        QPointer<QLineEdit> field = searchField_;
        QTimer::singleShot(0, this, [field] {
            if (field && field->isVisible()) field->setFocus(Qt::PopupFocusReason);
        });
    });
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        controller_.menuDidClose();
        QPointer<SearchableBranchPicker> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->controller_.takePendingRebuild()) self->rebuildMenu();
        });
    });
    // The search field lives as long as the picker: Return in it chooses a branch, and the
    // rebuild that the choice brings about runs while the field is still in its key handler.
    auto* searchAction = new QWidgetAction(menu_);
    searchField_ = new QLineEdit(menu_);
    searchField_->setPlaceholderText(appText("filterPlaceholder"));
    searchField_->setClearButtonEnabled(true);
    searchAction->setDefaultWidget(searchField_);
    searchAction_ = searchAction;
    menu_->addAction(searchAction);
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        controller_.setFilter(text);
        applyVisibility();
    });
    connect(searchField_, &QLineEdit::returnPressed, this, [this] {
        if (const auto reference = controller_.defaultReference()) commit(*reference);
    });
    rebuildMenu();
}

void SearchableBranchPicker::setValues(SearchableBranchPickerController::Values values)
{
    button_->setAccessibleDescription(values.selectedTitle);
    if (controller_.update(std::move(values))) {
        rebuildMenu();
    } else {
        button_->setText(escapedMnemonics(controller_.values().selectedTitle));
    }
}

void SearchableBranchPicker::rebuildMenu()
{
    // The chosen item may still be delivering its triggered signal: the old items go on the
    // next turn, not now.
    for (QAction* action : menu_->actions()) {
        if (action == searchAction_) continue;
        menu_->removeAction(action);
        action->deleteLater();
    }
    branchActions_.clear();
    const auto& values = controller_.values();

    currentAction_ = menu_->addAction(escapedMnemonics(values.selectedTitle));
    currentAction_->setCheckable(true);
    currentAction_->setChecked(true);
    // Choosing the checked item toggles it off; it is the current choice still, so its check
    // mark comes back at once. (An exclusive group would keep the mark, but menus draw its
    // members with a radio bullet.)
    QAction* current = currentAction_;
    connect(current, &QAction::toggled, this, [current](bool checked) {
        if (!checked) current->setChecked(true);
    });
    if (values.selectedReferenceID) {
        const std::string id = *values.selectedReferenceID;
        connect(currentAction_, &QAction::triggered, this, [this, id] {
            if (const auto reference = controller_.reference(id)) commit(*reference);
        });
    }
    separator_ = menu_->addSeparator();

    localHeader_ = menu_->addSection(appText("branchLocalSection"));
    auto addItems = [this](const std::vector<SearchableBranchPickerController::Item>& items) {
        for (const auto& item : items) {
            auto* action = menu_->addAction(escapedMnemonics(item.title));
            const std::string id = item.reference.id();
            connect(action, &QAction::triggered, this, [this, id] {
                if (const auto reference = controller_.reference(id)) commit(*reference);
            });
            branchActions_.push_back(action);
        }
    };
    addItems(controller_.localItems());
    remoteHeader_ = menu_->addSection(appText("branchRemoteSection"));
    addItems(controller_.remoteItems());
    noResults_ = menu_->addAction(appText("branchesEmptyTitle"));
    noResults_->setEnabled(false);

    button_->setText(escapedMnemonics(values.selectedTitle));
    applyVisibility();
}

void SearchableBranchPicker::applyVisibility()
{
    std::size_t index = 0;
    for (const auto* items : {&controller_.localItems(), &controller_.remoteItems()}) {
        for (const auto& item : *items) {
            if (index < branchActions_.size()) branchActions_[index]->setVisible(item.visible);
            ++index;
        }
    }
    const auto& visibility = controller_.visibility();
    localHeader_->setVisible(visibility.localHeader);
    remoteHeader_->setVisible(visibility.remoteHeader);
    separator_->setVisible(visibility.separator);
    noResults_->setVisible(visibility.noResults);
}

void SearchableBranchPicker::commit(const WorktreeReference& reference)
{
    menu_->hide();
    if (onSelect_) onSelect_(reference);
}

} // namespace tandril
