/*
 * Checks which worktrees the repository page lists, in what order, and which of them may be ticked
 * for removal. Worktrees of a few prepared kinds go in through setWorktrees, pins through
 * setOrganization and the filter through setStaleOnly; the tests then read back rows, ticks and
 * the selection. Each of these inputs can change the ticks, so the order of the calls within a
 * test matters. No git or network is involved.
 */
#include "app/workspace/repositories/RepositoryDetailModel.h"

#include "app/concurrency/Background.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Each kind is turned into status and metadata by worktree(), which is where its meaning is set.
enum class Kind { clean, gone, dirty, inactive };

std::string lastPathComponentOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

WorktreeSnapshot worktree(const std::string& path, Kind kind, bool primary = false)
{
    GitStatus status;
    status.isKnown = true;
    if (kind == Kind::dirty) status.changedCount = 1;
    WorktreeSnapshot value(path, lastPathComponentOf(path), "0123456789abcdef", status, primary);
    WorktreeBranchMetadata metadata;
    // With no commits missing from the remotes, a deleted remote branch makes a worktree stale
    // without also blocking its cleanup.
    metadata.commitsNotOnRemotes = 0;
    // The model's clock stands at 1.7e9 seconds too, so other kinds have an age of zero while the
    // inactive one is more than 19,000 days old.
    metadata.lastCommitDate = Date(std::chrono::duration<double>(kind == Kind::inactive ? 0 : 1.7e9));
    // The dirty kind also lost its remote branch, so it passes the stale filter and yet cannot be
    // ticked because of its change.
    if (kind == Kind::gone || kind == Kind::dirty) metadata.remoteBranch = RemoteBranchState::deleted;
    value.branchMetadata = metadata;
    return value;
}

struct RepositoryDetailModelTest : ::testing::Test {

    // Declared before model, which is given its address and so must be destroyed first.
    RepositoryHealthModel health{WorkspaceDataClient::testValue(), std::make_shared<FakeScheduler>(),
                                 [] { return Date(); }};
    Repository repository{Uuid::random(), "app", "/repos/app"};
    RepositoryDetailModel model{repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); }};

    static std::vector<std::string> paths(const std::vector<WorktreeSnapshot>& worktrees)
    {
        std::vector<std::string> result;
        for (const auto& value : worktrees) result.push_back(value.path);
        return result;
    }
};

} // namespace

TEST_F(RepositoryDetailModelTest, OrdersRowsAndTicksOnlyCleanableCandidates)
{
    WorktreeOrganization organization;
    organization.editOptions(repository.id, [](RepositoryWorktreeOptions& options) {
        options.pinnedPaths.insert("/wt/pinned");
    });
    model.setOrganization(organization);
    model.setWorktrees({worktree("/wt/gone", Kind::gone), worktree("/wt/pinned", Kind::gone),
                        worktree("/repos/app", Kind::clean, true), worktree("/wt/dirty", Kind::dirty),
                        worktree("/wt/clean", Kind::clean), worktree("/wt/old", Kind::inactive)});
    using Paths = std::vector<std::string>;
    // The primary worktree comes first, then the pinned one; the other four keep the order in
    // which they were handed in.
    EXPECT_EQ(paths(model.visibleWorktrees()),
              (Paths{"/repos/app", "/wt/pinned", "/wt/gone", "/wt/dirty", "/wt/clean", "/wt/old"}));

    // Nothing is ticked while all worktrees show; a blocked row refuses a tick.
    EXPECT_TRUE(model.checked().empty());
    // Three refusals for three reasons: local changes, being the primary worktree, and being
    // pinned.
    model.setChecked("/wt/dirty", true);
    model.setChecked("/repos/app", true);
    model.setChecked("/wt/pinned", true);
    EXPECT_TRUE(model.checked().empty());
    model.setChecked("/wt/clean", true);
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/clean"}));
    EXPECT_TRUE(model.removeButtonEnabled());

    const auto rows = model.rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].checkKind, RepositoryWorktreeRowSpec::CheckKind::primary);
    EXPECT_TRUE(rows[0].blockerText.isEmpty());
    EXPECT_EQ(rows[1].checkKind, RepositoryWorktreeRowSpec::CheckKind::pinned);
    EXPECT_FALSE(rows[3].checkEnabled); // the dirty one: disabled, its blocker as tooltip
    EXPECT_EQ(rows[3].statusText, title(WorktreeCleanupBlocker::uncommittedChanges));
    EXPECT_TRUE(rows[4].checkEnabled);

    // The stale filter replaces hand-made ticks by the candidates: not the pinned, the blocked
    // or the inactive one.
    model.setStaleOnly(true);
    // The primary and the clean worktree drop out. The pinned, dirty and inactive ones are listed
    // but left unticked, so showing up here does not mean being preselected.
    EXPECT_EQ(paths(model.visibleWorktrees()), (Paths{"/wt/pinned", "/wt/gone", "/wt/dirty", "/wt/old"}));
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/gone"}));
    model.setStaleOnly(false);
    // Leaving the filter clears the ticks; the one set by hand on "/wt/clean" before does not come
    // back.
    EXPECT_TRUE(model.checked().empty());
}

TEST_F(RepositoryDetailModelTest, TicksFollowTheWorktreesThatCanStillBeCleaned)
{
    model.setWorktrees({worktree("/wt/a", Kind::gone), worktree("/wt/b", Kind::clean)});
    model.setStaleOnly(true);
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/a"}));

    // A worktree that becomes a candidate while the filter is on joins.
    model.setWorktrees({worktree("/wt/a", Kind::gone), worktree("/wt/b", Kind::gone)});
    // "/wt/b" was clean when the filter was switched on, so the candidates are worked out again
    // with every new set of worktrees.
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/a", "/wt/b"}));

    // One that picks up local changes loses its tick at once.
    model.setWorktrees({worktree("/wt/a", Kind::dirty), worktree("/wt/b", Kind::gone)});
    EXPECT_EQ(model.checked(), (std::set<std::string>{"/wt/b"}));
    EXPECT_EQ(paths(model.selectedWorktrees()), (std::vector<std::string>{"/wt/b"}));

    // Pinning elsewhere unticks it.
    WorktreeOrganization organization;
    organization.togglePinned("/wt/b", repository.id);
    // No new worktrees are handed in here: the change of pins alone has to drop the tick and
    // disable the button.
    model.setOrganization(organization);
    EXPECT_TRUE(model.checked().empty());
    EXPECT_FALSE(model.removeButtonEnabled());
}

TEST_F(RepositoryDetailModelTest, StatusTextsAndDetachedBranches)
{
    auto detached = worktree("/wt/d", Kind::clean);
    detached.branch = "detached";
    auto headless = worktree("/wt/h", Kind::clean);
    headless.branch = "detached";
    headless.head.reset();
    model.setWorktrees({detached, headless});
    const auto rows = model.rows();
    // Seven characters of the head are found and eight are not, so the line shows exactly seven.
    EXPECT_TRUE(rows[0].branchLine.contains("0123456"));
    EXPECT_FALSE(rows[0].branchLine.contains("01234567"));
    // Without a head there is nothing to shorten, and the plain word is shown alone.
    EXPECT_EQ(rows[1].branchLine, "detached");
    // An em dash fills the column when no request is known for the worktree.
    EXPECT_EQ(rows[0].requestText, QString(QChar(0x2014)));
    EXPECT_FALSE(model.refreshError());
}
