#pragma once

// Everything the branch picker's menu decides, without widgets: the items it holds (the current
// choice on top, then local and remote branches other than the choice), which of them the
// search leaves visible, the section headers, the no-results line, what Return picks and what
// a chosen item reports. The pop-up widget only mirrors this state.

#include <QString>

#include "app/workspace/worktrees/SearchableBranchPickerModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class SearchableBranchPickerController {
public:
    struct Values {
        std::vector<WorktreeReference> references;
        std::optional<std::string> selectedReferenceID;
        QString selectedTitle;
        bool showsCheckedOutStatus = false;
        bool operator==(const Values&) const = default;
    };
    struct Item {
        WorktreeReference reference;
        QString title;
        bool visible = true;
    };
    // What the open menu shows besides the search field and the current choice.
    struct Visibility {
        bool localHeader = false;
        bool remoteHeader = false;
        bool separator = false;
        bool noResults = false;
        bool operator==(const Visibility&) const = default;
    };

    explicit SearchableBranchPickerController(Values values);

    // New values from the form. Returns whether the menu must be rebuilt (they differ); while
    // the menu is open the rebuild waits for it to close.
    bool update(Values values);
    const Values& values() const { return values_; }

    void menuWillOpen(); // clears the search
    void menuDidClose();
    bool isMenuOpen() const { return isMenuOpen_; }
    // Whether a rebuild was put off while the menu was open; clears the mark.
    bool takePendingRebuild();

    void setFilter(const QString& text);
    const QString& filter() const { return model_->filter(); }

    const std::vector<Item>& localItems() const { return localItems_; }
    const std::vector<Item>& remoteItems() const { return remoteItems_; }
    const Visibility& visibility() const { return visibility_; }
    bool hasCurrentChoice() const { return currentReference() != nullptr; }

    // What Return picks: the first visible local item, else the first visible remote one, else
    // the current choice; none without any.
    std::optional<WorktreeReference> defaultReference() const;
    // The reference of a chosen item's identifier; none for an unknown one.
    std::optional<WorktreeReference> reference(const std::string& id) const;

private:
    void rebuildItems();
    void updateVisibleItems();
    const WorktreeReference* currentReference() const;

    Values values_;
    std::unique_ptr<SearchableBranchPickerModel> model_;
    std::vector<Item> localItems_;
    std::vector<Item> remoteItems_;
    Visibility visibility_;
    bool isMenuOpen_ = false;
    bool needsMenuRebuild_ = false;
};

} // namespace tandril
