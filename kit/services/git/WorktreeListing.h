#pragma once

// Listing a repository's worktrees: git's worktree list, the snapshots built from it (reading a
// worktree's status and branch metadata again only where something says they may have changed),
// and the per-worktree reads behind them.

#include "services/git/GitCommandRunner.h"
#include "services/git/GitOutputReaders.h"

#include "core/ChangedPaths.h"
#include "core/GitStatus.h"
#include "core/HostingRemote.h"
#include "core/Repository.h"
#include "core/WorktreeBranchMetadata.h"
#include "core/WorktreeSnapshot.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class WorktreeListing {
public:
    explicit WorktreeListing(GitCommandRunner runner);

    // git's porcelain worktree list of the repository that holds `folder`, in git's order.
    std::vector<WorktreeEntry> entries(const std::string& folder, std::stop_token stop = {}) const;
    // The absolute git common directory of the repository that holds `folder`.
    std::string commonDirectory(const std::string& folder, std::stop_token stop = {}) const;

    // The worktrees in display order. Status and branch metadata are read again only where
    // `previous` and `changedPaths` say they may have changed.
    std::vector<WorktreeSnapshot> refresh(const Repository& repository, const std::vector<WorktreeSnapshot>& previous,
                                          const ChangedPaths& changedPaths, std::stop_token stop = {}) const;
    // The same, with the entries the snapshots were made from (bare and missing ones left out).
    struct Listing {
        std::vector<WorktreeSnapshot> snapshots;
        std::vector<WorktreeEntry> entries;
    };
    Listing list(const Repository& repository, const std::vector<WorktreeSnapshot>& previous,
                 const ChangedPaths& changedPaths, std::stop_token stop = {}) const;

    GitStatus status(const std::string& worktreePath, std::stop_token stop = {}) const;
    WorktreeBranchMetadata branchMetadata(const std::string& worktreePath, const std::string& branch,
                                          std::stop_token stop = {}) const;
    std::optional<HostingRemote> hostingRemote(const std::string& worktreePath) const;

    void fetch(const Repository& repository, std::stop_token stop = {}) const;

private:
    WorktreeSnapshot snapshotFor(const WorktreeEntry& entry, const WorktreeSnapshot* previous, bool full,
                                 const ChangedPaths& resolvedChanges, const Repository& repository,
                                 std::stop_token stop) const;

    GitCommandRunner runner_;
};

} // namespace tandril
