#pragma once

// The git repository around a path, found from the file system alone (no git process): the
// nearest ".git" entry, a linked worktree's git directory, the repository's common directory, and
// from it the name, the folder to import, the worktree count and the last git activity.

#include "core/Json.h"

#include <optional>
#include <string>
#include <vector>

namespace tandril {

struct GitRepositoryEntry {
    std::string name;
    std::string importPath;             // the repository root, else the folder where ".git" was found
    std::string gitCommonDirectoryPath; // normalized; the repository's identity
    int worktreeCount = 0;              // linked worktrees, plus 1 for a repository with a root
    std::optional<Date> lastGitActivity; // latest of "index", "HEAD", "FETCH_HEAD"

    bool operator==(const GitRepositoryEntry&) const = default;
};

// Symbolic links resolved, standardized, without a trailing "/".
std::string normalizedDirectoryPath(const std::string& path);

// Visible entries that are directories themselves (links are not), in listing order.
std::vector<std::string> childDirectories(const std::string& folder);

// The git directory named by a ".git" file's "gitdir:" line, relative to `workingDirectory`.
std::optional<std::string> gitDirectory(const std::string& gitFile, const std::string& workingDirectory);

// The "commondir" of a git directory, or the git directory itself.
std::string commonGitDirectory(const std::string& gitDirectory);

GitRepositoryEntry makeGitRepositoryEntry(const std::string& commonDirectory, const std::string& workingDirectory);

// The repository around `path`, only strictly inside `home` (standardized).
std::optional<GitRepositoryEntry> gitRepositoryEntry(const std::string& path, const std::string& home);

} // namespace tandril
