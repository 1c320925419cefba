/*
 * Checks the parts around the workspace window on their own: how a selection is coded, stored and
 * resolved to a repository and worktree, when the presentation model announces changes, and what
 * the toolbar title and status bar show. Most tests pass values in and compare what comes out. The
 * status bar is given a clock the test controls, so its texts are exact, while the pulsing dot is
 * observed in real time. Stored selections live in process-wide shared values, which the test
 * concerned has to reset before reading them back.
 */
#include "app/workspace/WorkspacePresentationModel.h"
#include "core/WorkspaceSelection.h"
#include "app/workspace/WorkspaceSelectionContext.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/PulsingDot.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "app/workspace/toolbar/WorkspaceToolbarTitle.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <QTest>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using namespace std::chrono_literals;

// The status is marked as known and has no changes, which the title table shows as "Clean". The
// head is fixed because its first seven digits, 0123456, appear in the title of a detached
// worktree.
WorktreeSnapshot worktree(const std::string& path, const std::string& branch, bool primary = false)
{
    GitStatus status;
    status.isKnown = true;
    return WorktreeSnapshot(path, branch, std::string("0123456789abcdef0123456789abcdef01234567"), status, primary);
}

TEST(WorkspaceSelection, CodesOnlyThePresentFields)
{
    auto id = Uuid::random();
    // A field without a value is left out of the object and not written as null.
    EXPECT_EQ(toJson(WorkspaceSelection{}), Json::object());
    EXPECT_EQ(toJson(WorkspaceSelection{id, std::nullopt}), Json({{"repositoryID", id.toString()}}));
    EXPECT_EQ(decodeJsonText<WorkspaceSelection>("{}"), WorkspaceSelection{});
    // Unknown keys are ignored, so text with additional fields still decodes.
    EXPECT_EQ(decodeJsonText<WorkspaceSelection>("{\"repositoryID\":\"" + id.toString() + "\",\"other\":1}"),
              (WorkspaceSelection{id, std::nullopt}));
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(decodeJsonText<WorkspaceSelection>("{\"repositoryID\":null,\"worktreeID\":\"/w\"}"),
              (WorkspaceSelection{std::nullopt, "/w"}));
    // A value of the wrong type throws; it is not treated as missing.
    EXPECT_THROW(decodeJsonText<WorkspaceSelection>("{\"worktreeID\":3}"), JsonDecodingError);
    EXPECT_NE((WorkspaceSelection{id, "/w"}), (WorkspaceSelection{Uuid::random(), "/w"}));
}

TEST(WorkspaceSelection, SharedKeyDefaultsToTheGivenRepositoryAndPersists)
{
    testing::WorkspaceValues first;
    auto id = Uuid::random();
    std::string stateFile = first.folder.filePath(QStringLiteral("Other.json")).toStdString();
    auto selection = sharedWorkspaceSelection(stateFile, id);
    // Nothing is stored for this file yet, so the value is the default built from the given
    // repository.
    EXPECT_EQ(selection->get<WorkspaceSelection>(), (WorkspaceSelection{id, std::nullopt}));
    selection->set(WorkspaceSelection{id, "/w/feature"});
    // Lets the new value be stored before the shared values are dropped.
    testing::pumpFor(50ms);
    // Drops the values held in memory, so the next lookup has to read what was stored. It passes
    // no default repository, so the identifier it finds can only come from there.
    SharedValue::resetAll();
    EXPECT_EQ(sharedWorkspaceSelection(stateFile, std::nullopt)->get<WorkspaceSelection>(),
              (WorkspaceSelection{id, "/w/feature"}));
    EXPECT_EQ(workspaceSelectionDefaultsKey(stateFile), "TandrilWorkspaceSelectionEncoded4f74686572");
}

TEST(WorkspacePresentationModel, AnnouncesAsItsFieldsCompare)
{
    WorkspacePresentationModel model;
    EXPECT_FALSE(model.destination());
    EXPECT_FALSE(model.worktreePendingDeletion());
    // The spies are attached before the first setter runs, so they count every announcement from
    // the start.
    QSignalSpy names(&model, &WorkspacePresentationModel::importingRepositoryNameChanged);
    QSignalSpy panel(&model, &WorkspacePresentationModel::isPresentingOpenPanelChanged);
    QSignalSpy preparing(&model, &WorkspacePresentationModel::preparingWorktreeRepositoryIDsChanged);
    QSignalSpy destination(&model, &WorkspacePresentationModel::destinationChanged);
    QSignalSpy deletion(&model, &WorkspacePresentationModel::worktreePendingDeletionChanged);

    // Clearing a name that is already absent and repeating the same name are both silent, so three
    // calls give one signal.
    model.setImportingRepositoryName(std::nullopt);
    model.setImportingRepositoryName("repo");
    model.setImportingRepositoryName("repo");
    EXPECT_EQ(names.count(), 1);
    model.setPresentingOpenPanel(true);
    model.setPresentingOpenPanel(true);
    EXPECT_EQ(panel.count(), 1);
    auto id = Uuid::random();
    // Replacing an empty set with an empty set is silent, unlike the insertions below.
    model.setPreparingWorktreeRepositoryIDs({});
    EXPECT_EQ(preparing.count(), 0);
    // Inserting announces both times, although the second call returns false and adds nothing. A
    // listener must not take this signal as proof of a change.
    EXPECT_TRUE(model.insertPreparingWorktreeRepositoryID(id));
    EXPECT_FALSE(model.insertPreparingWorktreeRepositoryID(id));
    EXPECT_EQ(preparing.count(), 2);
    // The destination is announced on each assignment, even from nothing to nothing, so two calls
    // give two signals. The pending deletion below behaves in the same way.
    model.setDestination(std::nullopt);
    model.setDestination(std::nullopt);
    EXPECT_EQ(destination.count(), 2);
    model.setWorktreePendingDeletion(std::nullopt);
    EXPECT_EQ(deletion.count(), 1);
}

TEST(WorkspacePresentationModel, ADismissalClearsOnlyTheDestinationItPresented)
{
    WorkspacePresentationModel model;
    LaunchResultState results;
    model.setDestination(Destination(results));
    // Remembered before the destination is replaced, as a closing sheet would remember what it was
    // showing.
    auto old = destinationIdentity(*model.destination());
    EXPECT_FALSE(model.destinationCase<NewWorktreeDestination>());
    ASSERT_TRUE(model.destinationCase<LaunchResultState>());
    RepositoryRemovalAlert alert;
    model.setDestination(Destination(alert));
    // A late dismissal carrying the old identity must leave the newer destination in place.
    model.dismissDestination(old);
    ASSERT_TRUE(model.destinationCase<RepositoryRemovalAlert>());
    model.dismissDestination(destinationIdentity(*model.destination()));
    EXPECT_FALSE(model.destination());
}

TEST(WorkspaceSelectionContext, ResolvesIdentifiersAgainstTheWorkspace)
{
    Repository a(Uuid::random(), "a", "/a");
    Repository b(Uuid::random(), "b", "/b");
    // The path /shared is listed under both repositories, and /b-hidden is also in the hidden set;
    // the cases below turn on these two.
    std::unordered_map<Uuid, std::vector<WorktreeSnapshot>> worktrees{
        {a.id, {worktree("/a", "main", true), worktree("/shared", "x")}},
        {b.id, {worktree("/b", "main", true), worktree("/shared", "y"), worktree("/b-hidden", "h")}},
    };
    std::set<std::string> hidden{"/b-hidden"};
    // The repositories are passed as a, then b. That order decides which of them owns a path
    // listed twice.
    auto make = [&](WorkspaceSelection selection) {
        return WorkspaceSelectionContext::make({a, b}, worktrees, hidden, selection);
    };

    auto none = make({});
    EXPECT_FALSE(none.selectedWorktreeContext);
    EXPECT_FALSE(none.selectedRepository);
    // Five snapshots less the hidden one leave four: /shared stays in the list once for each
    // repository.
    EXPECT_EQ(none.worktreeContexts.size(), 4u);

    // The context wins over a repository identifier naming another repository.
    auto crossed = make({a.id, "/b"});
    ASSERT_TRUE(crossed.selectedRepository);
    EXPECT_EQ(crossed.selectedRepository->id, b.id);
    // A path listed twice resolves to the repository stored first.
    EXPECT_EQ(make({b.id, "/shared"}).selectedWorktreeContext->repository.id, a.id);
    // A hidden worktree shows its repository's page.
    auto hiddenSelection = make({b.id, "/b-hidden"});
    // The worktree is dropped because it is hidden, but the repository identifier still resolves,
    // and that is what brings up the repository's page.
    EXPECT_FALSE(hiddenSelection.selectedWorktreeContext);
    EXPECT_TRUE(hiddenSelection.showsRepositoryPage());
    EXPECT_EQ(hiddenSelection.selectedRepository->id, b.id);
    // An unknown identifier selects nothing; there is no falling back to the first repository.
    EXPECT_FALSE(make({Uuid::random(), std::nullopt}).selectedRepository);

    // Resolving the selection alone finds what the whole list finds.
    for (const WorkspaceSelection& selection :
         std::vector<WorkspaceSelection>{{}, {a.id, "/b"}, {b.id, "/shared"}, {b.id, "/b-hidden"}, {a.id, std::nullopt},
                                         {std::nullopt, "/b"}, {Uuid::random(), "/nowhere"}}) {
        // The selections cover an empty one, a mismatched pair, a path listed twice, a hidden
        // path, each field alone and identifiers that match nothing.
        auto whole = make(selection);
        auto alone = WorkspaceSelectionContext::resolve({a, b}, worktrees, hidden, selection);
        EXPECT_EQ(alone.selectedWorktreeContext, whole.selectedWorktreeContext);
        EXPECT_EQ(alone.selectedRepository, whole.selectedRepository);
        // resolve leaves the list empty, so code that needs all the contexts has to use make.
        EXPECT_TRUE(alone.worktreeContexts.empty());
    }
}

TEST(WorkspaceToolbarTitle, TitleAndSubtitleTable)
{
    Repository repository(Uuid::random(), "tandril", "/src/tandril");
    auto feature = worktree("/w/feature", "feature/login");
    // The branch text "detached" is what marks a detached worktree here. With a head the title is
    // "Detached at 0123456"; without one it falls back to the branch text.
    auto detached = worktree("/w/d", "detached");
    auto detachedWithoutHead = detached;
    detachedWithoutHead.head.reset();
    auto dirty = feature;
    dirty.status.changedCount = 2;
    auto unknown = feature;
    unknown.status.isKnown = false;
    // Staged and untracked counts are set while changedCount stays at zero. The table expects
    // "Clean", so those two counts alone do not alter the subtitle.
    auto stagedOnly = feature;
    stagedOnly.status.stagedCount = 3;
    stagedOnly.status.untrackedCount = 1;

    struct Case {
        std::optional<Repository> repository;
        std::optional<WorktreeSnapshot> worktree;
        QString title;
        QString subtitle;
    };
    // The dirty and unknown rows take their ending from summary(), so the table checks how the
    // subtitle is put together without fixing that wording.
    std::vector<Case> cases{
        {std::nullopt, std::nullopt, "Tandril", "Select a worktree"},
        {repository, std::nullopt, "tandril", "Repository"},
        {repository, feature, "feature/login", "tandril · Clean"},
        {repository, stagedOnly, "feature/login", "tandril · Clean"},
        {repository, detached, "Detached at 0123456", "tandril · Clean"},
        {repository, detachedWithoutHead, "detached", "tandril · Clean"},
        {repository, dirty, "feature/login", QString::fromStdString("tandril · " + dirty.status.summary())},
        {repository, unknown, "feature/login", QString::fromStdString("tandril · " + unknown.status.summary())},
    };
    for (const auto& test : cases) {
        WorkspaceToolbarTitle title{test.repository, test.worktree};
        EXPECT_EQ(title.title(), test.title);
        EXPECT_EQ(title.subtitle(), test.subtitle);
    }
}

TEST(WorkspaceStatusBar, ElapsedTextThresholds)
{
    Date now(std::chrono::seconds(2'000'000'000));
    struct Case {
        double secondsAgo;
        QString text;
    };
    // Most pairs sit on either side of a threshold. Units are rounded down: 3599 s is 59 min and
    // 3600 s is 1 h; 86399 s is 23 h and 86400 s is 1 d. A date in the future reads "just now",
    // and days are not turned into a larger unit.
    std::vector<Case> cases{
        {-30, "just now"},      {0, "just now"},           {59, "just now"},          {60, "1 min ago"},
        {3599, "59 min ago"},   {3600, "1 h ago"},         {86399, "23 h ago"},       {86400, "1 d ago"},
        {100 * 86400, "100 d ago"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(elapsedText(now - std::chrono::duration<double>(test.secondsAgo), now), test.text) << test.secondsAgo;
    }
    // Comparisons with NaN are false, so a date that is not a number needs a defined result of its
    // own.
    EXPECT_EQ(elapsedText(Date(std::chrono::duration<double>(std::nan(""))), now), "just now");
}

TEST(WorkspaceStatusBar, SegmentsFollowTheirInputsAndTheTick)
{
    Date now(std::chrono::seconds(2'000'000'000));
    // The clock is captured by reference, so moving now changes what the bar reads the next time
    // it works out its text.
    WorkspaceStatusBar bar([&] { return now; });
    bar.resize(600, 28);
    bar.show();
    // The segment around each label is what gets hidden, so the check is on the parent widget and
    // not on the label.
    EXPECT_TRUE(bar.refreshLabel()->parentWidget()->isHidden() && bar.importLabel()->parentWidget()->isHidden());
    EXPECT_TRUE(bar.updatePill()->isHidden());

    WorkspaceStatusBarInputs inputs;
    // 5 min 30 s ago shows as 5 min. While an import name is set, the import segment takes the
    // place of this one.
    inputs.lastRefreshedAt = now - 5min - 30s;
    inputs.importingRepositoryName = "repo";
    inputs.runningTask = WorkspaceStatusRunningTask{"Build", "feature", now};
    inputs.showsUpdateAvailable = true;
    bar.setInputs(inputs);
    EXPECT_FALSE(bar.importLabel()->parentWidget()->isHidden());
    EXPECT_TRUE(bar.refreshLabel()->parentWidget()->isHidden());
    EXPECT_EQ(bar.runningTaskLabel()->text(), "Build running in feature");
    EXPECT_FALSE(bar.updatePill()->isHidden());

    inputs.importingRepositoryName.reset();
    bar.setInputs(inputs);
    EXPECT_EQ(bar.refreshLabel()->text(), "Refreshed 5 min ago");
    // Now 360 s have passed, exactly 6 min. The inputs stay the same, so the new text comes from
    // tick() alone.
    now += 30s;
    bar.tick();
    EXPECT_EQ(bar.refreshLabel()->text(), "Refreshed 6 min ago");

    QSignalSpy checks(&bar, &WorkspaceStatusBar::checkForUpdatesRequested);
    bar.updatePill()->click();
    EXPECT_EQ(checks.count(), 1);
}

// A command line too long for the bar is shortened at its end on one line, with the whole text
// as its tooltip; the update pill keeps its full width.
TEST(WorkspaceStatusBar, ALongRunningTextTruncatesAtItsEnd)
{
    Date now(std::chrono::seconds(2'000'000'000));
    WorkspaceStatusBar bar([&] { return now; });
    // Too narrow for the command line, the worktree name and the update pill together, which
    // forces the shortening.
    bar.resize(420, 28);
    bar.show();
    // The widths compared below need a window that is really on screen and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    WorkspaceStatusBarInputs inputs;
    inputs.runningTask = WorkspaceStatusRunningTask{"npm run dev -- --port 5173 --host 0.0.0.0 --open --strictPort",
                                                    "feature-with-a-long-worktree-name", now};
    inputs.showsUpdateAvailable = true;
    bar.setInputs(inputs);
    // Lets the pending layout run, so that the label has its final width before its text is read.
    QApplication::processEvents();
    const QString shown = bar.runningTaskLabel()->text();
    EXPECT_TRUE(shown.startsWith("npm run dev")) << shown.toStdString();
    // U+2026 is the single ellipsis character; three dots would not match.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    // Measured in the label's own font: the shortened text must fit the width it was given and not
    // be clipped.
    EXPECT_LE(bar.runningTaskLabel()->fontMetrics().horizontalAdvance(shown), bar.runningTaskLabel()->width());
    EXPECT_TRUE(bar.runningTaskLabel()->toolTip().contains("feature-with-a-long-worktree-name"));
    // The room has to come from the running text, never from the pill.
    EXPECT_GE(bar.updatePill()->width(), bar.updatePill()->sizeHint().width());
}

// The running dot breathes in its own orange, 6 points, between full and 0.35 opacity, only
// while a command runs; once the run ends its segment goes and nothing animates any more.
TEST(WorkspaceStatusBar, TheRunningDotBreathesOnlyWhileACommandRuns)
{
    Date now(std::chrono::seconds(2'000'000'000));
    WorkspaceStatusBar bar([&] { return now; });
    bar.resize(600, 28);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    PulsingDot* dot = bar.runningDot();
    // Set explicitly, so the result does not depend on the motion setting of the machine running
    // the test.
    dot->setReduceMotion(false);
    EXPECT_EQ(dot->appearance().color, QColor::fromRgbF(0.91f, 0.46f, 0.16f));
    EXPECT_EQ(dot->width(), 6);
    EXPECT_EQ(dot->appearance().breath, std::chrono::milliseconds(1200));

    WorkspaceStatusBarInputs inputs;
    inputs.runningTask = WorkspaceStatusRunningTask{"Build", "feature", now};
    bar.setInputs(inputs);
    EXPECT_TRUE(dot->isAnimating());
    qreal faintest = 1.0;
    // Waits at most 300 times 10 ms, 3 s in all and more than two breaths of 1200 ms, and stops as
    // soon as the opacity is 0.9 or less.
    for (int i = 0; i < 300 && faintest > 0.9; ++i) {
        QTest::qWait(10);
        faintest = std::min(faintest, dot->opacity());
        // The size must hold still throughout; only the opacity breathes.
        EXPECT_EQ(dot->diameter(), 6.0);
    }
    EXPECT_LT(faintest, 0.9);
    EXPECT_GE(faintest, 0.35);

    // Default inputs carry no running task, which ends the run.
    bar.setInputs({});
    EXPECT_FALSE(dot->isAnimating());
    // With reduced motion a running command still has its dot, but at full opacity and without
    // animation.
    dot->setReduceMotion(true);
    bar.setInputs(inputs);
    EXPECT_FALSE(dot->isAnimating());
    EXPECT_EQ(dot->opacity(), 1.0);
}

} // namespace
} // namespace tandril
