/*
 * Checks how job runs become dock badges, menu rows and requests to show a job, and how the icon
 * preference is read and logged. The fixture feeds runs in through startRun and finish, moves time
 * by hand with the fake scheduler, and collects what the renderer callback receives in `drawings`.
 * A run becomes visible after 3 seconds, and a success mark goes 4 seconds after the finish while
 * the app is active. Switches are written to the shared `settings`, and the log tests catch
 * records through a temporary Logger sink.
 */
#include "app/dock/DockJobStatusController.h"

#include "app/dock/DockIconPreference.h"
#include "app/dock/DockMenu.h"
#include "app/shell/ShellTestSupport.h"
#include "app/workspace/AppTestSupport.h"
#include "platform/Logger.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using namespace std::chrono_literals;

struct Drawing {
    DockIconAppearance appearance;
    std::optional<DockJobBadge> badge;
};

// The switches are read through `settings`, over the user defaults they are written to.
struct DockJobStatusControllerTest : tandril::testing::ShellFixture {
    std::shared_ptr<QSettings> settings = std::shared_ptr<QSettings>(UserDefaults::open());
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::vector<Drawing> drawings;
    bool active = true;
    int activations = 0;
    // Declared last because its callbacks reach `drawings`, `active` and `activations`, and it is
    // built from `scheduler` and `settings`. Members are destroyed in reverse order, so the
    // controller goes while these still exist. The command launcher reports success at once and
    // starts no process.
    DockJobStatusController controller{scheduler,
                                       DockJobRenderer{[this](DockIconAppearance appearance,
                                                              const std::optional<DockJobBadge>& badge) {
                                                           drawings.push_back({appearance, badge});
                                                       },
                                                       [this] { return active; }, [this] { ++activations; }},
                                       [](const RunnableCommand& c, const Repository&, const WorktreeSnapshot&,
                                          const TerminalSettings&, const CommandRunModel::OutputHandler&,
                                          std::stop_token) { return ToolLaunchResult(c.name, ToolLaunchResult::Kind::success, ""); },
                                       settings};

    void SetUp() override
    {
        // start and setAppearance together leave one drawing, which is why the tests count from 1.
        controller.start();
        controller.setAppearance(DockIconAppearance::standard);
    }

    // Starts a run that is still pending. A job's key is its command plus its worktree, so runs
    // with the default name need different worktrees to stay separate jobs.
    CommandRunSnapshot startRun(const std::string& worktree, const std::string& name = "Build")
    {
        CommandRunSnapshot snapshot;
        snapshot.id = Uuid::random();
        snapshot.commandID = RunnableCommand::ID::discoveredTask({TaskRunner::just, name});
        snapshot.commandName = name;
        snapshot.worktreeID = worktree;
        snapshot.state = CommandRunSnapshot::Running{};
        // The label is the last path part: `/w/zeta` gives `zeta`. Without a slash, npos + 1 wraps
        // to 0 and the whole string is kept.
        controller.jobs().startJob(snapshot, worktree.substr(worktree.rfind('/') + 1));
        return snapshot;
    }
    // `duration` is reported to the model and does not move the fake clock. The default of 4 is
    // above the 3-second limit, so a finish counts as visible even when no time was advanced.
    void finish(CommandRunSnapshot snapshot, bool succeeded, double duration = 4)
    {
        snapshot.state = CommandRunSnapshot::Finished{succeeded, duration};
        controller.jobs().finishJob(snapshot);
    }
};

TEST_F(DockJobStatusControllerTest, RedrawsOnlyWhenTheBadgeChanges)
{
    ASSERT_EQ(drawings.size(), 1u);
    startRun("/w/a"); // pending only: same badge
    EXPECT_EQ(drawings.size(), 1u);
    scheduler->advance(3s);
    ASSERT_EQ(drawings.size(), 2u);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{1, 0, false}));
    // setAppearance draws even when the value is the same, unlike a job change that leaves the
    // badge equal.
    controller.setAppearance(DockIconAppearance::standard);
    EXPECT_EQ(drawings.size(), 3u);
}

TEST_F(DockJobStatusControllerTest, SuccessIsDismissedAfterFourSecondsWhileActive)
{
    const auto run = startRun("/w/a");
    scheduler->advance(3s);
    finish(run, true);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{0, 0, true}));
    scheduler->advance(3999ms);
    EXPECT_TRUE(controller.jobs().status().showsSuccess);
    scheduler->advance(1ms);
    EXPECT_FALSE(controller.jobs().status().showsSuccess);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{0, 0, false}));

    // A job that qualifies within the 4 s cancels the dismissal.
    const auto second = startRun("/w/b");
    scheduler->advance(3s);
    finish(second, true);
    EXPECT_TRUE(controller.hasSuccessDismissal());
    startRun("/w/c");
    // Only 3 of the 4 seconds have passed since the success, so the dismissal cannot have fired by
    // itself; its absence means that it was cancelled.
    scheduler->advance(3s);
    EXPECT_FALSE(controller.hasSuccessDismissal());
}

TEST_F(DockJobStatusControllerTest, SuccessWhileInactiveWaitsForActivation)
{
    active = false;
    const auto run = startRun("/w/a");
    scheduler->advance(3s);
    finish(run, true);
    // Well past 4 seconds, to show that the success mark does not time out while `active` is
    // false. The clearing comes from didBecomeActive itself, which takes effect although the flag
    // stays false here.
    scheduler->advance(10s);
    EXPECT_TRUE(controller.jobs().status().showsSuccess);
    controller.didBecomeActive();
    EXPECT_FALSE(controller.jobs().status().showsSuccess);
}

TEST_F(DockJobStatusControllerTest, SwitchesChangeOnlyWhatIsShown)
{
    controller.setShowSucceeded(false);
    const auto run = startRun("/w/a");
    scheduler->advance(3s);
    // The job keeps running while it is hidden, so turning the switch on again brings the badge
    // back from {0, 0, false} to {1, 0, false} without a new run.
    controller.setShowRunning(false);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{0, 0, false}));
    controller.setShowRunning(true);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{1, 0, false}));
    finish(run, true);
    EXPECT_EQ(drawings.back().badge, (DockJobBadge{0, 0, false}));
    scheduler->advance(4s);
    EXPECT_FALSE(controller.jobs().status().showsSuccess); // dismissed all the same
    // A second QSettings reads the same file, and the fallback of true makes a missing key fail
    // the check.
    EXPECT_FALSE(QSettings(settings->fileName(), QSettings::IniFormat)
                     .value(DockJobStatusController::showSucceededKey, true)
                     .toBool());
}

TEST_F(DockJobStatusControllerTest, MenuRequestsAndConsoles)
{
    int opened = 0;
    controller.openMainWindow = [&] { ++opened; };
    controller.showJob(QVariant(QStringLiteral("not a job")));
    EXPECT_EQ(opened, 0);

    Repository repository;
    repository.id = Uuid::random();
    const WorktreeSnapshot worktree{"/w/a", "a", std::nullopt, {}, false};
    const RunnableCommand task{RunnableCommand::ID::discoveredTask({TaskRunner::npm, "dev"}), "dev", "npm run dev"};
    controller.commandRunner().toggleConsole(task, worktree);
    const auto& snapshot = controller.commandRunner().runs().at({task.id, worktree.path});
    const DockJobStatus::Job job{snapshot.key(), snapshot.id, "dev", "a"};

    controller.showJob(QVariant::fromValue(job));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(controller.requestedJob(), job);
    // The list names the worktrees that exist. Taking the job also clears it, so a second reader
    // gets nothing.
    EXPECT_EQ(controller.consumeRequestedJob({"/w/a"}), job);
    EXPECT_EQ(controller.requestedJob(), std::nullopt);

    // A task's console waits until the tasks are loaded; another worktree drops it.
    controller.setConsoleToReveal(job);
    EXPECT_EQ(controller.consumeConsoleToReveal("/w/a", {task.id}, false), std::nullopt);
    EXPECT_EQ(controller.consoleToReveal(), job);
    EXPECT_EQ(controller.consumeConsoleToReveal("/w/a", {task.id}, true), task.id);
    controller.setConsoleToReveal(job);
    EXPECT_EQ(controller.consumeConsoleToReveal("/w/other", {task.id}, true), std::nullopt);
    EXPECT_EQ(controller.consoleToReveal(), std::nullopt);

    // A worktree that has gone drops the request and the console.
    controller.showJob(QVariant::fromValue(job));
    controller.setConsoleToReveal(job);
    EXPECT_EQ(controller.consumeRequestedJob({"/w/b"}), std::nullopt);
    EXPECT_EQ(controller.consoleToReveal(), std::nullopt);
}

TEST_F(DockJobStatusControllerTest, StartTwiceIsOneStart)
{
    controller.start();
    EXPECT_TRUE(controller.isStarted());
    startRun("/w/a");
    scheduler->advance(3s);
    EXPECT_EQ(drawings.size(), 2u);
}

QStringList menuTexts(QMenu& menu)
{
    QStringList texts;
    for (auto* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Failures come first, then running jobs ordered by worktree and then by name: `z-job` of alpha
// precedes `a-job` of beta.
TEST_F(DockJobStatusControllerTest, DockMenu)
{
    QMenu menu;
    const auto failed = startRun("/w/zeta", "Lint");
    const auto running1 = startRun("/w/beta", "b-job");
    const auto running2 = startRun("/w/beta", "a-job");
    const auto running3 = startRun("/w/alpha", "z-job");
    startRun("/w/pending", "Pending");
    scheduler->advance(3s);
    // Started after the clock moved, so it is still pending and gets no row, while the job named
    // Pending has passed 3 seconds and does.
    startRun("/w/young", "Young");
    finish(failed, false);
    controller.setShowRunning(false); // the switches do not apply to the menu
    const auto& status = controller.jobs().status();
    fillDockJobMenu(menu, status.running, status.failures, controller);
    const QStringList expected{QStringLiteral("Failed Jobs"), QStringLiteral("Lint — zeta"), QStringLiteral("---"),
                               QStringLiteral("Running Jobs"), QStringLiteral("z-job — alpha"),
                               QStringLiteral("a-job — beta"), QStringLiteral("b-job — beta"),
                               QStringLiteral("Pending — pending"), QStringLiteral("---"),
                               QStringLiteral("Clear Failure Badges")};
    EXPECT_EQ(menuTexts(menu), expected);
    EXPECT_FALSE(menu.actions().front()->isEnabled());
    menu.actions().back()->trigger();
    EXPECT_TRUE(controller.jobs().status().failures.empty());

    // Filling replaces the old rows, and with no jobs at all it leaves no header or separator.
    fillDockJobMenu(menu, {}, {}, controller);
    EXPECT_TRUE(menu.actions().isEmpty());
    // One header and four running jobs: without failures there are no separators and no clear
    // item.
    fillDockJobMenu(menu, status.running, {}, controller);
    EXPECT_EQ(menuTexts(menu).size(), 5);
    (void)running1;
    (void)running2;
    (void)running3;
}

// QMenu hides itself before its item reports the choice, so a rebuild on the status change that
// the choice makes would delete the item inside its own triggered signal.
TEST_F(DockJobStatusControllerTest, ChoosingAnItemThatChangesTheJobsKeepsItUntilItHasReported)
{
    finish(startRun("/w/zeta", "Lint"), false);
    std::unique_ptr<QMenu> menu(makeDockJobMenu(controller, QStringLiteral("Jobs")));
    menu->popup(QPoint(40, 40));
    // The click below is aimed at the item's place in the shown menu, so the test runs the event
    // loop until the menu is visible.
    ASSERT_TRUE(testing::pumpUntil([&] { return menu->isVisible(); }));
    // QPointer turns null when the action is deleted, which makes the item's lifetime testable
    // after the click.
    QPointer<QAction> clear = menu->actions().back();
    ASSERT_EQ(clear->text(), QStringLiteral("Clear Failure Badges"));
    bool reported = false;
    // Qt calls slots in the order of connection, so this one runs after those connected while the
    // menu was built. It would not be reached if one of them deleted the action.
    QObject::connect(clear, &QAction::triggered, menu.get(), [&] { reported = true; });
    QTest::mouseClick(menu.get(), Qt::LeftButton, {}, menu->actionGeometry(clear).center());
    EXPECT_TRUE(reported);
    EXPECT_TRUE(controller.jobs().status().failures.empty());
    EXPECT_TRUE(clear) << "the item was destroyed inside its own triggered signal";
    // The next turn shows the change.
    EXPECT_TRUE(testing::pumpUntil([&] { return menuTexts(*menu) == QStringList{QStringLiteral("No Jobs")}; }))
        << menuTexts(*menu).join(u',').toStdString();
    EXPECT_FALSE(clear);
}

TEST(DockIconPreference, StoredAppearanceAndItsLogRecord)
{
    QTemporaryDir folder;
    QSettings settings(folder.filePath("settings.ini"), QSettings::IniFormat);
    static std::vector<std::string> lines;
    lines.clear();
    Logger::setSink([](const std::string& line) { lines.push_back(line); });
    // The stored text must match exactly: `TreeStump` falls back to standard, `treeStump` does
    // not. An invalid variant stands for a key that is absent.
    for (const auto& [stored, expected] : std::vector<std::pair<QVariant, DockIconAppearance>>{
             {QVariant(), DockIconAppearance::standard},
             {QVariant(QStringLiteral("TreeStump")), DockIconAppearance::standard},
             {QVariant(QStringLiteral("treeStump")), DockIconAppearance::treeStump}}) {
        if (stored.isValid()) {
            settings.setValue(DockIconPreference::settingsKey, stored);
        } else {
            settings.remove(DockIconPreference::settingsKey);
        }
        EXPECT_EQ(DockIconPreference::storedAppearance(settings), expected);
    }
    // The last row left `treeStump` stored, so the record must show the new value beside the older
    // stored one. The search for `appearance=` does not match inside `persistedAppearance=`,
    // because that has a capital A.
    DockIconPreference::postChange(settings, DockIconAppearance::standard);
    // Removed before the first ASSERT, which returns early on failure and would leave the sink in
    // place for later tests.
    Logger::setSink(nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("appearance=standard"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("persistedAppearance=treeStump"), std::string::npos) << lines.back();
    EXPECT_EQ(dockIconAppearance("treeStump"), DockIconAppearance::treeStump);
    EXPECT_EQ(dockIconAppearance("TreeStump"), std::nullopt);
}

// Nothing stored is no value: the records leave the field out rather than write "(none)", which
// would read as a stored text.
TEST_F(DockJobStatusControllerTest, AnAbsentStoredAppearanceIsLoggedAsNoValue)
{
    static std::vector<std::string> lines;
    lines.clear();
    Logger::setSink([](const std::string& line) { lines.push_back(line); });
    settings->remove(DockIconPreference::settingsKey);
    DockIconPreference::applyStored(*settings, controller);
    DockIconPreference::postChange(*settings, DockIconAppearance::treeStump);
    settings->setValue(DockIconPreference::settingsKey, QStringLiteral("(none)"));
    DockIconPreference::applyStored(*settings, controller);
    Logger::setSink(nullptr);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].find("rawValue="), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("resolvedAppearance=standard"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].find("persistedAppearance="), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("appearance=treeStump"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("rawValue=(none)"), std::string::npos) << "a stored text is shown as it is: " << lines[2];
}

// The fields are running, failed and success. Failures are named first though they come second in
// the struct, and a count of zero is left out: {2, 0, false} gives `2 running`.
TEST(DockJobBadge, StatusTexts)
{
    EXPECT_EQ(DockJobBadge{}.accessibilityStatus(), QStringLiteral("No running jobs"));
    EXPECT_EQ((DockJobBadge{0, 0, true}).accessibilityStatus(), QStringLiteral("Jobs succeeded"));
    EXPECT_EQ((DockJobBadge{2, 0, false}).accessibilityStatus(), QStringLiteral("2 running"));
    EXPECT_EQ((DockJobBadge{2, 1, false}).accessibilityStatus(), QStringLiteral("1 failed, 2 running"));
}

} // namespace
} // namespace tandril
