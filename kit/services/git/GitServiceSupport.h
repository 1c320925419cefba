#pragma once

// Internal helpers shared by the git service's concerns.

#include "core/Repository.h"

#include <string>
#include <vector>

namespace tandril::gitsupport {

// The folder every git command about the repository as a whole runs in: the primary worktree
// when the location has one, else the git common directory.
std::string commandDirectory(const Repository& repository);

struct FolderItem {
    std::string path;
    bool isDirectory = false; // the item itself, a symbolic link is not a directory
};
// The items directly inside `folder`, hidden ones skipped, in the order the system lists them.
std::vector<FolderItem> visibleChildren(const std::string& folder);

} // namespace tandril::gitsupport
