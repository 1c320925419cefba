#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// One record of git's porcelain worktree list.
struct WorktreeEntry {
    std::string path;
    // Without the leading "refs/heads/"; "detached" for a detached HEAD and for a record without a
    // branch (the bare repository's own record).
    std::string branch = "detached";
    // Whether a "branch" line named the branch: a real branch may be called "detached" too, so
    // only this tells a checked-out branch from the marker.
    bool hasBranch = false;
    std::optional<std::string> head;
    bool isBare = false;
    std::optional<std::string> lockedReason;   // "" when git gives no reason
    std::optional<std::string> prunableReason; // "" when git gives no reason

    bool operator==(const WorktreeEntry&) const = default;
};

// Reads "git worktree list --porcelain". Never fails: unknown lines are skipped, records without
// a path are dropped.
std::vector<WorktreeEntry> parseWorktreeList(std::string_view output);

// A "branch " line's reference without its leading "refs/heads/"; an inner occurrence stays.
std::string branchNameFromReference(std::string_view reference);

// Whether `folderPath` holds a ".git" file that points back, by folder names, into the
// repository whose common directory is `commonDirectoryPath`. Moved folders whose recorded paths
// are out of date still match, which is what lets them be repaired. False on any failure.
bool isRegisteredWorktreeFolder(std::string_view folderPath, std::string_view commonDirectoryPath);

// The whole content of one of git's pointer files (a ".git" file, a registration's "gitdir")
// when it is a regular file within the pointer files' cap and valid UTF-8.
std::optional<std::string> readUtf8File(const std::string& path);

} // namespace tandril
