/*
 * Works out which repository a folder belongs to, where its project root lies and which worktree
 * was chosen. repositoryLocation leads: it tries the folder as a project around a bare repository,
 * then asks git for the top level and common directory, and falls back to the folder's only child
 * when git finds nothing. refreshLocation and worktreeTarget reshape that result. The runner is
 * the only state, but resolving a bare project can repair moved worktrees on disk, so a lookup may
 * write.
 */
#include "services/git/RepositoryResolver.h"

#include "core/PathForm.h"
#include "services/git/GitError.h"
#include "services/git/GitServiceSupport.h"
#include "services/git/GitText.h"
#include "services/git/WorktreeListing.h"

#include <set>

namespace tandril {

using namespace gitsupport;

namespace {

constexpr const char* brakelConfigurationName = ".brakelrc";

} // namespace

RepositoryResolver::RepositoryResolver(GitCommandRunner runner) : runner_(std::move(runner)) {}

std::string RepositoryResolver::worktreeTopLevel(const std::string& folder) const
{
    return gittext::pathLine(runner_.output(GitCommand("rev-parse").arg("--show-toplevel").in(folder)));
}

bool RepositoryResolver::isBareRepository(const std::string& folder) const
{
    // A missing folder is answered without starting git.
    if (!somethingExists(folder)) return false;
    auto answer = runner_.probe(GitCommand("rev-parse").arg("--is-bare-repository").in(folder));
    return answer && gittext::trimmed(*answer) == "true";
}

std::optional<RepositoryResolution> RepositoryResolver::brakelProjectResolution(const std::string& folder) const
{
    std::string configuration = appendingPath(folder, brakelConfigurationName);
    bool hasConfiguration = somethingExists(configuration);
    std::string name = lastPathComponent(folder);
    // For "/work/app" this looks at "/work/app/app.git". Either this or the configuration file is
    // enough to go on; the repository itself is then sought among all visible children, whatever
    // its name.
    bool namedBare = isBareRepository(appendingPath(folder, name + ".git"));
    if (!hasConfiguration && !namedBare) return std::nullopt;

    std::vector<std::string> candidates;
    for (const auto& child : visibleChildren(folder)) {
        // A child that is no repository, or for which git cannot be started, is skipped.
        if (isBareRepository(child.path)) candidates.push_back(child.path);
    }
    if (candidates.empty()) return std::nullopt;
    // With several bare repositories none is picked. repositoryLocation does not catch this error,
    // so it reaches the caller.
    if (candidates.size() > 1) throw GitError::ambiguousBareRepositories(candidates);

    std::string commonPath = canonicalPath(WorktreeListing(runner_).commonDirectory(candidates.front()));
    // Done before the result is returned, so that a later listing can find the moved worktrees in
    // their new places.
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

std::optional<RepositoryResolution> RepositoryResolver::singleChildProjectResolution(const std::string& folder) const
{
    auto items = visibleChildren(folder);
    // Looks down one level only: a second visible item, even a plain file, or a child that is no
    // folder ends the attempt.
    if (items.size() == 1 && items.front().isDirectory) return brakelProjectResolution(items.front().path);
    return std::nullopt;
}

RepositoryResolution RepositoryResolver::repositoryLocation(const std::string& chosenFolder) const
{
    std::string folder = standardizePath(chosenFolder);
    std::string path = pathForm(folder);
    if (!somethingExists(path)) throw GitError::repositoryNotFound(path);

    // Comes before the questions to git, which searches upwards: for a project folder lying inside
    // another repository, git could answer with the outer one.
    if (auto resolution = brakelProjectResolution(folder)) return *resolution;

    std::optional<std::string> topLevel;
    try {
        topLevel = worktreeTopLevel(folder);
    } catch (const GitError&) {
        // A bare repository, a ".git" folder or no repository: no selected worktree.
    }
    // Without a top level the chosen path itself is asked, which lets a bare repository or a
    // ".git" folder still resolve.
    std::string directory = topLevel.value_or(path);

    WorktreeListing listing(runner_);
    std::string commonDirectory;
    try {
        commonDirectory = listing.commonDirectory(directory);
    } catch (const GitError&) {
        // Reached only once git has found no repository from here, so a folder inside one is never
        // taken for its single child.
        if (auto resolution = singleChildProjectResolution(folder)) return *resolution;
        throw GitError::repositoryNotFound(path);
    }

    auto entries = listing.entries(directory);
    std::string common = resolvingSymlinks(commonDirectory);
    bool bare = isBareRepository(common);
    std::optional<std::string> primary;
    if (!bare) {
        // Git lists the main worktree first, so the first entry not marked bare is the primary
        // one.
        for (const auto& entry : entries) {
            if (!entry.isBare) {
                primary = entry.path;
                break;
            }
        }
    }

    std::string parent = deletingLastPathComponent(common);
    std::string configuration = appendingPath(parent, brakelConfigurationName);
    // For "/work/app/app.git" the parent is "/work/app" and this is "app.git", so the root becomes
    // "/work/app". A bare "/work/store.git" with no configuration beside it is its own root.
    std::string bareName = lastPathComponent(parent) + ".git";

    std::string projectRoot;
    std::optional<BrakelMetadata> brakel;
    if (!bare) {
        projectRoot = primary ? standardizePath(*primary) : folder;
    } else if (somethingExists(configuration) || lastPathComponent(common) == bareName) {
        projectRoot = parent;
        brakel = BrakelMetadata{somethingExists(configuration) ? std::optional<std::string>(configuration)
                                                               : std::nullopt};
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
    resolution.selectedWorktreePath = topLevel;
    return resolution;
}

Repository RepositoryResolver::refreshLocation(const Repository& repository) const
{
    const auto& location = repository.location;
    // A bare repository has no primary worktree, so its project root is resolved again instead.
    std::string path = location.primaryWorktreePath.value_or(location.projectRootPath);
    RepositoryResolution resolution = repositoryLocation(path);
    // Starts from a full copy, so everything except the name and location carries over.
    Repository refreshed = repository;
    refreshed.name = resolution.name;
    refreshed.location = resolution.location;
    return refreshed;
}

std::pair<std::string, std::string> RepositoryResolver::worktreeTarget(const std::string& folder) const
{
    RepositoryResolution resolution = repositoryLocation(folder);
    const auto& location = resolution.location;
    // The chosen worktree wins, then the primary, then the project root. For a bare project opened
    // at its own folder, both halves of the pair are therefore the project root.
    std::string worktree =
        resolution.selectedWorktreePath.value_or(location.primaryWorktreePath.value_or(location.projectRootPath));
    return {location.projectRootPath, worktree};
}

void RepositoryResolver::repairMovedWorktrees(const std::string& container, const std::string& gitDirectory) const
{
    try {
        std::set<std::string> missing;
        for (const auto& entry : WorktreeListing(runner_).entries(gitDirectory)) {
            // Only the folder name is kept, because the parent path may be what changed: a
            // recorded "/old/app/feature" can match a child "/new/app/feature". A worktree that
            // was also renamed is not matched.
            if (!entry.isBare && !somethingExists(entry.path)) missing.insert(lastPathComponent(entry.path));
        }
        if (missing.empty()) return;
        GitCommand repair = GitCommand("worktree").arg("repair").in(gitDirectory);
        bool found = false;
        for (const auto& child : visibleChildren(container)) {
            // An equal name could be chance, so the child must also be registered with this git
            // directory.
            if (missing.contains(lastPathComponent(child.path)) && isRegisteredWorktreeFolder(child.path, gitDirectory)) {
                repair.operand(pathForm(child.path));
                found = true;
            }
        }
        // Without a path to name, git could not learn where a worktree went, so nothing is run.
        if (!found) return;
        runner_.output(repair);
    } catch (...) {
        // Resolution goes on whatever happened; the worktrees stay as they were.
    }
}

} // namespace tandril
