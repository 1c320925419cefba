/*
 * Asks git where a repository keeps its metadata, then judges file changes against that layout.
 * observationPaths collects the shared paths first and then those of each usable worktree; the
 * other methods only read the resulting sets. Matching is by textual path prefix, so changes must
 * carry paths in the form canonicalPath produces. Worktree keys stay as git listed them, while the
 * paths stored under them are canonical.
 */
#include "services/watch/GitObservationPaths.h"

#include <string_view>

#include "core/Repository.h"
#include "services/git/GitService.h"
#include "services/git/GitServiceSupport.h"
#include "services/watch/WatchPaths.h"

namespace tandril {
namespace {

bool withinAny(const std::string& path, const std::set<std::string>& folders)
{
    for (const auto& folder : folders) {
        if (pathLiesWithin(path, folder)) return true;
    }
    return false;
}

std::vector<std::string> canonicalLines(std::string_view output)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Blank lines are skipped and a last line without a newline is kept: "/a\n\n/b" yields the
    // ranges 0-2 and 4-6, then start becomes 7 and the loop ends.
    while (start <= output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        if (end > start) lines.push_back(canonicalPath(output.substr(start, end - start)));
        start = end + 1;
    }
    return lines;
}

} // namespace

bool pathLiesWithin(const std::string& path, const std::string& folder)
{
    if (path == folder) return true;
    // The "/" test keeps "/a/bc" from counting as inside "/a/b"; the size test before it makes
    // that index valid.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::vector<std::string> GitObservationPaths::watchedPaths() const
{
    // Worktrees can share paths, so a set merges the duplicates and gives the result a stable,
    // sorted order.
    std::set<std::string> all = sharedMetadata;
    all.insert(registrationsDirectory);
    for (const auto& [worktree, paths] : metadataByWorktree) all.insert(paths.begin(), paths.end());
    return {all.begin(), all.end()};
}

std::optional<std::set<std::string>>
GitObservationPaths::affectedWorktreePaths(const std::vector<FileSystemChange>& changes) const
{
    for (const auto& change : changes) {
        // A rescan does not say what changed below its path, so one of them makes the whole batch
        // unattributable. No value means "unknown", unlike an empty set, which means no changes.
        if (change.mustRescan) return std::nullopt;
    }
    std::set<std::string> affected;
    for (const auto& change : changes) {
        affected.insert(change.path);
        // A shared change adds the common directory alone, not each worktree; the caller has to
        // read that entry as concerning them all.
        if (withinAny(change.path, sharedMetadata)) affected.insert(commonDirectory);
        for (const auto& [worktree, paths] : metadataByWorktree) {
            if (withinAny(change.path, paths)) affected.insert(worktree);
        }
    }
    return affected;
}

bool GitObservationPaths::touchesWorktreeRegistrations(const std::vector<FileSystemChange>& changes) const
{
    for (const auto& change : changes) {
        if (!pathLiesWithin(change.path, registrationsDirectory)) continue;
        std::vector<std::string_view> parts;
        std::string_view rest = std::string_view(change.path).substr(registrationsDirectory.size());
        // Splits the part below the registrations directory into names: "/w1" gives one part and
        // counts as a registration appearing or going, "/w1/HEAD" gives two and does not,
        // "/w1/gitdir" does because of its last name. The directory itself gives none and counts
        // too.
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            if (!part.empty()) parts.push_back(part);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        if (parts.size() < 2 || parts.back() == "gitdir" || parts.back() == "commondir") return true;
    }
    return false;
}

bool GitObservationPaths::isRelevant(const FileSystemChange& change) const
{
    // A rescan matters in both directions: one at "/r" covers a common directory "/r/.git"
    // although it lies above it. Other rescans still go through the tests below.
    if (change.mustRescan &&
        (pathLiesWithin(change.path, commonDirectory) || pathLiesWithin(commonDirectory, change.path))) {
        return true;
    }
    if (withinAny(change.path, sharedMetadata)) return true;
    for (const auto& [worktree, paths] : metadataByWorktree) {
        if (withinAny(change.path, paths)) return true;
    }
    if (touchesWorktreeRegistrations({change})) return true;
    if (!pathLiesWithin(change.path, registrationsDirectory)) return false;
    // A linked worktree being locked, unlocked or marked prunable.
    const auto slash = change.path.rfind('/');
    const std::string last = slash == std::string::npos ? change.path : change.path.substr(slash + 1);
    return last == "locked" || last == "prunable";
}

GitObservationPaths GitService::observationPaths(const Repository& repository, std::stop_token stop) const
{
    SecurityScopedAccess access(repository);
    const std::string directory = commandDirectory(repository);

    // Git prints one line per request in argument order, and the indexes below rely on that order.
    // Absolute output is needed because canonicalPath would resolve a relative line against this
    // process's folder, not the one given by -C.
    std::vector<std::string> arguments{"-C", directory, "rev-parse", "--path-format=absolute", "--git-common-dir"};
    for (const char* name : {"config", "refs", "packed-refs", "reftable", "worktrees"}) {
        arguments.insert(arguments.end(), {"--git-path", name});
    }
    auto lines = canonicalLines(runGit(arguments, stop));
    // One common directory plus five git paths make six lines; fewer or more would assign paths to
    // the wrong fields.
    if (lines.size() != 6) throw GitError::repositoryNotFound(repository.location.projectRootPath);

    GitObservationPaths layout;
    layout.commonDirectory = lines[0];
    layout.sharedMetadata = {lines[1], lines[2], lines[3], lines[4]};
    layout.registrationsDirectory = lines[5];

    for (const auto& entry : worktreeEntries(directory, stop)) {
        if (entry.isBare) continue;
        gitsupport::throwIfCancelled(stop);
        // Git can still list a worktree whose folder is gone, and running git inside it would fail
        // the whole layout.
        if (!gitsupport::exists(entry.path)) continue;
        std::vector<std::string> worktreeArguments{"-C", entry.path, "rev-parse", "--path-format=absolute"};
        for (const char* name :
             {"HEAD", "index", "config.worktree", "refs/worktree", "refs/bisect", "refs/rewritten", "reftable"}) {
            worktreeArguments.insert(worktreeArguments.end(), {"--git-path", name});
        }
        std::string output;
        try {
            output = runGit(worktreeArguments, stop);
        } catch (...) {
            // Cancellation is tested first, so that a git call stopped by it ends the method
            // instead of being taken for a removed worktree.
            gitsupport::throwIfCancelled(stop);
            // Removed while the layout was read.
            if (!gitsupport::exists(entry.path)) continue;
            throw;
        }
        auto paths = canonicalLines(output);
        layout.metadataByWorktree[entry.path] = std::set<std::string>(paths.begin(), paths.end());
    }
    return layout;
}

} // namespace tandril
