#pragma once

// Internal helpers of the git service's operations.

#include "services/git/GitService.h"

#include <stop_token>
#include <string>
#include <vector>

namespace tandril::gitsupport {

// Something exists at `path`, following symbolic links.
bool exists(const std::string& path);

// Path form of `path` with symbolic links resolved and standardized.
std::string resolvedPath(const std::string& path);

struct FolderItem {
    std::string path;
    bool isDirectory = false; // the item itself, a symbolic link is not a directory
};
// The items directly inside `folder`, hidden ones skipped, in the order the system lists them.
std::vector<FolderItem> visibleChildren(const std::string& folder);

inline void throwIfCancelled(const std::stop_token& stop)
{
    if (stop.stop_requested()) throw SubprocessError(SubprocessError::Kind::cancelled, GitService::gitPath);
}

} // namespace tandril::gitsupport
