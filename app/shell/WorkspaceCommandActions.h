#pragma once

#include "app/workspace/sidebar/RepositorySwitchItem.h"
#include "app/shell/SupportReport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

// What a workspace window offers the menu bar, rebuilt on every render of the window. Flags and
// texts describe the window when the value was built; the actions act on the window's live
// state when called, so a menu built from an older value still does the right thing. Main
// thread only.
struct WorkspaceCommandActions {
    using Action = std::function<void()>;

    Action addRepository;
    Action newWorktree;
    Action newWorktreeFromBranch;
    Action refresh;
    Action launchWorkspace;
    Action revealRepository;
    Action copyRepositoryPath;
    Action showRepositoryInfo;
    Action configureRepositoryCommands;
    std::function<void(const std::string& worktreeID)> switchToWorktree;
    Action revealWorktree;
    Action openWorktreeInTerminal;
    Action hideWorktree;
    Action togglePin;
    bool isPinned = false;
    Action deleteWorktree;
    Action removeRepository;
    Action toggleInspector;
    Action focusFilter;
    Action openTools;
    WorkspaceSupportDiagnostics supportDiagnostics;
    bool hasSelection = false;
    std::optional<std::string> repositoryName;
    std::vector<RepositorySwitchItem> repositorySwitchItems; // at most 10, in menu order
    bool canTargetRepository = false;
    bool canCreateWorktree = false;
    bool canDeleteWorktree = false;
    bool canLaunchWorkspace = false;
    bool canRefreshRepositories = false;
    bool canToggleInspector = false;
    bool inspectorVisible = false;
};

// The focused value `workspaceCommandActions`: the value of the workspace window in front, or
// none while another window (or none) is. Windows publish on render and withdraw when they
// lose focus or close; the menu bar reads it when it builds an item and again when one is chosen.
class FocusedWorkspaceCommandActions {
public:
    using Publisher = const void*; // the publishing window
    using Observer = std::function<void()>;

    void publish(Publisher window, WorkspaceCommandActions actions);
    // Only the window that published can withdraw its value.
    void withdraw(Publisher window);
    const std::optional<WorkspaceCommandActions>& current() const { return current_; }
    // The diagnostics the support report shows: the front window's, else the empty ones.
    const WorkspaceSupportDiagnostics& supportDiagnostics() const;

    // Called after every publish and every effective withdrawal, so the menus can push their
    // enabled states at once. Returns the handle for unobserve().
    int observe(Observer observer);
    void unobserve(int handle);

private:
    void notify();

    Publisher publisher_ = nullptr;
    std::optional<WorkspaceCommandActions> current_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextHandle_ = 1;
};

} // namespace tandril
