/*
 * Checks the rules that move a run from pending to running, failed or succeeded, with time moved
 * by hand. A started run waits 3 seconds before it is visible, and one that ends with a shorter
 * duration leaves no trace. Jobs are found by command and worktree, while the run id tells a
 * restart from the run it replaced. The tests pass snapshots to startJob and finishJob, then read
 * status() and the count of onChange calls.
 */
#include "app/dock/DockJobStatusModel.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using namespace std::chrono_literals;

struct DockJobStatusModelTest : ::testing::Test {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    DockJobStatusModel model{scheduler};
    int changes = 0;

    void SetUp() override
    {
        model.onChange = [this] { ++changes; };
    }

    static CommandRunSnapshot run(const std::string& worktree, const std::string& name = "Build")
    {
        CommandRunSnapshot snapshot;
        snapshot.id = Uuid::random();
        snapshot.commandID = RunnableCommand::ID::discoveredTask({TaskRunner::make, name});
        snapshot.commandName = name;
        snapshot.worktreeID = worktree;
        snapshot.state = CommandRunSnapshot::Running{};
        return snapshot;
    }
    // Takes a copy, so the id and key stay those of the started run; finishJob needs the matching
    // id to accept the end.
    static CommandRunSnapshot ended(CommandRunSnapshot snapshot, CommandRunSnapshot::State state)
    {
        snapshot.state = state;
        return snapshot;
    }
    const DockJobStatus& status() const { return model.status(); }
};

TEST_F(DockJobStatusModelTest, QuickRunsLeaveNoMark)
{
    const auto success = run("/w/a");
    model.startJob(success, "a");
    EXPECT_TRUE(status().pending.contains(success.key()));
    model.finishJob(ended(success, CommandRunSnapshot::Finished{true, 2.9}));
    const auto failure = run("/w/b");
    model.startJob(failure, "b");
    model.finishJob(ended(failure, CommandRunSnapshot::Finished{false, 2.9}));
    EXPECT_EQ(status(), DockJobStatus{});
    // Ending a run also takes back its 3-second wait; one left behind would show here.
    EXPECT_EQ(model.qualificationCount(), 0u);
}

TEST_F(DockJobStatusModelTest, ThreeSecondsMakeARunVisible)
{
    const auto job = run("/w/a");
    model.startJob(job, "a");
    // One millisecond short of the limit, so the next advance marks the exact turn from pending to
    // running.
    scheduler->advance(2999ms);
    EXPECT_TRUE(status().running.empty());
    scheduler->advance(1ms);
    EXPECT_TRUE(status().running.contains(job.key()));
    model.finishJob(ended(job, CommandRunSnapshot::Finished{true, 3.5}));
    EXPECT_TRUE(status().showsSuccess);
    EXPECT_TRUE(status().running.empty());

    // Exactly 3.0 s counts as visible even when the wait has not fired.
    const auto exact = run("/w/b");
    model.startJob(exact, "b");
    model.finishJob(ended(exact, CommandRunSnapshot::Finished{false, 3.0}));
    EXPECT_TRUE(status().failures.contains(exact.key()));
    // The visible failure has also removed the success mark that the first job left.
    EXPECT_FALSE(status().showsSuccess);
}

TEST_F(DockJobStatusModelTest, CancellationClearsTheSuccessMarkOnlyWhenVisible)
{
    const auto done = run("/w/a");
    model.startJob(done, "a");
    // The clock has not moved; the reported duration of 5 seconds alone makes this run visible.
    model.finishJob(ended(done, CommandRunSnapshot::Finished{true, 5}));
    ASSERT_TRUE(status().showsSuccess);
    const auto quick = run("/w/b");
    model.startJob(quick, "b");
    model.finishJob(ended(quick, CommandRunSnapshot::Cancelled{1.0}));
    EXPECT_TRUE(status().showsSuccess);
    const auto exact = run("/w/c");
    model.startJob(exact, "c");
    // 3.0 is the first duration that counts: 1.0 above kept the mark, this one clears it, and
    // neither adds a failure.
    model.finishJob(ended(exact, CommandRunSnapshot::Cancelled{3.0}));
    EXPECT_FALSE(status().showsSuccess);
    EXPECT_TRUE(status().failures.empty());
}

TEST_F(DockJobStatusModelTest, RestartsReplaceTheJobAndOldEndsAreIgnored)
{
    const auto old = run("/w/a");
    model.startJob(old, "a");
    auto again = old;
    again.id = Uuid::random();
    model.startJob(again, "a");
    // Same key but the old run id, so even a 10-second failure is ignored and the newer run stays
    // pending.
    model.finishJob(ended(old, CommandRunSnapshot::Finished{false, 10}));
    EXPECT_EQ(status().pending.at(old.key()).runID, again.id);
    EXPECT_TRUE(status().failures.empty());
    scheduler->advance(3s);
    EXPECT_EQ(status().running.at(old.key()).runID, again.id);
}

TEST_F(DockJobStatusModelTest, AFailureStaysUntilAVisibleSuccessOfTheSameKey)
{
    const auto failed = run("/w/a");
    model.startJob(failed, "a");
    model.finishJob(ended(failed, CommandRunSnapshot::Finished{false, 4}));
    auto retry = failed;
    retry.id = Uuid::random();
    model.startJob(retry, "a");
    EXPECT_TRUE(status().failures.contains(failed.key()));
    // One second is too short to count, so this success does not clear the failure.
    model.finishJob(ended(retry, CommandRunSnapshot::Finished{true, 1}));
    EXPECT_TRUE(status().failures.contains(failed.key()));
    retry.id = Uuid::random();
    model.startJob(retry, "a");
    scheduler->advance(3s);
    model.finishJob(ended(retry, CommandRunSnapshot::Finished{true, 3.2}));
    EXPECT_FALSE(status().failures.contains(failed.key()));
}

TEST_F(DockJobStatusModelTest, SuccessWhileOthersRunAndQualificationClearsIt)
{
    const auto a = run("/w/a");
    const auto b = run("/w/b");
    model.startJob(a, "a");
    model.startJob(b, "b");
    scheduler->advance(3s);
    model.finishJob(ended(a, CommandRunSnapshot::Finished{true, 3.1}));
    EXPECT_FALSE(status().showsSuccess); // b is still visible
    model.finishJob(ended(b, CommandRunSnapshot::Finished{true, 3.1}));
    EXPECT_TRUE(status().showsSuccess);
    const auto c = run("/w/c");
    model.startJob(c, "c");
    EXPECT_TRUE(status().showsSuccess); // pending only
    scheduler->advance(3s);
    EXPECT_FALSE(status().showsSuccess);
}

TEST_F(DockJobStatusModelTest, OnChangeCalls)
{
    const auto job = run("/w/a");
    model.startJob(job, "a");
    EXPECT_EQ(changes, 1);
    // Nothing matches and nothing is set, so these three calls report no change.
    model.dismissFailure(Uuid::random());
    model.clearFailures();
    model.clearSuccess();
    EXPECT_EQ(changes, 1);
    // removeJob reports a change even when the key is unknown, unlike the calls above.
    model.removeJob({job.commandID, "/w/nowhere"});
    EXPECT_EQ(changes, 2);
    scheduler->advance(3s);
    EXPECT_EQ(changes, 3);
    model.finishJob(ended(job, CommandRunSnapshot::Finished{false, 3}));
    EXPECT_EQ(changes, 4);
    // A failure is dismissed by run id, not by key.
    model.dismissFailure(job.id);
    EXPECT_TRUE(status().failures.empty());
    EXPECT_EQ(changes, 5);
}

TEST(DockJobStatusModelLifetime, AWaitOutlivingItsModelDoesNothing)
{
    auto scheduler = std::make_shared<FakeScheduler>();
    {
        DockJobStatusModel model(scheduler);
        CommandRunSnapshot snapshot;
        snapshot.id = Uuid::random();
        snapshot.worktreeID = "/w";
        model.startJob(snapshot, "w");
    }
    // Destroying the model withdrew its wait, so the advance below has nothing to call.
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    scheduler->advance(std::chrono::seconds(5));
}

} // namespace
} // namespace tandril
