/*
 * Describes the sidebar's two context menus as lists of plain entries and turns such a list into
 * QMenu actions. Each entry carries a closure that holds its own copies of the callback, the
 * repository and the worktree, so the menu does not depend on the inputs it was built from.
 * Closures made by call run the callback inside the click; those made by start put it off through
 * startSoon until the event loop is reached again.
 */
#include "app/workspace/sidebar/SidebarMenus.h"

#include "app/platform/FileViewer.h"

#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QUrl>

namespace tandril {
namespace {

SidebarMenuEntry button(std::string key, QString title, std::function<void()> action, bool enabled = true,
                        bool destructive = false)
{
    SidebarMenuEntry entry;
    entry.key = std::move(key);
    entry.title = std::move(title);
    entry.action = std::move(action);
    entry.isEnabled = enabled;
    entry.isDestructive = destructive;
    return entry;
}

SidebarMenuEntry divider()
{
    SidebarMenuEntry entry;
    entry.isDivider = true;
    return entry;
}

// Binds a callback to copies of its arguments, since the entry outlives the references it was
// built from. The decay_t keeps the arguments out of template deduction: the types come from the
// callback alone, so a callback taking const Repository& accepts a plain Repository. An empty
// callback gives an entry that does nothing when chosen.
template <class... Arguments>
std::function<void()> call(const std::function<void(Arguments...)>& callback, const std::decay_t<Arguments>&... arguments)
{
    return [callback, arguments...] {
        if (callback) callback(arguments...);
    };
}

// Like call, but for the asynchronous actions: the click only queues the work. The inner closure
// copies everything again, because the menu and its entries may be gone when the timer fires.
template <class... Arguments>
std::function<void()> start(const std::function<void(Arguments...)>& callback, const std::decay_t<Arguments>&... arguments)
{
    return [callback, arguments...] {
        if (callback) startSoon([callback, arguments...] { callback(arguments...); });
    };
}

} // namespace

void startSoon(std::function<void()> work, QObject* context)
{
    // A zero timeout fires only once control is back in the event loop, so work never runs inside
    // startSoon itself.
    QTimer::singleShot(0, context != nullptr ? context : QCoreApplication::instance(), std::move(work));
}

void revealWorktreeFolder(const WorktreeSnapshot& worktree)
{
    revealInFileViewer(QString::fromStdString(worktree.path));
}

std::vector<SidebarMenuEntry> repositoryMenu(const Repository& repository, const SidebarCallbacks& callbacks)
{
    std::vector<SidebarMenuEntry> entries;
    entries.push_back(button("worktreeNewMenuItem", appText("worktreeNewMenuItem"),
                             start(callbacks.onNewWorktree, repository)));
    entries.push_back(button("finderRevealAction", appText("finderRevealAction"),
                             call(callbacks.onRevealRepository, repository)));
    entries.push_back(button("pathCopyAction", appText("pathCopyAction"),
                             call(callbacks.onCopyRepositoryPath, repository)));
    entries.push_back(divider());
    entries.push_back(button("repositoryRemoveNamedMenuItem",
                             appText("repositoryRemoveNamedMenuItem", {repository.name}),
                             call(callbacks.onRequestRepositoryRemoval, repository), true, true));
    return entries;
}

std::vector<SidebarMenuEntry> worktreeMenu(const WorktreeSnapshot& worktree, const Repository& repository,
                                           const WorktreeOrganization& organization, const SidebarCallbacks& callbacks)
{
    const bool isPrimary = worktree.isPrimary();
    const bool isPinned = organization.options(repository.id).pinnedPaths.contains(worktree.path);
    // Falls back to the sidebar's own reveal when the window sets none. It has to be a
    // std::function, as call deduces its argument types from one.
    auto reveal = callbacks.revealWorktree ? callbacks.revealWorktree : std::function<void(const WorktreeSnapshot&)>(revealWorktreeFolder);

    std::vector<SidebarMenuEntry> entries;
    entries.push_back(button("finderRevealAction", appText("finderRevealAction"),
                             call(reveal, worktree)));
    entries.push_back(button("repositoryRevealAction", appText("repositoryRevealAction"),
                             call(callbacks.onRevealRepository, repository)));
    entries.push_back(button("repositoryRefreshAction", appText("repositoryRefreshAction"),
                             start(callbacks.onRefreshRepository, repository)));
    // Both variants call the same toggle; key and title follow the current state. The primary
    // worktree can be neither pinned nor deleted, so these entries stay visible but disabled for
    // it.
    entries.push_back(isPinned ? button("worktreeUnpinAction", appText("worktreeUnpinAction"),
                                        call(callbacks.onTogglePin, worktree, repository), !isPrimary)
                               : button("worktreePinAction", appText("worktreePinAction"),
                                        call(callbacks.onTogglePin, worktree, repository), !isPrimary));
    entries.push_back(button("worktreeHideAction", appText("worktreeHideAction"),
                             call(callbacks.onHideWorktree, worktree)));
    entries.push_back(button("worktreeDeleteMenuItem", appText("worktreeDeleteMenuItem"),
                             call(callbacks.onRequestWorktreeDeletion, worktree, repository), !isPrimary, true));
    entries.push_back(button("worktreeNewMenuItem", appText("worktreeNewMenuItem"),
                             start(callbacks.onNewWorktree, repository)));
    entries.push_back(divider());
    // One text with the removal alert's button, which this entry leads to.
    entries.push_back(button("repositoryRemoveAction", appText("repositoryRemoveAction"),
                             call(callbacks.onRequestRepositoryRemoval, repository), true, true));
    return entries;
}

// Appends to whatever the menu already holds; it does not clear it first. The menu owns the
// actions.
void fillMenu(QMenu& menu, const std::vector<SidebarMenuEntry>& entries)
{
    for (const auto& entry : entries) {
        if (entry.isDivider) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(escapedMnemonics(entry.title));
        action->setEnabled(entry.isEnabled);
        action->setProperty("key", QString::fromStdString(entry.key));
        action->setProperty("destructive", entry.isDestructive);
        // The connection keeps its own copy of the closure, so entries may be destroyed before the
        // menu is used, and it ends with the action. An entry without a closure stays in the menu
        // without effect.
        if (entry.action) QObject::connect(action, &QAction::triggered, action, entry.action);
    }
}

} // namespace tandril
