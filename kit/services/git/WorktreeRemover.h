#pragma once

// Removing linked worktrees: plainly on request, or as cleanup, which first makes sure the
// worktree is still as the user reviewed it and can take its branch along.

#include "services/git/GitCommandRunner.h"

#include "core/Repository.h"
#include "core/WorktreeSnapshot.h"

#include <optional>
#include <stop_token>
#include <string>

namespace tandril {

class WorktreeRemover {
public:
    explicit WorktreeRemover(GitCommandRunner runner);

    void remove(const WorktreeSnapshot& worktree, const Repository& repository, bool force) const;
    // Removes the worktree only when it is still as reviewed (`force`: forced removal of a
    // worktree unchanged since review; otherwise the strict rules). In both modes its commits
    // must be on a remote, or its head must be `verifiedHead` (a head the caller verified in a
    // merged request).
    void cleanup(const WorktreeSnapshot& worktree, const Repository& repository, bool deleteBranch,
                 const std::optional<std::string>& verifiedHead, bool force, std::stop_token stop = {}) const;
    void removeBranchConfiguration(const std::string& branch, const std::string& commandDirectory) const;

private:
    GitCommandRunner runner_;
};

} // namespace tandril
