/*
 * Works out which repository a chosen folder belongs to and where its common directory, project
 * root and worktrees lie. `repositoryLocation` is the centre: it first tries the folder as a
 * project around a bare repository, then asks git, and finally tries a lone child folder.
 * `refreshLocation` and `worktreeTarget` both go through it and pick what they need from the
 * result. Several probes treat a GitError as an answer, so which exceptions are caught at each
 * step decides the path taken.
 */
#include "services/git/GitService.h"

#include "core/PathForm.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"

namespace tandril {

using namespace gitsupport;

// Throws GitError where git finds no working tree, which `repositoryLocation` relies on to
// recognize a bare repository.
std::string GitService::worktreeTopLevel(const std::string& folder) const
{
    return gittext::pathLine(runGit({"-C", folder, "rev-parse", "--show-toplevel"}));
}

std::string GitService::gitCommonDirectory(const std::string& folder, std::stop_token stop) const
{
    return gittext::pathLine(runGit({"-C", folder, "rev-parse", "--path-format=absolute", "--git-common-dir"}, stop));
}

// A failed probe counts as "not bare", so callers can't tell a standard repository from a folder
// that is no repository.
bool GitService::isBareRepository(const std::string& folder) const
{
    if (!exists(folder)) return false;
    try {
        return gittext::trimmed(runGit({"-C", folder, "rev-parse", "--is-bare-repository"})) == "true";
    } catch (const GitError&) {
        return false;
    } catch (const SubprocessError&) {
        // A git that cannot be started answers no probe.
        return false;
    }
}

std::vector<WorktreeEntry> GitService::worktreeEntries(const std::string& folder, std::stop_token stop) const
{
    return parseWorktreeList(runGit({"-C", folder, "worktree", "list", "--porcelain"}, stop));
}

// For "/w/app", either "/w/app/.brakelrc" or a bare "/w/app/app.git" marks a project; otherwise
// the result is empty and the caller tries other ways. Once marked, the visible children are
// searched for bare repositories of whatever name, and exactly one must be found.
std::optional<RepositoryResolution> GitService::brakelProjectResolution(const std::string& folder) const
{
    std::string configuration = appendingPath(folder, ".brakelrc");
    bool hasConfiguration = exists(configuration);
    std::string name = lastPathComponent(folder);
    bool namedBare = isBareRepository(appendingPath(folder, name + ".git"));
    if (!hasConfiguration && !namedBare) return std::nullopt;

    std::vector<std::string> candidates;
    for (const auto& child : visibleChildren(folder)) {
        if (!exists(child.path)) continue;
        // The try sits inside the loop so that one failing child doesn't end the search.
        try {
            if (gittext::trimmed(runGit({"-C", child.path, "rev-parse", "--is-bare-repository"})) == "true") {
                candidates.push_back(child.path);
            }
        } catch (const GitError&) {
            // Not a repository: skipped.
        } catch (const SubprocessError&) {
            // git could not be started for it: skipped as well.
        }
    }
    if (candidates.empty()) return std::nullopt;
    // This error isn't caught in `repositoryLocation`, so an ambiguous project stops the
    // resolution instead of falling through to git's discovery.
    if (candidates.size() > 1) throw GitError::ambiguousBareRepositories(candidates);

    std::string commonPath = resolvedPath(gitCommonDirectory(candidates.front()));
    // Resolving a project is not a pure lookup: this repair step runs each time one is found.
    repairMovedWorktrees(folder, commonPath);

    RepositoryResolution resolution;
    resolution.name = name;
    resolution.location.gitCommonDirectoryPath = commonPath;
    resolution.location.projectRootPath = pathForm(folder);
    resolution.location.primaryWorktreePath = std::nullopt;
    resolution.location.storage = RepositoryStorage::bare;
    resolution.location.brakel = BrakelMetadata{configuration};
    resolution.selectedWorktreePath = std::nullopt;
    return resolution;
}

std::optional<RepositoryResolution> GitService::singleChildProjectResolution(const std::string& folder) const
{
    auto items = visibleChildren(folder);
    // The child must itself qualify as a project; a lone ordinary folder still gives an empty
    // result.
    if (items.size() == 1 && items.front().isDirectory) return brakelProjectResolution(items.front().path);
    return std::nullopt;
}

RepositoryResolution GitService::repositoryLocation(const std::string& chosenFolder) const
{
    std::string folder = standardizePath(chosenFolder);
    std::string path = pathForm(folder);
    if (!exists(path)) throw GitError::repositoryNotFound(path);

    // Comes before asking git, which also searches parent folders: a project folder lying inside
    // another repository would otherwise resolve to the outer one.
    if (auto resolution = brakelProjectResolution(folder)) return *resolution;

    std::optional<std::string> topLevel;
    // Only GitError is taken as "no worktree here"; a SubprocessError passes through to the
    // caller.
    try {
        topLevel = worktreeTopLevel(folder);
    } catch (const GitError&) {
        // A bare repository, a ".git" folder or no repository: no selected worktree.
    }
    std::string directory = topLevel.value_or(path);

    std::string commonDirectory;
    try {
        commonDirectory = gitCommonDirectory(directory);
    } catch (const GitError&) {
        // Reached when git knows no repository here, for example when the chosen folder merely
        // wraps one project folder.
        if (auto resolution = singleChildProjectResolution(folder)) return *resolution;
        throw GitError::repositoryNotFound(path);
    }

    auto entries = worktreeEntries(directory);
    std::string common = resolvingSymlinks(commonDirectory);
    bool bare = isBareRepository(common);
    std::optional<std::string> primary;
    if (!bare) {
        // Git lists the main worktree first, so the first non-bare entry is the primary one even
        // if the chosen folder is a linked worktree.
        for (const auto& entry : entries) {
            if (!entry.isBare) {
                primary = entry.path;
                break;
            }
        }
    }

    std::string parent = deletingLastPathComponent(common);
    std::string configuration = appendingPath(parent, ".brakelrc");
    std::string bareName = lastPathComponent(parent) + ".git";

    std::string projectRoot;
    std::optional<BrakelMetadata> brakel;
    if (!bare) {
        // A linked worktree thus gets the main worktree as its project root, and the name below
        // follows from that root.
        projectRoot = primary ? standardizePath(*primary) : folder;
    } else if (exists(configuration) || lastPathComponent(common) == bareName) {
        projectRoot = parent;
        brakel = BrakelMetadata{exists(configuration) ? std::optional<std::string>(configuration) : std::nullopt};
    } else {
        projectRoot = common;
    }

    RepositoryResolution resolution;
    resolution.name = lastPathComponent(projectRoot);
    resolution.location.gitCommonDirectoryPath = pathForm(common);
    resolution.location.projectRootPath = pathForm(projectRoot);
    resolution.location.primaryWorktreePath = primary;
    resolution.location.storage = bare ? RepositoryStorage::bare : RepositoryStorage::standard;
    resolution.location.brakel = brakel;
    // Stays empty when the folder has no working tree; it may differ from the primary worktree.
    resolution.selectedWorktreePath = topLevel;
    return resolution;
}

// Resolves again from the primary worktree, or from the project root if there is none. Only name
// and location are replaced in the copy, and the call throws when that folder no longer exists.
Repository GitService::refreshLocation(const Repository& repository) const
{
    const auto& location = repository.location;
    std::string path = location.primaryWorktreePath.value_or(location.projectRootPath);
    RepositoryResolution resolution = repositoryLocation(path);
    Repository refreshed = repository;
    refreshed.name = resolution.name;
    refreshed.location = resolution.location;
    return refreshed;
}

// Returns the project root first and the worktree second. The worktree is the one containing the
// folder if there is one, else the primary, else the project root, so the second value may equal
// the first.
std::pair<std::string, std::string> GitService::worktreeTarget(const std::string& folder) const
{
    RepositoryResolution resolution = repositoryLocation(folder);
    const auto& location = resolution.location;
    std::string worktree =
        resolution.selectedWorktreePath.value_or(location.primaryWorktreePath.value_or(location.projectRootPath));
    return {location.projectRootPath, worktree};
}

} // namespace tandril
