/*
 * Exercises the life of command runs: start, streamed output, end, stop, restart, console toggling
 * and pruning, along with the dock status that follows them. Most tests replace the real launch
 * with a fake that blocks in a loop until the test releases it or the model requests a stop. A
 * test starts a run, feeds the fake through write and finish, then pumps events until the model's
 * snapshot for the key shows the result. The fake's state is shared between the test and its
 * running launches, so a mutex guards it.
 */
#include "app/workspace/commands/CommandRunModel.h"

#include "app/concurrency/Scheduler.h"
#include "app/dock/DockJobStatusModel.h"
#include "services/commands/RepositoryCommandLauncher.h"
#include "app/workspace/AppTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace tandril {
namespace {

using testing::pumpUntil;

// A launch the test drives: it writes what it is told and returns when released or stopped.
struct FakeLaunches {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> pendingOutput;
    // Holds at most one result: a second finish before a launch has taken the first replaces it.
    std::optional<ToolLaunchResult> release;
    int started = 0;

    CommandRunModel::LaunchOperation operation()
    {
        // The closure captures this, so the fake has to outlive every launch made through it.
        return [this](const RunnableCommand& command, const Repository&, const WorktreeSnapshot&,
                      const TerminalSettings&, const CommandRunModel::OutputHandler& onOutput, std::stop_token stop) {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            while (true) {
                // The exchange empties the queue before delivery, so each piece goes out once. The
                // lock is dropped around the handler so that a test calling write or startedCount
                // never waits on it, nor deadlocks if the handler comes back here.
                for (const auto& piece : std::exchange(pendingOutput, {})) {
                    lock.unlock();
                    onOutput(piece);
                    lock.lock();
                }
                // Pending output goes first, so text written before finish reaches the handler
                // before the launch returns. A stop is checked ahead of the release, so a stopped
                // launch leaves a waiting result for another one.
                if (stop.stop_requested()) return ToolLaunchResult(command.name, ToolLaunchResult::Kind::failure, "");
                // Taking the result also clears it, so one finish ends one launch even when two
                // are running.
                if (release) return *std::exchange(release, std::nullopt);
                // A stop request does not signal this condition variable, so the wait is bounded
                // and the token is looked at again at least about every 5 ms.
                changed.wait_for(lock, std::chrono::milliseconds(5));
            }
        };
    }
    void write(const std::string& text)
    {
        std::lock_guard lock(mutex);
        pendingOutput.push_back(text);
        changed.notify_all();
    }
    void finish(ToolLaunchResult::Kind kind, const std::string& message)
    {
        std::lock_guard lock(mutex);
        release = ToolLaunchResult("x", kind, message);
        changed.notify_all();
    }
    int startedCount()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

// Member order matters: the model holds a pointer to the dock and a closure over launches, so both
// are declared before it and destroyed after it. The key is likewise built from the command and
// worktree above it.
struct CommandRunModelTest : ::testing::Test {
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeLaunches launches;
    DockJobStatusModel dock{scheduler};
    CommandRunModel model{&dock, launches.operation()};
    Repository repository = [] {
        Repository r;
        r.id = Uuid::random();
        r.name = "repo";
        return r;
    }();
    WorktreeSnapshot worktree{"/tmp/work/feature", "feature", std::nullopt, {}, false};
    RunnableCommand command{RunnableCommand::ID::repositoryCommand(Uuid::random()), "Build", "make build"};
    CommandRunKey key{command.id, worktree.path};

    // Looks the run up anew on each call, so after a restart it gives the new run. It throws if
    // the key has no entry, so tests that prune ask runs().contains instead.
    const CommandRunSnapshot& run() { return model.runs().at(key); }
    bool ended()
    {
        return pumpUntil([&] { return !run().isRunning(); });
    }
};

TEST_F(CommandRunModelTest, StartStoresARunningSnapshotAndReportsTheJob)
{
    model.start(command, repository, worktree, {});
    EXPECT_TRUE(run().isRunning());
    EXPECT_EQ(run().output, "$ make build\n");
    EXPECT_TRUE(run().isConsoleOpen);
    EXPECT_EQ(run().repositoryID, repository.id);
    EXPECT_EQ(model.runningWorktreeIDs(), std::set<std::string>{worktree.path});
    ASSERT_TRUE(dock.status().pending.contains(key));
    EXPECT_EQ(dock.status().pending.at(key).worktreeName, "feature");
    EXPECT_EQ(model.latestRunningRun(worktree.path)->id, run().id);
    EXPECT_FALSE(model.latestRunningRun(std::nullopt));

    launches.write("compiling\n");
    ASSERT_TRUE(pumpUntil([&] { return run().output == "$ make build\ncompiling\n"; }));
    launches.finish(ToolLaunchResult::Kind::success, "ignored");
    ASSERT_TRUE(ended());
    // At the end the trailing line break is gone, and the message of a successful result is not
    // added.
    EXPECT_EQ(run().output, "$ make build\ncompiling");
    const auto* finished = std::get_if<CommandRunSnapshot::Finished>(&run().state);
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(finished->succeeded);
    EXPECT_GE(finished->duration, 0.0);
    EXPECT_TRUE(model.runningWorktreeIDs().empty());
    // Polled rather than checked at once, since the task may still be registered for a moment
    // after the snapshot has stopped running.
    EXPECT_TRUE(pumpUntil([&] { return !model.hasTask(key); }));
    EXPECT_FALSE(dock.status().pending.contains(key));
}

TEST_F(CommandRunModelTest, FailureMessageJoinsTheConsoleOnce)
{
    model.start(command, repository, worktree, {});
    launches.finish(ToolLaunchResult::Kind::failure, "  no such target\n");
    ASSERT_TRUE(ended());
    // The message is trimmed before it joins: "  no such target\n" becomes "no such target".
    EXPECT_EQ(run().output, "$ make build\nno such target");
    EXPECT_TRUE(run().hasFailed());

    model.start(command, repository, worktree, {});
    launches.write("error: boom\n");
    ASSERT_TRUE(pumpUntil([&] { return run().output.find("boom") != std::string::npos; }));
    launches.finish(ToolLaunchResult::Kind::failure, "error: boom");
    ASSERT_TRUE(ended());
    // The restart began with a fresh console, and the message "error: boom" appears once because
    // the output already contained it.
    EXPECT_EQ(run().output, "$ make build\nerror: boom");
}

TEST_F(CommandRunModelTest, StopCancelsAndAppendsTheStoppedText)
{
    model.start(command, repository, worktree, {});
    // Waits until the launch is inside its loop, so the stop has to reach it through the token
    // rather than arrive before it began.
    ASSERT_TRUE(pumpUntil([&] { return launches.startedCount() == 1; }));
    model.stop(command, worktree);
    ASSERT_TRUE(ended());
    // The fake answers a stop with a failure result, yet the run must count as cancelled and not
    // as failed.
    EXPECT_TRUE(std::holds_alternative<CommandRunSnapshot::Cancelled>(run().state));
    // Appended directly; only the ends lose their line breaks.
    EXPECT_EQ(run().output, "$ make build\n" + CommandRunModel::stoppedOutputText());
    EXPECT_FALSE(run().output.ends_with("\n"));
}

TEST_F(CommandRunModelTest, ARestartIgnoresTheOldRunsEnd)
{
    model.start(command, repository, worktree, {});
    ASSERT_TRUE(pumpUntil([&] { return launches.startedCount() == 1; }));
    const auto first = run().id;
    model.start(command, repository, worktree, {});
    const auto second = run().id;
    EXPECT_NE(first, second);
    ASSERT_TRUE(pumpUntil([&] { return launches.startedCount() == 2; }));
    testing::pumpFor(std::chrono::milliseconds(50)); // the first run ends as cancelled meanwhile
    EXPECT_EQ(run().id, second);
    EXPECT_TRUE(run().isRunning());
    EXPECT_TRUE(model.hasTask(key));
    // Both runs share one key, so the late end of the first must not remove the second's task or
    // its pending dock entry. Comparing run ids tells them apart.
    EXPECT_EQ(dock.status().pending.at(key).runID, second);
    launches.finish(ToolLaunchResult::Kind::success, "");
    ASSERT_TRUE(ended());
}

TEST_F(CommandRunModelTest, BlankCommandFailsAtOnceWithTheLaunchersText)
{
    // This model uses the real launcher but shares the fixture's dock. The blank command has an id
    // of its own, so its key differs from the fixture's.
    CommandRunModel live(&dock, CommandRunModel::liveLaunch());
    const RunnableCommand blank{RunnableCommand::ID::repositoryCommand(Uuid::random()), "Blank", "   "};
    live.start(blank, repository, worktree, {});
    const CommandRunKey blankKey{blank.id, worktree.path};
    ASSERT_TRUE(pumpUntil([&] { return !live.runs().at(blankKey).isRunning(); }));
    EXPECT_TRUE(live.runs().at(blankKey).hasFailed());
    // The prompt is a dollar sign and a space, followed by the command as given: three blanks make
    // four spaces in all.
    EXPECT_EQ(live.runs().at(blankKey).output, "$    \n" + commandEmptyMessage());
}

TEST_F(CommandRunModelTest, ConsolesAndFailureDismissal)
{
    // Toggling a command that never ran creates an idle entry with an open console and no
    // repository id.
    model.toggleConsole(command, worktree);
    EXPECT_TRUE(std::holds_alternative<CommandRunSnapshot::Idle>(run().state));
    EXPECT_TRUE(run().isConsoleOpen);
    EXPECT_TRUE(run().output.empty());
    EXPECT_FALSE(run().repositoryID);
    model.toggleConsole(command, worktree);
    EXPECT_FALSE(run().isConsoleOpen);

    // A failure that the Dock shows is dismissed by opening its console.
    model.start(command, repository, worktree, {});
    // Time passes the qualification delay while the job is still running; only then does it fail,
    // and the dock lists the failure.
    scheduler->advance(DockJobStatusModel::qualificationDelay);
    launches.finish(ToolLaunchResult::Kind::failure, "bad");
    ASSERT_TRUE(ended());
    ASSERT_TRUE(dock.status().failures.contains(key));
    // Starting the run had opened the console again, so the first toggle closes it and the second
    // opens it.
    model.toggleConsole(command, worktree); // closes: the failure stays
    EXPECT_TRUE(dock.status().failures.contains(key));
    model.toggleConsole(command, worktree); // opens: dismissed
    EXPECT_FALSE(dock.status().failures.contains(key));
}

TEST_F(CommandRunModelTest, Pruning)
{
    const WorktreeSnapshot other{"/tmp/work/other", "other", std::nullopt, {}, false};
    Repository unloaded;
    unloaded.id = Uuid::random();
    model.start(command, repository, worktree, {});
    model.start(command, repository, other, {});
    model.start(command, unloaded, WorktreeSnapshot{"/tmp/u", "u", std::nullopt, {}, false}, {});
    const RunnableCommand task{RunnableCommand::ID::discoveredTask({TaskRunner::make, "x"}), "x", "make x"};
    model.toggleConsole(task, other);

    // The first argument lists the known repositories, the second the worktrees loaded for them.
    // The run in the other worktree goes because its repository's list lacks that path, while the
    // unloaded repository has no list at all and keeps its run.
    model.pruneWorktrees({repository.id, unloaded.id}, {{repository.id, {worktree}}});
    EXPECT_TRUE(model.runs().contains(key));
    EXPECT_FALSE(model.runs().contains({command.id, other.path}));
    EXPECT_TRUE(model.runs().contains({task.id, other.path})); // console-only stays
    EXPECT_TRUE(model.runs().contains({command.id, "/tmp/u"})); // worktrees not loaded yet
    EXPECT_FALSE(dock.status().pending.contains({command.id, other.path}));

    // Rebuilds the saved command from the id inside the run's key; std::get would throw if the id
    // were a discovered task.
    RepositoryCommand saved{std::get<RunnableCommand::ID::RepositoryCommandCase>(command.id.value).id, repository.id,
                            "Build", "make build"};
    model.pruneCommands(saved);
    EXPECT_FALSE(model.runs().contains(key));
    EXPECT_FALSE(model.hasTask(key));
    // Also covers the run at /tmp/u, which belonged to a different repository but used the same
    // command id.
    EXPECT_TRUE(model.runningWorktreeIDs().empty());
    EXPECT_TRUE(model.runs().contains({task.id, other.path}));
    // Long enough for several of the fake's 5 ms waits, so the stopped launches can return and
    // deliver their ends.
    testing::pumpFor(std::chrono::milliseconds(30));
    EXPECT_FALSE(model.runs().contains(key)); // the cancelled run's end changes nothing
}

} // namespace
} // namespace tandril
