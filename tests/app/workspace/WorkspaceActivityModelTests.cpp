/*
 * Checks how tool launches become marks in WorkspaceActivityModel and when those marks disappear
 * again. A test launches a tool, ends that launch through FakeToolLaunches by its start index, and
 * moves time forward with the fake scheduler; apart from the dock's commands, no step needs
 * pumping. Finishing with a message means failure and without one success. The same scheduler
 * serves the dock and the model, so its pending count shows whether resets are left over.
 */
#include "app/workspace/WorkspaceActivityModel.h"

#include "app/dock/DockJobStatusController.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/FakeToolLaunches.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

using FakeLaunches = testing::FakeToolLaunches;

// Declaration order matters: model uses the dock, scheduler and launcher and its callback appends
// to recorded, so it comes after them and is destroyed before them.
struct ActivityModel : ::testing::Test {
    // Holds dock.ini, which keeps the dock's settings in this test's own folder.
    QTemporaryDir folder;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    // Runs last until they are stopped.
    DockJobStatusController dock{scheduler, DockJobRenderer::testValue(),
                                 testing::runUntilStopped(),
                                 std::make_shared<QSettings>(folder.filePath("dock.ini"), QSettings::IniFormat)};
    FakeLaunches launches;
    std::vector<std::pair<ActivationTelemetry::Signal, UsagePayload>> recorded;
    WorkspaceActivityModel model{dock, scheduler, launches.launcher(),
                                 [this](ActivationTelemetry::Signal signal, const UsagePayload& payload) {
                                     recorded.emplace_back(signal, payload);
                                 }};
    Repository repository{Uuid::random(), "shop", "/src/shop"};

    // Each call creates a new id, and marks are looked up by id, so two tools with the same name
    // have separate marks.
    static WorkspaceTool tool(const std::string& name, WorkspaceToolLaunchStyle style = WorkspaceToolLaunchStyle::application)
    {
        WorkspaceTool tool;
        tool.id = Uuid::random();
        tool.name = name;
        tool.launchStyle = style;
        return tool;
    }
    // The branch is "main" whatever the path, so a name expected from the folder can't come from
    // the branch by accident.
    WorktreeContext context(const std::string& path) const
    {
        return {repository, WorktreeSnapshot(path, "main", std::nullopt, {}, false)};
    }
    // Returns null when the tool has no mark. The pointer leads into the model's table, so look
    // the mark up again after each step that may change it.
    const ToolLaunchSnapshot* mark(const WorkspaceTool& tool) const
    {
        auto found = model.toolLaunches().find(tool.id);
        return found == model.toolLaunches().end() ? nullptr : &found->second;
    }
};

TEST_F(ActivityModel, ALaunchInAnotherWorktreeReplacesTheMarkAndTheOlderOutcomeIsDropped)
{
    auto editor = tool("Editor", WorkspaceToolLaunchStyle::executable);
    model.launchTool(editor, context("/w/x"), {});
    ASSERT_TRUE(mark(editor));
    EXPECT_EQ(mark(editor)->worktreeID, "/w/x");
    EXPECT_TRUE(model.hasRunningToolLaunch());

    model.launchTool(editor, context("/w/y"), {});
    ASSERT_EQ(model.toolLaunches().size(), 1u);
    // Both launches are of the same tool, so the mark's own id is what tells the second launch
    // from the first.
    Uuid second = mark(editor)->id;
    EXPECT_EQ(mark(editor)->worktreeID, "/w/y");

    // Ends the older launch while the newer one runs. The mark must stay Running under the second
    // id, and no reset may be scheduled that would later clear it.
    launches.finish(0, "no such program");
    EXPECT_EQ(mark(editor)->id, second);
    EXPECT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Running>(mark(editor)->state));
    EXPECT_EQ(model.pendingResetCount(), 0u);
    // The dropped launch is still counted.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].first, ActivationTelemetry::Signal::toolLaunched);
    EXPECT_EQ(recorded[0].second, (UsagePayload{{"launchStyle", "executable"}, {"result", "failure"}, {"closesWindows", "false"}}));

    // The second launch owns the mark, so its end changes the state and schedules the one reset.
    launches.finish(1);
    ASSERT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Succeeded>(mark(editor)->state));
    EXPECT_EQ(std::get<ToolLaunchSnapshot::Succeeded>(mark(editor)->state).message, "Opened Editor.");
    EXPECT_FALSE(model.hasRunningToolLaunch());
    EXPECT_EQ(model.pendingResetCount(), 1u);
    EXPECT_EQ(recorded.size(), 2u);
}

TEST_F(ActivityModel, TheSecondOfTwoLaunchesDecidesTheMarkWithOneReset)
{
    auto editor = tool("Editor");
    model.launchTool(editor, context("/w/x"), {});
    model.launchTool(editor, context("/w/x"), {});
    // The launches end in reverse order. The second one's failure sets the mark, and the first
    // one's later success must neither turn it into Succeeded nor schedule another reset.
    launches.finish(1, "could not open");
    launches.finish(0);
    ASSERT_TRUE(mark(editor));
    EXPECT_EQ(std::get<ToolLaunchSnapshot::Failed>(mark(editor)->state).message, "could not open");
    EXPECT_EQ(model.pendingResetCount(), 1u);
    // The scheduler's own count confirms that no extra timer exists beyond the one the model knows
    // of.
    EXPECT_EQ(scheduler->pendingCount(), 1u);
}

TEST_F(ActivityModel, LaunchToolsMarksEveryToolRunningThenLaunchesOneAfterAnother)
{
    std::vector<WorkspaceTool> tools{tool("A"), tool("B"), tool("C")};
    Task all = model.launchTools(tools, context("/w/x"), {});
    // The marks appear for all three tools at once, although only A has been started so far.
    for (const auto& each : tools) {
        ASSERT_TRUE(mark(each));
        EXPECT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Running>(mark(each)->state));
    }
    ASSERT_EQ(launches.started.size(), 1u);
    EXPECT_EQ(launches.started[0].tool.name, "A");
    launches.finish(0);
    ASSERT_EQ(launches.started.size(), 2u);
    EXPECT_EQ(launches.started[1].tool.name, "B");
    EXPECT_FALSE(all.isFinished());
    // A failed launch doesn't end the sequence: C still starts, and B keeps its Failed mark.
    launches.finish(1, "failed");
    ASSERT_EQ(launches.started.size(), 3u);
    launches.finish(2);
    EXPECT_TRUE(all.isFinished());
    EXPECT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Failed>(mark(tools[1])->state));
    EXPECT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Succeeded>(mark(tools[2])->state));

    // An empty list ends at once.
    EXPECT_TRUE(model.launchTools({}, context("/w/x"), {}).isFinished());
}

TEST_F(ActivityModel, AFinishedMarkGoesFiveSecondsAfterTheLaunchEndsAndANewLaunchPostponesIt)
{
    auto editor = tool("Editor");
    model.launchTool(editor, context("/w/x"), {});
    scheduler->advance(4s); // the launch takes a while: the wait starts at its end
    launches.finish(0);
    // The launch ended at 4 s, so at 8 s the mark is 4 s old and still there; one more second
    // completes the five.
    scheduler->advance(4s);
    ASSERT_TRUE(mark(editor));
    scheduler->advance(1s);
    EXPECT_FALSE(mark(editor));
    EXPECT_EQ(model.pendingResetCount(), 0u);

    model.launchTool(editor, context("/w/x"), {});
    launches.finish(1);
    scheduler->advance(3s);
    // The second launch ended at 9 s, so its reset is due at 14 s. This new launch at 12 s has to
    // cancel it.
    model.launchTool(editor, context("/w/x"), {});
    EXPECT_EQ(model.pendingResetCount(), 0u);
    EXPECT_TRUE(std::holds_alternative<ToolLaunchSnapshot::Running>(mark(editor)->state));
    // Time is now 14 s, when the cancelled reset would have run.
    scheduler->advance(2s);
    ASSERT_TRUE(mark(editor)); // the cancelled reset did not clear the new mark
    launches.finish(2);
    // The third launch ended at 14 s, so the mark is there at 18.9 s and gone at 19 s.
    scheduler->advance(4900ms);
    ASSERT_TRUE(mark(editor));
    scheduler->advance(100ms);
    EXPECT_FALSE(mark(editor));
}

TEST_F(ActivityModel, NotifiesOnlyOnChange)
{
    QSignalSpy editing(&model, &WorkspaceActivityModel::isEditingCommandsChanged);
    // The flag starts as false, so setting false again is no change and sends no signal.
    model.setEditingCommands(false);
    EXPECT_EQ(editing.count(), 0);
    model.setEditingCommands(true);
    model.setEditingCommands(true);
    EXPECT_EQ(editing.count(), 1);
    EXPECT_TRUE(model.isEditingCommands());

    QSignalSpy marks(&model, &WorkspaceActivityModel::toolLaunchesChanged);
    model.launchTool(tool("Editor"), context("/w/x"), {});
    // Starting a launch sends one signal for the new mark.
    EXPECT_EQ(marks.count(), 1);
}

TEST_F(ActivityModel, RunningTaskNamesTheCommandAndTheWorktreeFolder)
{
    auto worktree = context("/src/shop/.worktrees/feature").worktree;
    // Without a worktree, or with one where no command runs, there is no running task.
    EXPECT_FALSE(model.runningTask(std::nullopt));
    EXPECT_FALSE(model.runningTask(worktree));

    RepositoryCommand build{Uuid::random(), repository.id, "Build", "make"};
    dock.commandRunner().start(RunnableCommand(build), repository, worktree, {});
    auto running = model.runningTask(worktree);
    ASSERT_TRUE(running);
    EXPECT_EQ(running->commandName, "Build");
    // The name is the last part of the path, not the branch.
    EXPECT_EQ(running->worktreeName, "feature");
    // A command in one worktree doesn't count for another of the same repository.
    EXPECT_FALSE(model.runningTask(context("/src/shop").worktree));

    dock.commandRunner().stop(RunnableCommand(build), worktree);
    // Stopping isn't complete when stop() returns, so the test pumps until the task is gone.
    ASSERT_TRUE(pumpUntil([&] { return !model.runningTask(worktree); }));
}

TEST_F(ActivityModel, ALaunchEndingAfterTheModelIsGoneIsHarmless)
{
    // Declared outside the inner block so that the launches outlive the model and can still be
    // ended after it.
    FakeLaunches own;
    auto editor = tool("Editor");
    {
        WorkspaceActivityModel shortLived(dock, scheduler, own.launcher(),
                                          [](ActivationTelemetry::Signal, const UsagePayload&) {});
        shortLived.launchTool(editor, context("/w/x"), {});
        shortLived.launchTool(tool("Other"), context("/w/x"), {});
        // Leaves the model with one launch still running and one reset pending when it is
        // destroyed.
        own.finish(1);
        EXPECT_EQ(scheduler->pendingCount(), 1u);
    }
    // The destroyed model must take its reset with it, or the scheduler would call into it when
    // time advances.
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    // The outcome arrives with no model left to take it. Advancing well past five seconds shows
    // that it scheduled nothing harmful.
    own.finish(0);
    scheduler->advance(10s);
}

} // namespace
} // namespace tandril
