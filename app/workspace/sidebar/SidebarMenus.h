#pragma once

// The repository menu (header row's context menu and its more-actions button) and the worktree
// menu (worktree row's context menu), as plain entries: tests read them, QMenu shows them.

#include "app/workspace/sidebar/SidebarInputs.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QObject;
class QWidget;

namespace tandril {

struct SidebarMenuEntry {
    bool isDivider = false;
    std::string key; // the text's key, for tests and logs
    QString title;   // text only: no symbol, no shortcut
    bool isDestructive = false;
    bool isEnabled = true;
    std::function<void()> action;
};

std::vector<SidebarMenuEntry> repositoryMenu(const Repository& repository, const SidebarCallbacks& callbacks);
std::vector<SidebarMenuEntry> worktreeMenu(const WorktreeSnapshot& worktree, const Repository& repository,
                                           const WorktreeOrganization& organization, const SidebarCallbacks& callbacks);

// Fills `menu` with the entries; "&" in titles is shown as it stands.
void fillMenu(QMenu& menu, const std::vector<SidebarMenuEntry>& entries);

// Runs `work` once the current event has been handled, so a menu or button returns at once;
// dropped if `context` is gone by then (the application when none is given).
void startSoon(std::function<void()> work, QObject* context = nullptr);

// Shows the folder that holds the worktree in the file manager.
void revealWorktreeFolder(const WorktreeSnapshot& worktree);

} // namespace tandril
