/*
 * Sorts file changes against the stored metadata paths by testing which folders a changed path
 * lies within. `isRelevant` judges a single change, `affectedWorktreePaths` turns a batch into
 * refresh targets, and `touchesWorktreeRegistrations` detects changes to the set of worktrees. The
 * functions only read the struct's fields, so results depend on those and the arguments alone.
 */
#include "services/git/GitObservationPaths.h"

#include "core/PathForm.h"
#include "services/git/GitMetadataNames.h"

#include <string_view>

namespace tandril {
namespace {

bool withinAny(const std::string& path, const std::set<std::string>& folders)
{
    for (const auto& folder : folders) {
        if (pathLiesWithin(path, folder)) return true;
    }
    return false;
}

} // namespace

std::vector<std::string> GitObservationPaths::watchedPaths() const
{
    // Collecting in a set lists a path once even if it is both shared and a worktree's own, and
    // gives a sorted result.
    std::set<std::string> all = sharedMetadata;
    all.insert(registrationsDirectory);
    for (const auto& [worktree, paths] : metadataByWorktree) all.insert(paths.begin(), paths.end());
    return {all.begin(), all.end()};
}

ChangedPaths GitObservationPaths::affectedWorktreePaths(const std::vector<FileSystemChange>& changes) const
{
    // Runs before anything is collected, because one rescan anywhere in the batch makes the
    // individual paths pointless.
    for (const auto& change : changes) {
        if (change.mustRescan) return ChangedPaths::everything();
    }
    std::set<std::string> affected;
    for (const auto& change : changes) {
        affected.insert(change.path);
        if (withinAny(change.path, sharedMetadata)) affected.insert(commonDirectory);
        // The loop doesn't stop at the first match, since a path may belong to several worktrees.
        // A changed index of one worktree yields the index path and that worktree's path.
        for (const auto& [worktree, paths] : metadataByWorktree) {
            if (withinAny(change.path, paths)) affected.insert(worktree);
        }
    }
    return ChangedPaths(std::move(affected));
}

bool GitObservationPaths::touchesWorktreeRegistrations(const std::vector<FileSystemChange>& changes) const
{
    for (const auto& change : changes) {
        if (!pathLiesWithin(change.path, registrationsDirectory)) continue;
        std::vector<std::string_view> parts;
        std::string_view rest = std::string_view(change.path).substr(registrationsDirectory.size());
        while (!rest.empty()) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            if (!part.empty()) parts.push_back(part);
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
        // With "/r/worktrees" as the folder, "/r/worktrees/a" has one part and counts,
        // "/r/worktrees/a/gitdir" counts by its last part, and "/r/worktrees/a/index" does not
        // count.
        if (parts.size() < 2 || parts.back() == gitmetadata::registrationLinkFile ||
            parts.back() == gitmetadata::registrationCommonDirectoryFile) {
            return true;
        }
    }
    return false;
}

bool GitObservationPaths::isRelevant(const FileSystemChange& change) const
{
    // Tested in both directions, because a rescan reported for a parent folder covers the common
    // directory too.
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
    const std::string last = lastPathComponent(change.path);
    return last == gitmetadata::lockedMarker || last == gitmetadata::prunableMarker;
}

} // namespace tandril
