#pragma once

// The names git gives the files and folders of its metadata, in one place. Where a name is asked
// of git ("rev-parse --git-path"), git's answer is what counts; these are the questions.

#include <array>
#include <cstddef>

namespace tandril::gitmetadata {

// In a linked worktree's folder: the file that points at its registration ("gitdir: ...").
inline constexpr const char* worktreeLinkFile = ".git";
// That file, a registration's "gitdir" and "commondir" hold one path each; anything bigger is not git's.
inline constexpr std::size_t pointerFileByteLimit = 65'536;

// The repository's configuration, and a worktree's own configuration beside it.
inline constexpr const char* configurationFile = "config";
inline constexpr const char* worktreeConfigurationFile = "config.worktree";

// Repository-wide metadata of the common directory whose change can alter what git reports
// for every worktree, in the order the layout query asks for them.
inline constexpr std::array<const char*, 4> sharedNames = {configurationFile, "refs", "packed-refs", "reftable"};

// The folder of the common directory holding one registration folder per linked worktree.
inline constexpr const char* registrationsFolder = "worktrees";
// In a registration folder: the path of the worktree's ".git" file, the path of the common
// directory, and the markers of a locked and of a prunable worktree.
inline constexpr const char* registrationLinkFile = "gitdir";
inline constexpr const char* registrationCommonDirectoryFile = "commondir";
inline constexpr const char* lockedMarker = "locked";
inline constexpr const char* prunableMarker = "prunable";

// One worktree's own metadata (for a linked worktree, inside its registration folder).
inline constexpr std::array<const char*, 7> worktreeNames = {
    "HEAD", "index", worktreeConfigurationFile, "refs/worktree", "refs/bisect", "refs/rewritten", "reftable"};

} // namespace tandril::gitmetadata
