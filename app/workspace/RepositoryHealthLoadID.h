#pragma once

// What the workspace window's health load depends on: when any of it changes, the load starts
// again. A worktree counts with its path, branch and head only, so a change of its status
// alone reloads nothing.

#include "core/HostingAccount.h"
#include "core/WorktreeSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

struct RepositoryHealthWorktreeID {
    std::string path;
    std::string branch;
    std::optional<std::string> head;

    static RepositoryHealthWorktreeID of(const WorktreeSnapshot& worktree)
    {
        return {worktree.path, worktree.branch, worktree.head};
    }
    bool operator==(const RepositoryHealthWorktreeID&) const = default;
};

struct RepositoryHealthLoadID {
    std::vector<RepositoryHealthWorktreeID> worktrees;
    std::map<std::string, std::uint64_t> revisions; // by worktree path
    std::vector<HostingAccount> accounts;
    bool visible = false;

    bool operator==(const RepositoryHealthLoadID&) const = default;
};

} // namespace tandril
