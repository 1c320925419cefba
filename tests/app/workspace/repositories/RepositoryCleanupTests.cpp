#include "app/workspace/repositories/RepositoryHealthModel.h"

#include "../AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"
#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

WorktreeSnapshot cleanWorktree(const std::string& path)
{
    GitStatus status;
    status.isKnown = true;
    return WorktreeSnapshot(path, lastPathComponent(path), "abc", status, false);
}

// Removals that the test answers: by path from a table, or held at a gate.
struct FakeRemovals {
    std::mutex mutex;
    std::condition_variable_any opened;
    bool gated = false;
    bool honourStop = true;
    std::set<std::string> failing;
    std::vector<std::string> asked;
    std::atomic<int> waiting{0};

    void open()
    {
        std::lock_guard lock(mutex);
        gated = false;
        opened.notify_all();
    }

    WorkspaceDataClient client()
    {
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        data.cleanupWorktree = [this](const WorktreeSnapshot& worktree, const Repository&, bool, std::stop_token stop) {
            std::unique_lock lock(mutex);
            asked.push_back(worktree.path);
            ++waiting;
            if (honourStop) {
                opened.wait(lock, stop, [this] { return !gated; });
            } else {
                opened.wait(lock, [this] { return !gated; });
            }
            --waiting;
            if (gated) throw CancellationError();
            if (failing.contains(worktree.path)) throw std::runtime_error("refused");
        };
        return data;
    }
};

struct RepositoryCleanupTest : ::testing::Test {
    FakeRemovals removals;
    RepositoryHealthModel model{removals.client(), std::make_shared<FakeScheduler>(), [] { return Date(); }};
    Repository repository{Uuid::random(), "app", "/repos/app"};

    using Lines = std::vector<std::string>;
    static std::string line(std::string_view key, const char* english, std::vector<LocalizedArgument> arguments = {})
    {
        return appText(key, english, arguments).toStdString();
    }
};

} // namespace

TEST_F(RepositoryCleanupTest, FailuresAreReportedAndTheRunGoesOn)
{
    removals.failing = {"/wt/b"};
    const Task task = model.cleanup({cleanWorktree("/wt/a"), cleanWorktree("/wt/b"), cleanWorktree("/x/a")}, repository, true);
    EXPECT_TRUE(model.isCleaning());
    EXPECT_EQ(model.cleanupCurrentWorktree(), "a");
    // A second start while the first runs changes nothing.
    const Task second = model.cleanup({cleanWorktree("/wt/z")}, repository, false);
    EXPECT_TRUE(second.isFinished());
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(model.isCleaning());
    EXPECT_FALSE(model.cleanupCurrentWorktree());
    EXPECT_EQ(model.cleanupCompletedCount(), 3);
    EXPECT_EQ(removals.asked, (Lines{"/wt/a", "/wt/b", "/x/a"}));
    EXPECT_EQ(model.cleanupResults(),
              (Lines{line("cleanupRemovedItem", "Removed %@", {"a"}),
                     line("cleanupFailedItem", "%@ was not removed: %@", {"b", "refused"}),
                     line("cleanupRemovedItem", "Removed %@", {"a"})}));

    const Task empty = model.cleanup({}, repository, false);
    EXPECT_TRUE(empty.isFinished());
    EXPECT_FALSE(model.isCleaning());
    EXPECT_TRUE(model.cleanupResults().empty());
    EXPECT_EQ(model.cleanupCompletedCount(), 0);
}

TEST_F(RepositoryCleanupTest, LocalWorkIsNeverHandedToRemoval)
{
    auto dirty = cleanWorktree("/wt/dirty");
    dirty.status.changedCount = 1;
    auto ahead = cleanWorktree("/wt/ahead");
    ahead.status.aheadCount = 2;
    auto locked = cleanWorktree("/wt/locked");
    locked.lockedReason = "";
    auto unknown = cleanWorktree("/wt/unknown");
    unknown.status = GitStatus::unknown();
    const Task task = model.cleanup({dirty, ahead, locked, unknown, cleanWorktree("/wt/fine")}, repository, true);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(removals.asked, (Lines{"/wt/fine"}));
    EXPECT_EQ(model.cleanupCompletedCount(), 5);
    ASSERT_EQ(model.cleanupResults().size(), 5u);
    EXPECT_TRUE(model.cleanupResults()[0].find("dirty") != std::string::npos);
    EXPECT_EQ(model.cleanupResults()[4], line("cleanupRemovedItem", "Removed %@", {"fine"}));
}

TEST_F(RepositoryCleanupTest, CancellationEndsTheRunWithOneLastLine)
{
    const std::string cancelled = line("cleanupCancelledDescription", "Cleanup was cancelled.");
    struct Case {
        bool removalSeesTheStop;
        Lines expected;
        int completed;
    };
    const Case cases[] = {
        {true, {line("cleanupInterruptedItem", "Removing %@ was interrupted", {"a"}), cancelled}, 0},
        {false, {line("cleanupRemovedItem", "Removed %@", {"a"}), cancelled}, 1},
    };
    for (const auto& c : cases) {
        removals.gated = true;
        removals.honourStop = c.removalSeesTheStop;
        const Task task = model.cleanup({cleanWorktree("/wt/a"), cleanWorktree("/wt/b")}, repository, false);
        ASSERT_TRUE(pumpUntil([&] { return removals.waiting.load() == 1; }));
        task.cancel();
        if (!c.removalSeesTheStop) removals.open();
        ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
        removals.open();
        EXPECT_EQ(model.cleanupResults(), c.expected);
        EXPECT_EQ(model.cleanupCompletedCount(), c.completed);
        EXPECT_FALSE(model.isCleaning());
    }

    // A stop after the last worktree was processed adds nothing.
    removals.honourStop = false;
    removals.gated = true;
    const Task task = model.cleanup({cleanWorktree("/wt/last")}, repository, false);
    ASSERT_TRUE(pumpUntil([&] { return removals.waiting.load() == 1; }));
    task.cancel();
    removals.open();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model.cleanupResults(), (Lines{line("cleanupRemovedItem", "Removed %@", {"last"})}));
}

// Reviewed clean, then the user edits one before confirming: that one stays, with its reason.
TEST(RepositoryCleanupWithGit, AWorktreeThatTurnedDirtyAfterReviewIsKept)
{
    tandril::testing::GitServiceFixture git;
    const std::string repositoryPath = git.sandbox.makeRepository("app");
    git.sandbox.addOrigin(repositoryPath, "origin.git");
    const std::string first = git.addWorktree(repositoryPath, "first", "first");
    const std::string second = git.addWorktree(repositoryPath, "second", "second");
    for (const char* branch : {"first", "second"}) git.sandbox.git(repositoryPath, {"push", "-q", "origin", branch});
    const Repository repository = git.repositoryAt(repositoryPath);
    std::vector<WorktreeSnapshot> reviewed;
    for (const auto& worktree : git.service.worktrees(repository)) {
        if (!worktree.isPrimary()) reviewed.push_back(worktree);
    }
    ASSERT_EQ(reviewed.size(), 2u);

    git.sandbox.write(second + "/unsaved.txt", "work in progress");

    // The data client's removal: forced, but only while the worktree is as reviewed.
    auto service = std::make_shared<GitService>(git.service);
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    data.cleanupWorktree = [service](const WorktreeSnapshot& worktree, const Repository& repository, bool deleteBranch,
                                     std::stop_token stop) {
        service->cleanupWorktree(worktree, repository, deleteBranch, std::nullopt, true, stop);
    };
    RepositoryHealthModel model(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
    const Task task = model.cleanup(reviewed, repository, true);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }, std::chrono::seconds(30)));

    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second + "/unsaved.txt"));
    EXPECT_FALSE(git.sandbox.gitSucceeds(repositoryPath, {"rev-parse", "--verify", "refs/heads/first"}));
    EXPECT_TRUE(git.sandbox.gitSucceeds(repositoryPath, {"rev-parse", "--verify", "refs/heads/second"}));
    ASSERT_EQ(model.cleanupResults().size(), 2u);
    EXPECT_EQ(model.cleanupResults()[0], appText("cleanupRemovedItem", "Removed %@", {"first"}).toStdString());
    EXPECT_NE(model.cleanupResults()[1].find("second"), std::string::npos);
    EXPECT_NE(model.cleanupResults()[1], appText("cleanupRemovedItem", "Removed %@", {"second"}).toStdString());
}
