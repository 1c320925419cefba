#pragma once

// The repository-level work of the workspace window: loading the workspace (repositories
// re-resolved and repaired, snapshots loaded, selection reconciled), adding repositories through
// an open panel, dropped folders or a list, and the repository and worktree actions (repair,
// removal, hiding, deletion, reordering, the new-worktree sheet's preparation).
//
// A plain value the window rebuilds whenever it needs one: it keeps nothing between calls, and
// every lasting effect goes to the shared values, the snapshot model, the presentation model and
// the selection it is handed. Every git call runs on the worker pool; asynchronous operations
// return a Task that ends when the operation has ended.

#include "app/concurrency/Task.h"
#include "app/workspace/WorkspacePresentationModel.h"
#include "app/workspace/WorkspaceSelectionContext.h"
#include "core/Repository.h"
#include "core/RepositoryResolution.h"
#include "core/WorktreeCreationPreparation.h"
#include "core/WorktreeCreationRequest.h"
#include "core/WorktreeSnapshot.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandril {

class GitService;
class SharedValue;
class TandrilModel;

// The git operations the coordinator needs; blocking, called on the worker pool.
struct RepositoryGitOperations {
    std::function<RepositoryResolution(const std::string& folder)> repositoryLocation;
    std::function<Repository(const Repository&)> refreshLocation;
    std::function<WorktreeCreationPreparation(const Repository&)> worktreeCreationPreparation;
    std::function<void(const WorktreeSnapshot&, const Repository&, bool force)> removeWorktree;
    // Gives the created worktree's path, or throws the git service's error.
    std::function<std::string(const WorktreeCreationRequest&, const Repository&)> createWorktree;
    // A bookmark of a folder (see SecurityScopedResources); none when it cannot be made. Reads
    // the disk: called on the worker pool.
    std::function<std::optional<Bytes>(const std::string& folder)> makeBookmark = [](const std::string&) {
        return std::optional<Bytes>();
    };

    static RepositoryGitOperations live(std::shared_ptr<const GitService> git);
};

// One folder chooser: directories only, one item.
struct OpenPanelRequest {
    std::string prompt;
    std::optional<std::string> message;
    std::optional<std::string> directory;
};
// Shows the panel and calls back with the chosen folder, or none when cancelled.
using OpenPanel = std::function<void(const OpenPanelRequest&, std::function<void(std::optional<std::string>)>)>;

enum class ImportCompletionKind { existing, newRepository, unknown };

struct WorkspaceRepositoryCoordinator {
    std::shared_ptr<SharedValue> workspaceState;       // WorkspaceDatabaseState
    std::shared_ptr<SharedValue> workspacePreferences; // WorkspacePreferences
    QPointer<TandrilModel> model;
    QPointer<WorkspacePresentationModel> presentation;
    std::function<void()> clearSidebarFilter;
    std::shared_ptr<const RepositoryGitOperations> git;
    OpenPanel openPanel;
    // Brings the Brakel configuration monitor in line with the stored repositories.
    std::function<void(const std::vector<Repository>&)> syncBrakelMonitor;
    // Has the monitor read (off the main thread) and store a repository's configuration; the
    // load comes to the handler here, and the task ends once it is stored or cannot be.
    std::function<Task(const Repository&, std::function<void(const BrakelConfigurationLoad&)>)> reloadBrakelConfiguration;
    std::function<std::optional<Uuid>()> selectedRepositoryID;
    std::function<std::optional<std::string>()> selectedWorktreeID;
    std::function<void(std::optional<Uuid>, std::optional<std::string>)> onSelect;
    std::function<bool()> shouldReconcileSelection;
    // The usage signal of a finished import (kind, succeeded, worktree count, seconds).
    std::function<void(ImportCompletionKind, bool, std::int64_t, double)> recordImport;
    // Receives the background results; work finishing after it is gone is dropped.
    QPointer<QObject> context;

    // Loading and adding.
    Task loadWorkspace() const;
    Task addRepository() const;
    Task importRepository(const std::string& folder) const;
    bool handleDroppedURLs(const QList<QUrl>& urls) const;
    Task importRepositories(const std::vector<std::string>& folders) const;
    void reconcileSelection() const;
    std::vector<WorktreeContext> allWorktreeContexts() const;
    void selectCreatedWorktree(const std::string& path, const Uuid& repositoryID) const;
    void presentFailure(const std::exception_ptr& error) const;

    // Repository and worktree actions.
    Task presentNewWorktree(const Repository& repository, NewWorktreeInitialFocus focus) const;
    Task repairRepository(const Repository& repository) const;
    void requestRepositoryRemoval(const Repository& repository) const;
    void removeRepository(const Uuid& repositoryID) const;
    void hideWorktree(const std::string& path) const;
    void requestWorktreeDeletion(const WorktreeSnapshot& worktree, const Repository& repository) const;
    Task deleteWorktree(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const;
    void moveRepositories(const std::set<std::int64_t>& offsets, std::int64_t destination) const;

    // Symbolic links resolved, trailing "/" removed ("/" stays "/").
    static std::string normalizedPath(const std::string& path);
    // Equal strings, or equal normalized forms.
    static bool namesSameFolder(const std::string& a, const std::string& b);

    std::vector<Repository> repositories() const;

private:
    void clearImportingRepositoryName() const;
    void selectFirstContextOrNothing() const;
    void importResolved(const std::string& folder, const RepositoryResolution& resolution,
                        std::optional<Bytes> bookmark, std::chrono::steady_clock::time_point start, Task done) const;
    // Stores (or finds) the resolved repository, refreshes and selects it.
    void storeImported(const RepositoryResolution& resolution, std::optional<Bytes> bookmark,
                       std::chrono::steady_clock::time_point start, Task done) const;
    // A panel for another folder whose own complete import replaces the current one.
    void importChosenFolder(const OpenPanelRequest& request, Task done) const;
    void selectAfterImport(const RepositoryResolution& resolution, const Uuid& repositoryID) const;
    void finishImport(ImportCompletionKind kind, bool succeeded, std::optional<Uuid> repositoryID,
                      std::chrono::steady_clock::time_point start) const;
};

} // namespace tandril
