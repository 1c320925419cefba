/*
 * Carries out a workspace window's repository and worktree actions: loading what is stored,
 * importing, repairing, reordering and removing repositories, and preparing, hiding and deleting
 * worktrees. Git work runs on the worker pool through `inBackground`, and its outcome comes back
 * to the main thread, where the stored state, the model and the presentation are changed. The
 * usual order is store, then refresh the model, then select, because selection looks worktrees up
 * in the model's map. Asynchronous steps hold a copy of the coordinator and check again that the
 * presentation or the model still exists before using it. The returned Task stands for the whole
 * chain, including panels and nested imports, not just its first step.
 */
#include "app/workspace/WorkspaceRepositoryCoordinator.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/PathForm.h"
#include "core/ToolLaunchResult.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "services/git/GitError.h"
#include "services/git/GitService.h"

#include <algorithm>
#include <filesystem>

namespace tandril {

// Each git closure holds its own shared reference to the service, so the operations stay usable
// after the caller lets go of `git`. The calls are plain blocking ones; the coordinator runs them
// inside `inBackground`.
RepositoryGitOperations RepositoryGitOperations::live(std::shared_ptr<const GitService> git)
{
    RepositoryGitOperations operations;
    operations.repositoryLocation = [git](const std::string& folder) { return git->repositoryLocation(folder); };
    operations.refreshLocation = [git](const Repository& repository) { return git->refreshLocation(repository); };
    operations.worktreeCreationPreparation = [git](const Repository& repository) {
        return git->worktreeCreationPreparation(repository);
    };
    operations.removeWorktree = [git](const WorktreeSnapshot& worktree, const Repository& repository, bool force) {
        git->removeWorktree(worktree, repository, force);
    };
    operations.createWorktree = [git](const WorktreeCreationRequest& request, const Repository& repository) {
        return git->createWorktree(request, repository);
    };
    // The one operation that needs no git service: it bookmarks the folder, as a directory URL,
    // with security scope.
    operations.makeBookmark = [](const std::string& folder) {
        return securityScopedResources()->makeBookmark(FileURL::directory(folder),
                                                       SecurityScopedResources::creationWithSecurityScope);
    };
    return operations;
}

namespace {

using Clock = std::chrono::steady_clock;

// A chosen folder resolved, with a bookmark of the project root it names.
struct ResolvedFolder {
    RepositoryResolution resolution;
    // None when no bookmark operation is set or when it could not make one; `importResolved` may
    // then have to ask for access.
    std::optional<Bytes> bookmark;
};

// Blocks, so it is called from worker closures. A failed resolution throws out of here and reaches
// the caller as the outcome's error.
ResolvedFolder resolveWithBookmark(const RepositoryGitOperations& git, const std::string& folder)
{
    ResolvedFolder resolved{git.repositoryLocation(folder), std::nullopt};
    // The bookmark is made for the resolved project root, not for the chosen folder: choosing
    // /p/feature of a project rooted at /p bookmarks /p.
    if (git.makeBookmark) resolved.bookmark = git.makeBookmark(resolved.resolution.location.projectRootPath);
    return resolved;
}

// Runs `work` on the worker pool and hands its outcome to `deliver` on the main thread. When the
// context is gone by then nothing is delivered, and `done` ends here instead, so nobody waits on
// an operation that can no longer finish.
template <class T>
void inBackground(QObject* context, Task done, std::function<T()> work, std::function<void(Outcome<T>)> deliver)
{
    // Shared by both closures below, so the one that runs at the end can tell whether the outcome
    // ever arrived.
    auto delivered = std::make_shared<bool>(false);
    Task background = runInBackground<T>(
        context, [work = std::move(work)](std::stop_token) { return work(); },
        [delivered, deliver = std::move(deliver)](Outcome<T> outcome) {
            *delivered = true;
            deliver(std::move(outcome));
        },
        WorkPriority::userInitiated);
    // After a delivery, `deliver` is responsible for `done` and may finish it much later, after a
    // panel or a refresh. Finishing it here in that case would release the waiters too early.
    background.whenFinished([delivered, done] {
        if (!*delivered) done.finish();
    });
}

std::string lastComponent(const std::string& path)
{
    return lastPathComponent(path);
}

} // namespace

// Brings a path to a form that can be compared: links in the existing part are resolved, dot
// segments are removed and trailing slashes are cut. With no links on the way, "/p/x/../wt/"
// becomes "/p/wt". The length test keeps the root "/" from becoming empty.
std::string WorkspaceRepositoryCoordinator::normalizedPath(const std::string& path)
{
    // The overload with an error code does not throw on file system errors; a path that cannot be
    // resolved is kept as given and only loses its trailing slashes.
    std::error_code error;
    std::string resolved = path;
    auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (!error) resolved = canonical.string();
    while (resolved.size() >= 2 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

// Equal strings answer at once; otherwise both paths are resolved on disk, so links and trailing
// slashes do not make one folder look like two.
bool WorkspaceRepositoryCoordinator::namesSameFolder(const std::string& a, const std::string& b)
{
    return a == b || normalizedPath(a) == normalizedPath(b);
}

// Returns a copy, so callers can iterate it while the shared state changes, but must write through
// `withLock` for a change to last.
std::vector<Repository> WorkspaceRepositoryCoordinator::repositories() const
{
    return workspaceState->get<WorkspaceDatabaseState>().repositories;
}

// Combines the stored repositories, the worktrees the model has loaded and the hidden paths.
// Callers that take the first context must therefore store, hide or remove first and ask
// afterwards. Empty once the model is gone.
std::vector<WorktreeContext> WorkspaceRepositoryCoordinator::allWorktreeContexts() const
{
    if (!model) return {};
    auto preferences = workspacePreferences->get<WorkspacePreferences>();
    return worktreeContexts(repositories(), model->worktreesByRepositoryID(), preferences.hiddenWorktreePaths);
}

// --- Loading ------------------------------------------------------------------------------------

Task WorkspaceRepositoryCoordinator::loadWorkspace() const
{
    Task done;
    // Stale bookmarks: renewed on a copy, written back only when one changed.
    auto stored = repositories();
    bool changed = false;
    // The call stands left of `||` on purpose: the other way round, the first renewed bookmark
    // would short-circuit the rest and leave them stale.
    for (auto& repository : stored) changed = repository.refreshStaleBookmark() || changed;
    if (changed) {
        workspaceState->withLock([&](std::any& value) {
            std::any_cast<WorkspaceDatabaseState&>(value).repositories = stored;
        });
    }
    // The callbacks capture this copy instead of `this`, so they do not depend on the coordinator
    // object that started the load.
    auto self = *this;
    auto git = this->git;
    inBackground<std::vector<std::optional<Repository>>>(
        context, done,
        [git, stored] {
            // One at a time: each may spawn several git processes.
            std::vector<std::optional<Repository>> refreshed;
            for (const auto& repository : stored) {
                // Caught for each repository, so one missing folder does not discard the locations
                // found for the others. The empty entry also keeps the result in step with
                // `stored`, which the delivery below reads by index.
                try {
                    refreshed.push_back(git->refreshLocation(repository));
                } catch (...) {
                    refreshed.push_back(std::nullopt); // keeps its stored location
                }
            }
            return refreshed;
        },
        [self, stored, done](Outcome<std::vector<std::optional<Repository>>> outcome) {
            // The load's one cancellation point is just before the reconciliation: a cancelled
            // load still writes back the locations that came back, brings the monitor in line
            // and hands the refresh to the model, whose own rules then follow the cancellation.
            if (!self.model) return done.finish();
            if (outcome.value) {
                for (std::size_t index = 0; index < stored.size(); ++index) {
                    const auto& refreshed = (*outcome.value)[index];
                    if (!refreshed) continue;
                    // Nothing is written when neither location nor name changed, which spares the
                    // shared state a needless update.
                    if (refreshed->location == stored[index].location && refreshed->name == stored[index].name) continue;
                    self.workspaceState->withLock([&](std::any& value) {
                        auto& repositories = std::any_cast<WorkspaceDatabaseState&>(value).repositories;
                        // Looked up again by id, because the list may have been reordered or
                        // shortened while git ran. A repository removed meanwhile is not put back.
                        auto match = std::find_if(repositories.begin(), repositories.end(),
                                                  [&](const Repository& entry) { return entry.id == refreshed->id; });
                        if (match != repositories.end()) *match = *refreshed;
                    });
                }
            }
            // Runs after the write-back, so the monitor is given the refreshed locations and not
            // the ones the load started with.
            if (self.syncBrakelMonitor) self.syncBrakelMonitor(self.repositories());
            Task refresh = self.model->refreshUnloadedRepositories(self.repositories());
            // Cancelling the load is passed on to the model's refresh, the only part still running
            // by now.
            done.onCancel([refresh] { refresh.cancel(); });
            refresh.whenFinished([self, done] {
                if (!done.isCancelled() && self.model) self.reconcileSelection();
                done.finish();
            });
        });
    return done;
}

// Keeps the current selection if it is still valid, waits if it may become valid, and otherwise
// falls back to the first visible worktree, then the first stored repository, then nothing. For
// example, with /p/old selected but gone from a loaded repository, the first context is selected.
void WorkspaceRepositoryCoordinator::reconcileSelection() const
{
    if (!shouldReconcileSelection()) return;
    auto contexts = allWorktreeContexts();
    auto worktreeID = selectedWorktreeID();
    if (worktreeID) {
        for (const auto& context : contexts) {
            // Selecting it again also corrects the repository id when the worktree turns up under
            // another repository than the one remembered.
            if (context.worktree.path == *worktreeID) return onSelect(context.repository.id, context.worktree.path);
        }
    }
    auto stored = repositories();
    if (auto repositoryID = selectedRepositoryID()) {
        bool isStored = std::any_of(stored.begin(), stored.end(),
                                    [&](const Repository& repository) { return repository.id == *repositoryID; });
        if (isStored) {
            // A stored repository selected without a worktree is a complete selection and is left
            // alone.
            if (!worktreeID) return;
            // Its worktrees are still loading: the selection may yet resolve.
            if (!model->worktreesByRepositoryID().contains(*repositoryID)) return;
        }
    }
    if (!contexts.empty()) return onSelect(contexts.front().repository.id, contexts.front().worktree.path);
    if (!stored.empty()) return onSelect(stored.front().id, std::nullopt);
    onSelect(std::nullopt, std::nullopt);
}

// --- Adding -------------------------------------------------------------------------------------

Task WorkspaceRepositoryCoordinator::addRepository() const
{
    // The flag doubles as a guard: a second request while one is under way finishes at once and
    // opens no second panel.
    if (presentation->isPresentingOpenPanel()) return Task::finished();
    presentation->setPresentingOpenPanel(true);
    Task done;
    auto self = *this;
    // Shared by the cancelled panel and the finished import. The flag therefore stays set through
    // the whole import, not just while the panel is open.
    auto finish = [self, done] {
        if (self.presentation) self.presentation->setPresentingOpenPanel(false);
        done.finish();
    };
    openPanel({appText("repositoryAddAction").toStdString(), std::nullopt, std::nullopt},
              [self, finish](std::optional<std::string> folder) {
                  if (!folder || !self.presentation) return finish();
                  self.importRepository(*folder).whenFinished(finish);
              });
    return done;
}

// Resolves the folder in the background, then either stores it, asks the user to choose among
// several bare repositories, or presents the failure. The returned Task ends only when the path
// taken has ended, which is what lets callers import folders one after another.
Task WorkspaceRepositoryCoordinator::importRepository(const std::string& folder) const
{
    Task done;
    // Taken before the folder is resolved, so the recorded duration covers the git work and the
    // model refresh as well.
    auto start = Clock::now();
    // A provisional name from the chosen folder; `importResolved` replaces it with the project
    // root's once that is known.
    presentation->setImportingRepositoryName(lastComponent(folder));
    auto self = *this;
    auto git = this->git;
    inBackground<ResolvedFolder>(
        context, done, [git, folder] { return resolveWithBookmark(*git, folder); },
        [self, folder, start, done](Outcome<ResolvedFolder> outcome) {
            if (!self.presentation || !self.model) return done.finish();
            if (outcome.value) {
                return self.importResolved(folder, outcome.value->resolution, outcome.value->bookmark, start, done);
            }
            try {
                std::rethrow_exception(outcome.error);
            } catch (const GitError& error) {
                // Several candidates are a question for the user, not a failure: a new panel opens
                // at the same folder and lists them, one path to a line. Other errors fall through
                // to the failure handling below.
                if (auto* ambiguous = error.as<GitError::AmbiguousBareRepositories>()) {
                    std::string candidates;
                    for (const auto& path : ambiguous->paths) candidates += (candidates.empty() ? "" : "\n") + path;
                    OpenPanelRequest request{
                        appText("repositoryChooseAction").toStdString(),
                        appText("repositoryChooseAmbiguousDescription", {candidates})
                            .toStdString(),
                        folder};
                    return self.importChosenFolder(request, done);
                }
            } catch (...) {
            }
            // No repository came of it, so the import is recorded as unsuccessful with a worktree
            // count of 0.
            self.finishImport(ImportCompletionKind::unknown, false, std::nullopt, start);
            self.presentFailure(outcome.error);
            self.clearImportingRepositoryName();
            done.finish();
        });
    return done;
}

// Stores at once unless three things hold together: the location has `brakel`, no bookmark was
// made, and the chosen folder is not the project root. Choosing /p/feature for root /p then asks
// for /p, while choosing "/p/" does not, since both spellings normalize to /p.
void WorkspaceRepositoryCoordinator::importResolved(const std::string& folder, const RepositoryResolution& resolution,
                                                    std::optional<Bytes> bookmark, Clock::time_point start,
                                                    Task done) const
{
    const auto& location = resolution.location;
    presentation->setImportingRepositoryName(lastComponent(location.projectRootPath));
    if (!location.brakel || bookmark || namesSameFolder(folder, location.projectRootPath)) {
        return storeImported(resolution, std::move(bookmark), start, done);
    }
    // No bookmark of the project root could be made (it is not where the location says) and
    // the chosen folder does not cover it: ask for the root itself.
    OpenPanelRequest request{appText("brakelGrantAccessAction").toStdString(),
                             appText("brakelAccessRequestDescription")
                                 .toStdString(),
                             location.projectRootPath};
    auto self = *this;
    openPanel(request, [self, resolution, start, done](std::optional<std::string> chosen) {
        // A dismissed panel abandons the import quietly: nothing was stored yet, so clearing the
        // shown name is all there is to undo.
        if (!chosen || !self.presentation || !self.model) {
            if (self.presentation) self.clearImportingRepositoryName();
            return done.finish();
        }
        // The root itself was granted: this import goes on. Importing the root afresh would
        // resolve it again, and a root that holds several bare repositories would bring the
        // chooser back for ever.
        if (namesSameFolder(*chosen, resolution.location.projectRootPath)) {
            return self.storeImported(resolution, std::nullopt, start, done);
        }
        // A different folder was chosen, so it is imported from the start with its own timing, and
        // this import's `done` waits for that one.
        self.importRepository(*chosen).whenFinished([self, done] {
            if (self.presentation) self.clearImportingRepositoryName();
            done.finish();
        });
    });
}

// Adds the repository unless it is already known, then refreshes and selects it. `done` is
// finished only after the refresh, whether or not the window still exists.
void WorkspaceRepositoryCoordinator::storeImported(const RepositoryResolution& resolution, std::optional<Bytes> bookmark,
                                                   Clock::time_point start, Task done) const
{
    const auto& location = resolution.location;
    auto self = *this;
    auto stored = repositories();
    // Either match is enough. Two worktrees of one repository share the git common directory, so
    // importing the second finds the entry made by the first instead of adding a duplicate.
    auto existing = std::find_if(stored.begin(), stored.end(), [&](const Repository& repository) {
        return namesSameFolder(repository.location.gitCommonDirectoryPath, location.gitCommonDirectoryPath) ||
               namesSameFolder(repository.location.projectRootPath, location.projectRootPath);
    });
    Repository repository;
    ImportCompletionKind kind;
    if (existing != stored.end()) {
        // The stored entry is used unchanged, so its id stays the same for whatever refers to it.
        repository = *existing;
        kind = ImportCompletionKind::existing;
    } else {
        repository = Repository(Uuid::random(), resolution.name, location, bookmark);
        kind = ImportCompletionKind::newRepository;
        workspaceState->withLock([&](std::any& value) {
            std::any_cast<WorkspaceDatabaseState&>(value).repositories.push_back(repository);
        });
    }
    // Selection and the recorded worktree count both read the model's worktree map, so they have
    // to wait for this refresh.
    model->refreshRepository(repository).whenFinished([self, resolution, repository, kind, start, done] {
        if (self.presentation && self.model) {
            self.selectAfterImport(resolution, repository.id);
            self.finishImport(kind, true, repository.id, start);
            self.clearImportingRepositoryName();
        }
        done.finish();
    });
}

// Opens the panel and imports what is chosen as a separate import, which may itself lead to
// another panel. `done` belongs to the first import and ends with the last one.
void WorkspaceRepositoryCoordinator::importChosenFolder(const OpenPanelRequest& request, Task done) const
{
    auto self = *this;
    openPanel(request, [self, done](std::optional<std::string> chosen) {
        // The first folder's import ends here, however the panel closed: nothing of it is stored.
        auto end = [self, done] {
            if (self.presentation) self.clearImportingRepositoryName();
            done.finish();
        };
        if (!chosen || !self.presentation) return end();
        self.importRepository(*chosen).whenFinished(end);
    });
}

// Prefers the worktree the chosen folder pointed at, then the primary worktree, then the first
// loaded one. A repository without loaded worktrees is selected on its own.
void WorkspaceRepositoryCoordinator::selectAfterImport(const RepositoryResolution& resolution,
                                                       const Uuid& repositoryID) const
{
    if (resolution.selectedWorktreePath) return selectCreatedWorktree(*resolution.selectedWorktreePath, repositoryID);
    if (resolution.location.primaryWorktreePath) {
        return selectCreatedWorktree(*resolution.location.primaryWorktreePath, repositoryID);
    }
    const auto& worktrees = model->worktreesByRepositoryID();
    auto found = worktrees.find(repositoryID);
    std::optional<std::string> first;
    if (found != worktrees.end() && !found->second.empty()) first = found->second.front().path;
    onSelect(repositoryID, first);
}

// Reports the outcome if a recorder is set. The count is what the model has loaded, or 0 without a
// repository, and the time is in seconds with fractions, so 1500 ms is reported as 1.5.
void WorkspaceRepositoryCoordinator::finishImport(ImportCompletionKind kind, bool succeeded,
                                                  std::optional<Uuid> repositoryID, Clock::time_point start) const
{
    if (!recordImport) return;
    std::int64_t count = 0;
    if (repositoryID && model) {
        auto found = model->worktreesByRepositoryID().find(*repositoryID);
        if (found != model->worktreesByRepositoryID().end()) count = static_cast<std::int64_t>(found->second.size());
    }
    recordImport(kind, succeeded, count, std::chrono::duration<double>(Clock::now() - start).count());
}

void WorkspaceRepositoryCoordinator::clearImportingRepositoryName() const
{
    presentation->setImportingRepositoryName(std::nullopt);
}

// Accepts a drop if at least one URL is a local path, and ignores the others: a web link dropped
// together with /a imports just /a. The answer does not wait for the imports or tell whether they
// succeed.
bool WorkspaceRepositoryCoordinator::handleDroppedURLs(const QList<QUrl>& urls) const
{
    std::vector<std::string> folders;
    for (const auto& url : urls) {
        if (url.isLocalFile()) folders.push_back(url.toLocalFile().toStdString());
    }
    if (folders.empty()) return false;
    auto self = *this;
    // One after another, in the order dropped.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, folders, next](std::size_t index) {
        // Ends the chain after the last folder, or early when the window has gone.
        if (index >= folders.size() || !self.presentation) {
            *next = nullptr; // breaks the cycle
            return;
        }
        self.importRepository(folders[index]).whenFinished([next, index] {
            if (*next) (*next)(index + 1);
        });
    };
    (*next)(0);
    return true;
}

// Imports the folders in order and then returns to the first one. Each successful import moves the
// selection to its own repository, so after /a and /b it would otherwise rest on /b.
Task WorkspaceRepositoryCoordinator::importRepositories(const std::vector<std::string>& folders) const
{
    if (folders.empty()) return Task::finished();
    Task done;
    auto self = *this;
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    *next = [self, folders, next, done](std::size_t index) {
        // Clearing `next` breaks the cycle and destroys this closure's captures: what the last
        // step needs is taken out first.
        const Task finished = done;
        // Checked before each step, since the window may close during an import; the remaining
        // folders are then skipped and the waiters released.
        if (!self.presentation || !self.model) {
            *next = nullptr;
            return finished.finish();
        }
        if (index < folders.size()) {
            self.importRepository(folders[index]).whenFinished([next, index] {
                if (*next) (*next)(index + 1);
            });
            return;
        }
        const auto coordinator = self;
        const auto first = folders.front();
        *next = nullptr;
        for (const auto& repository : coordinator.repositories()) {
            const auto& location = repository.location;
            // Matches only a project root or a primary worktree. If the first folder was neither,
            // or its import failed, the selection stays where the last import left it.
            bool matches = namesSameFolder(location.projectRootPath, first) ||
                           (location.primaryWorktreePath && namesSameFolder(*location.primaryWorktreePath, first));
            if (!matches) continue;
            auto found = coordinator.model->worktreesByRepositoryID().find(repository.id);
            if (found != coordinator.model->worktreesByRepositoryID().end() && !found->second.empty()) {
                coordinator.onSelect(repository.id, found->second.front().path);
            }
            break;
        }
        finished.finish();
    };
    (*next)(0);
    return done;
}

// Makes the worktree visible and selects it, so the model must already be refreshed. Without a
// matching path it takes the first loaded worktree, and without any loaded worktree just the
// repository.
void WorkspaceRepositoryCoordinator::selectCreatedWorktree(const std::string& path, const Uuid& repositoryID) const
{
    auto hidden = workspacePreferences->get<WorkspacePreferences>().hiddenWorktreePaths;
    auto entry = std::find_if(hidden.begin(), hidden.end(), [&](const std::string& hiddenPath) {
        return namesSameFolder(hiddenPath, path);
    });
    if (entry != hidden.end()) {
        // The entry is erased by the spelling it was stored under, which may differ from `path`: a
        // stored "/p/wt/" would not be found by erasing "/p/wt".
        std::string hiddenPath = *entry;
        workspacePreferences->withLock([&](std::any& value) {
            std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.erase(hiddenPath);
        });
    }
    std::optional<std::string> worktreeID;
    if (model) {
        auto found = model->worktreesByRepositoryID().find(repositoryID);
        if (found != model->worktreesByRepositoryID().end() && !found->second.empty()) {
            const auto& snapshots = found->second;
            auto match = std::find_if(snapshots.begin(), snapshots.end(), [&](const WorktreeSnapshot& snapshot) {
                return namesSameFolder(snapshot.path, path);
            });
            // The snapshot's own path is passed on, not the argument, because the selection is
            // compared with snapshot paths by plain string equality elsewhere.
            worktreeID = match != snapshots.end() ? match->path : snapshots.front().path;
        }
    }
    onSelect(repositoryID, worktreeID);
    if (clearSidebarFilter) clearSidebarFilter();
}

// Shows the error as a single failed result. The window has one destination, so this replaces
// whatever dialog is open.
void WorkspaceRepositoryCoordinator::presentFailure(const std::exception_ptr& error) const
{
    LaunchResultState state;
    state.results.emplace_back("Git", ToolLaunchResult::Kind::failure, describeError(error));
    presentation->setDestination(Destination(std::move(state)));
}

// --- Repository and worktree actions ---------------------------------------------------------

Task WorkspaceRepositoryCoordinator::presentNewWorktree(const Repository& repository,
                                                        NewWorktreeInitialFocus focus) const
{
    // The dialog is already open; presenting it again would replace it and give it a new identity.
    if (presentation->destinationCase<NewWorktreeDestination>()) return Task::finished();
    if (presentation->preparingWorktreeRepositoryIDs().contains(repository.id)) {
        // The set does not change here, but the insertion is announced every time, so observers
        // hear of the repeated request while the first one is still being prepared.
        presentation->insertPreparingWorktreeRepositoryID(repository.id);
        return Task::finished();
    }
    // Marked before the work starts, so a second request for this repository arriving meanwhile is
    // caught by the check above.
    presentation->insertPreparingWorktreeRepositoryID(repository.id);
    Task done;
    auto self = *this;
    auto git = this->git;
    inBackground<WorktreeCreationPreparation>(
        context, done, [git, repository] { return git->worktreeCreationPreparation(repository); },
        [self, repository, focus, done](Outcome<WorktreeCreationPreparation> outcome) {
            // The shared end of every delivered outcome: it opens the dialog when there is a
            // preparation and shows the error when there is none.
            auto present = [self, repository, focus, done](std::optional<WorktreeCreationPreparation> preparation,
                                                           std::exception_ptr error) {
                if (self.presentation) {
                    if (preparation) {
                        self.presentation->setDestination(
                            Destination(NewWorktreeDestination{Uuid::random(), repository, *preparation, focus}));
                    } else {
                        self.presentFailure(error);
                    }
                    // Unmarked only after the dialog or failure is set, so there is no moment at
                    // which a repeated request would meet neither of the two guards above.
                    self.presentation->removePreparingWorktreeRepositoryID(repository.id);
                }
                done.finish();
            };
            // Failures and repositories that need no configuration reload, or have no reload hook,
            // are presented straight away.
            if (!outcome.value || !repository.isBrakel() || !self.reloadBrakelConfiguration) {
                return present(std::move(outcome.value), outcome.error);
            }
            // The git service reads only a recorded configuration path; the monitor reads the
            // project root's file too (a repository added before it existed, or through its bare
            // folder), and its load is the one the branch name and the setup must follow.
            auto delivered = std::make_shared<bool>(false);
            // Held in shared storage because two closures need it: the one that receives the
            // reloaded configuration and the one that runs if none arrives.
            auto preparation = std::make_shared<WorktreeCreationPreparation>(std::move(*outcome.value));
            self.reloadBrakelConfiguration(repository, [present, preparation, delivered](const BrakelConfigurationLoad& load) {
                    *delivered = true;
                    preparation->brakelConfiguration = load;
                    present(*preparation, nullptr);
                })
                .whenFinished([present, preparation, delivered] {
                    // The reload ended without handing over a configuration, so the dialog opens
                    // with what the git service had read. The flag keeps it from being presented
                    // twice.
                    if (!*delivered) present(*preparation, nullptr);
                });
        });
    return done;
}

// Points a stored repository at a newly chosen folder. The panel, the resolution and the refresh
// follow one another, and a cancelled panel or a failed resolution leaves the stored entry as it
// was.
Task WorkspaceRepositoryCoordinator::repairRepository(const Repository& repository) const
{
    Task done;
    auto self = *this;
    OpenPanelRequest request{appText("repositoryRepairAction").toStdString(),
                             appText("repositoryRepairDescription")
                                 .toStdString(),
                             std::nullopt};
    openPanel(request, [self, repository, done](std::optional<std::string> folder) {
        if (!folder || !self.presentation) return done.finish();
        auto git = self.git;
        inBackground<ResolvedFolder>(
            self.context, done, [git, folder] { return resolveWithBookmark(*git, *folder); },
            [self, repository, done](Outcome<ResolvedFolder> outcome) {
                if (!self.presentation || !self.model) return done.finish();
                if (!outcome.value) {
                    self.presentFailure(outcome.error);
                    return done.finish();
                }
                const auto& resolution = outcome.value->resolution;
                // The id is carried over while name, location and bookmark are new, so commands
                // and preferences stored under that id still belong to the repository.
                Repository repaired(repository.id, resolution.name, resolution.location, outcome.value->bookmark);
                self.workspaceState->withLock([&](std::any& value) {
                    auto& repositories = std::any_cast<WorkspaceDatabaseState&>(value).repositories;
                    auto match = std::find_if(repositories.begin(), repositories.end(),
                                              [&](const Repository& entry) { return entry.id == repaired.id; });
                    // The entry is replaced in place, which keeps its position in the list. If it
                    // was removed while the panel was open, it is not added again.
                    if (match != repositories.end()) *match = repaired;
                });
                // The worktrees of the new location have to be loaded before one of them can be
                // matched and selected.
                self.model->refreshRepository(repaired).whenFinished([self, resolution, repaired, done] {
                    if (self.model) {
                        if (resolution.selectedWorktreePath) {
                            self.selectCreatedWorktree(*resolution.selectedWorktreePath, repaired.id);
                        } else if (resolution.location.primaryWorktreePath) {
                            self.selectCreatedWorktree(*resolution.location.primaryWorktreePath, repaired.id);
                        }
                    }
                    done.finish();
                });
            });
    });
    return done;
}

// Selects the repository and asks for confirmation; nothing is removed yet. The alert carries its
// own copy of the repository, so it does not depend on the selection staying the same.
void WorkspaceRepositoryCoordinator::requestRepositoryRemoval(const Repository& repository) const
{
    onSelect(repository.id, selectedWorktreeID());
    RepositoryRemovalAlert alert;
    alert.repository = repository;
    alert.title = appText("repositoryRemoveConfirmation", {repository.name}).toStdString();
    alert.message = appText("repositoryRemoveDescription")
                        .toStdString();
    alert.removeLabel = appText("repositoryRemoveAction").toStdString();
    alert.cancelLabel = appText("cancelAction").toStdString();
    presentation->setDestination(Destination(std::move(alert)));
}

// Deletes the repository's entry and what is stored about it, then moves the selection if it
// pointed there. The stored state, preferences and model are changed here; no files are deleted.
void WorkspaceRepositoryCoordinator::removeRepository(const Uuid& repositoryID) const
{
    // Collected before the model drops the repository, because both the hidden paths and the
    // selection check below need them afterwards.
    std::set<std::string> paths;
    auto found = model->worktreesByRepositoryID().find(repositoryID);
    if (found != model->worktreesByRepositoryID().end()) {
        for (const auto& snapshot : found->second) paths.insert(snapshot.path);
    }
    workspaceState->withLock([&](std::any& value) {
        auto& state = std::any_cast<WorkspaceDatabaseState&>(value);
        std::erase_if(state.repositories, [&](const Repository& entry) { return entry.id == repositoryID; });
        // Commands refer to their repository by id and would be left pointing at nothing.
        std::erase_if(state.repositoryCommands, [&](const auto& command) { return command.repositoryID == repositoryID; });
    });
    workspacePreferences->withLock([&](std::any& value) {
        auto& preferences = std::any_cast<WorkspacePreferences&>(value);
        preferences.collapsedRepositoryIDs.erase(repositoryID);
        for (const auto& path : paths) preferences.hiddenWorktreePaths.erase(path);
    });
    model->removeRepository(repositoryID);
    auto worktreeID = selectedWorktreeID();
    // The selection is left alone unless it names this repository or one of its worktrees. The
    // path check covers a selected worktree whose repository id does not match.
    if (selectedRepositoryID() != repositoryID && !(worktreeID && paths.contains(*worktreeID))) return;
    // Computed after the removal, so the removed repository cannot be chosen again. Visible
    // worktrees come first, then a stored repository without a worktree.
    auto contexts = allWorktreeContexts();
    if (!contexts.empty()) return onSelect(contexts.front().repository.id, contexts.front().worktree.path);
    auto stored = repositories();
    if (!stored.empty()) return onSelect(stored.front().id, std::nullopt);
}

void WorkspaceRepositoryCoordinator::selectFirstContextOrNothing() const
{
    auto contexts = allWorktreeContexts();
    if (contexts.empty()) return onSelect(std::nullopt, std::nullopt);
    onSelect(contexts.front().repository.id, contexts.front().worktree.path);
}

// Hides the worktree in the preferences only; it stays on disk and in the model. The path is
// stored before the fallback is chosen, so the hidden worktree is not picked as its own
// replacement.
void WorkspaceRepositoryCoordinator::hideWorktree(const std::string& path) const
{
    workspacePreferences->withLock([&](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.insert(path);
    });
    if (selectedWorktreeID() == path) selectFirstContextOrNothing();
}

// Only records the request for the window to confirm. Where no request can be made for this
// worktree, nothing happens and a pending one is kept.
void WorkspaceRepositoryCoordinator::requestWorktreeDeletion(const WorktreeSnapshot& worktree,
                                                             const Repository& repository) const
{
    if (auto request = WorktreeDeletionRequest::make(worktree, repository)) presentation->setWorktreePendingDeletion(*request);
}

// Removes the worktree through git, then tidies the preferences, the model and the selection in
// that order. If git refuses, the error is shown and none of those three is touched.
Task WorkspaceRepositoryCoordinator::deleteWorktree(const WorktreeSnapshot& worktree, const Repository& repository,
                                                    bool force) const
{
    Task done;
    auto self = *this;
    auto git = this->git;
    inBackground<bool>(
        context, done,
        [git, worktree, repository, force] {
            git->removeWorktree(worktree, repository, force);
            // The removal returns nothing, but an outcome needs a value to count as success, so
            // the closure answers true.
            return true;
        },
        [self, worktree, repository, done](Outcome<bool> outcome) {
            if (!self.presentation || !self.model) return done.finish();
            if (!outcome.value) {
                self.presentFailure(outcome.error);
                return done.finish();
            }
            self.workspacePreferences->withLock([&](std::any& value) {
                // Forgets that the path was hidden, so that a worktree created there later does
                // not start out hidden.
                std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.erase(worktree.path);
            });
            self.model->refreshRepository(repository).whenFinished([self, worktree, done] {
                // Checked after the refresh, when the model no longer offers the deleted worktree
                // as the first context. A selection made in the meantime is kept.
                if (self.model && self.selectedWorktreeID() == worktree.path) self.selectFirstContextOrNothing();
                done.finish();
            });
        });
    return done;
}

void WorkspaceRepositoryCoordinator::moveRepositories(const std::set<std::int64_t>& offsets,
                                                      std::int64_t destination) const
{
    workspaceState->withLock([&](std::any& value) {
        // The namespace is spelled out because the member function of the same name would
        // otherwise hide the free one. It reorders the stored list in place while the lock is
        // held.
        tandril::moveRepositories(std::any_cast<WorkspaceDatabaseState&>(value).repositories, offsets, destination);
    });
}

} // namespace tandril
