/*
 * Exercises the cleanup run of RepositoryHealthModel, first with an in-memory removal that can
 * fail or block, then with the live data client on real git repositories. A test starts a run, may
 * act while it is in flight, pumps events until the task finishes, then compares result lines,
 * counts, folders and branches. The git tests take snapshots as the reviewed state and hand those
 * to the run, in three of them after changing a worktree or its remote. Two of them go through the
 * detail view, so ticking rows, confirming in the sheet and reading the results are covered as one
 * path.
 */
#include "app/workspace/repositories/RepositoryDetailModel.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/repositories/RepositoryCleanupSheet.h"

#include "../AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"
#include "services/ServiceMessages.h"
#include "support/GitTestRepository.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace tandril;
using tandril::testing::pumpUntil;

namespace {

// Gives a linked worktree that the run will hand to removal; tests spoil one property of it to
// make the run keep it. The name in result lines is the last path component, so "/wt/a" and "/x/a"
// both appear as "a".
WorktreeSnapshot cleanWorktree(const std::string& path)
{
    GitStatus status;
    // The status has to count as known, because a worktree with an unknown status is kept by the
    // run instead of being removed.
    status.isKnown = true;
    return WorktreeSnapshot(path, lastPathComponent(path), "abc", status, false);
}

// Removals that the test answers: by path from a table, or held at a gate.
struct FakeRemovals {
    // Held by the removal callback while it records the path and looks at the gate, and by open()
    // while it changes the gate. The waits release it, so open() can get in while a removal is
    // blocked.
    std::mutex mutex;
    // The wait that also takes a stop token exists for condition_variable_any, not for the plain
    // condition_variable.
    std::condition_variable_any opened;
    // While true, a removal blocks after its path has been recorded, which lets a test look at or
    // cancel a run that is known to be in the middle of one worktree.
    bool gated = false;
    // When false, the removal ignores a stop request and carries on to its normal end once the
    // gate opens, like work that cannot be interrupted half way.
    bool honourStop = true;
    // Paths whose removal throws. They are looked up after the gate, so a cancelled removal
    // reports the cancellation even if its path is listed here.
    std::set<std::string> failing;
    std::vector<std::string> asked;
    // Number of removals between arrival and leaving the gate. It is atomic so that a test can
    // poll it from its pump loop without taking the mutex.
    std::atomic<int> waiting{0};

    // Releases blocked removals and leaves the gate open, so later ones pass straight through
    // until a test closes it again.
    void open()
    {
        std::lock_guard lock(mutex);
        gated = false;
        opened.notify_all();
    }

    // The callback captures this object by pointer, so it has to outlive every model that was
    // built from the client.
    WorkspaceDataClient client()
    {
        WorkspaceDataClient data = WorkspaceDataClient::testValue();
        data.cleanupWorktree = [this](const WorktreeSnapshot& worktree, const Repository&, bool,
                                      const std::optional<std::string>&, std::stop_token stop) {
            std::unique_lock lock(mutex);
            // Recorded before the wait, so the list shows what the run asked for, in order,
            // whatever the outcome was.
            asked.push_back(worktree.path);
            ++waiting;
            if (honourStop) {
                // A stop request ends this wait with the condition still unmet. The gate is then
                // still closed, and the check after the wait turns that into a cancellation.
                opened.wait(lock, stop, [this] { return !gated; });
            } else {
                opened.wait(lock, [this] { return !gated; });
            }
            --waiting;
            // The wait without a stop token returns only when the gate is open, so this is reached
            // only by a removal that noticed the stop.
            if (gated) throw CancellationError();
            // The exception's text ends up as the second argument of the failure line, which is
            // why the tests expect "refused" there.
            if (failing.contains(worktree.path)) throw std::runtime_error("refused");
        };
        return data;
    }
};

struct RepositoryCleanupTest : ::testing::Test {
    FakeRemovals removals;
    // Declared after removals: the client is made from that member during construction, and the
    // model is destroyed before the state its callback points to.
    RepositoryHealthModel model{removals.client(), std::make_shared<FakeScheduler>(), [] { return Date(); }};
    Repository repository{Uuid::random(), "app", "/repos/app"};

    using Lines = std::vector<std::string>;
    // Expected lines go through the same text lookup as the app's, so the tests check which
    // message was chosen and its arguments, not its wording.
    static std::string line(std::string_view key, std::vector<LocalizedArgument> arguments = {})
    {
        return appText(key, arguments).toStdString();
    }
};

} // namespace

TEST_F(RepositoryCleanupTest, FailuresAreReportedAndTheRunGoesOn)
{
    // Only the middle worktree fails, so the third one proves that the run went on. The completed
    // count is 3 because a failure counts as processed too.
    removals.failing = {"/wt/b"};
    const Task task = model.cleanup({cleanWorktree("/wt/a"), cleanWorktree("/wt/b"), cleanWorktree("/x/a")}, repository, true);
    // Checked before events are pumped: by the time cleanup() returns, the model is already
    // cleaning and has named its first worktree.
    EXPECT_TRUE(model.isCleaning());
    EXPECT_EQ(model.cleanupCurrentWorktree(), "a");
    // A second start while the first runs changes nothing.
    const Task second = model.cleanup({cleanWorktree("/wt/z")}, repository, false);
    // The refused start gives back a task that is already finished, so a caller may wait on it
    // without hanging.
    EXPECT_TRUE(second.isFinished());
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_FALSE(model.isCleaning());
    EXPECT_FALSE(model.cleanupCurrentWorktree());
    EXPECT_EQ(model.cleanupCompletedCount(), 3);
    // "/wt/z" is missing, so the second start was dropped rather than queued. Full paths also tell
    // apart the two worktrees that both show as "a" in the result lines.
    EXPECT_EQ(removals.asked, (Lines{"/wt/a", "/wt/b", "/x/a"}));
    EXPECT_EQ(model.cleanupResults(),
              (Lines{line("cleanupRemovedItem", {"a"}),
                     line("cleanupFailedItem", {"b", "refused"}),
                     line("cleanupRemovedItem", {"a"})}));

    // An empty run finishes at once, without pumping, and still clears the three lines and the
    // count of 3 left by the run before.
    const Task empty = model.cleanup({}, repository, false);
    EXPECT_TRUE(empty.isFinished());
    EXPECT_FALSE(model.isCleaning());
    EXPECT_TRUE(model.cleanupResults().empty());
    EXPECT_EQ(model.cleanupCompletedCount(), 0);
}

// Four worktrees are each unfit for one reason: a changed file, commits ahead, a lock, or an
// unknown status. The model itself must hold them back, since the fake would remove whatever it is
// asked to.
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
    // Kept worktrees count as processed: four kept and one removed make 5, with one result line
    // for each.
    EXPECT_EQ(model.cleanupCompletedCount(), 5);
    ASSERT_EQ(model.cleanupResults().size(), 5u);
    EXPECT_TRUE(model.cleanupResults()[0].find("dirty") != std::string::npos);
    // Result lines follow the order of the input, so the last worktree handed in is found at index
    // 4.
    EXPECT_EQ(model.cleanupResults()[4], line("cleanupRemovedItem", {"fine"}));
}

// The outcome of a stop depends on whether the removal under way notices it. Either way "/wt/b" is
// not started and the cancelled line comes last.
TEST_F(RepositoryCleanupTest, CancellationEndsTheRunWithOneLastLine)
{
    const std::string cancelled = line("cleanupCancelledDescription");
    // One way the removal can react to the stop, with the lines and the completed count that
    // should follow.
    struct Case {
        bool removalSeesTheStop;
        Lines expected;
        int completed;
    };
    // If the removal sees the stop, "a" is reported as interrupted and the count stays 0. If it
    // does not, "a" is really removed and must be reported so, with a count of 1.
    const Case cases[] = {
        {true, {line("cleanupInterruptedItem", {"a"}), cancelled}, 0},
        {false, {line("cleanupRemovedItem", {"a"}), cancelled}, 1},
    };
    for (const auto& c : cases) {
        // Closed before the run starts; otherwise the first removal could be over before the test
        // gets to cancel.
        removals.gated = true;
        removals.honourStop = c.removalSeesTheStop;
        const Task task = model.cleanup({cleanWorktree("/wt/a"), cleanWorktree("/wt/b")}, repository, false);
        // Waiting for the removal to arrive at the gate makes sure the stop hits it midway and not
        // before it began.
        ASSERT_TRUE(pumpUntil([&] { return removals.waiting.load() == 1; }));
        task.cancel();
        // A removal that ignores the stop would wait here for good. Opening only after cancel()
        // means the stop is already pending when the removal returns.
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
    // With a single worktree there is nothing left to skip once its removal succeeds, so the run
    // counts as complete and the cancelled line is left out.
    const Task task = model.cleanup({cleanWorktree("/wt/last")}, repository, false);
    ASSERT_TRUE(pumpUntil([&] { return removals.waiting.load() == 1; }));
    task.cancel();
    removals.open();
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model.cleanupResults(), (Lines{line("cleanupRemovedItem", {"last"})}));
}

// Reviewed clean, then the user edits one before confirming: that one stays, with its reason.
// A worktree with a very long folder name: its row in the list shows name and branch with no
// scroll bar over them, and the status line while it is removed stays inside the sheet,
// shortened in the middle so that both the count and the name's end show.
TEST_F(RepositoryCleanupTest, AVeryLongWorktreeNameFitsTheSheet)
{
    // 8 characters, 79 times "x" and 8 more give 95. Start and end are distinct, so the test can
    // tell that the shortening took place in the middle.
    const std::string name = "feature-" + std::string(79, 'x') + "-the-end";
    ASSERT_EQ(name.size(), 95u);
    const WorktreeSnapshot worktree = cleanWorktree("/wt/" + name);
    // The confirm callback does nothing here; the run is started on the model directly, and the
    // sheet follows it because it was given that model.
    RepositoryCleanupSheet sheet({worktree}, &model, [](bool) { return Task::finished(); });
    sheet.show();
    // Sizes and scroll bars are settled only once the window is really shown, so the layout checks
    // have to wait for it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* list = sheet.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), RepositoryCleanupSheet::listHeight(1));
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    // A hidden scroll bar alone could also mean that the row is cut off, so the row's right edge
    // is checked against the visible area as well.
    EXPECT_LE(list->visualItemRect(list->item(0)).right(), list->viewport()->width());

    // Holding the removal at the gate keeps the status line on screen while it is measured.
    removals.gated = true;
    const Task run = model.cleanup({worktree}, repository, false);
    // The removal's arrival and the label's appearance may come in either order, so both are
    // waited for.
    ASSERT_TRUE(pumpUntil([&] { return removals.waiting == 1 && sheet.statusLabel()->isVisible(); }));
    QLabel* status = sheet.statusLabel();
    const QString shown = status->text();
    EXPECT_TRUE(shown.startsWith("Removing 1 of 1: feature-")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("-the-end")) << shown.toStdString();
    // The character is the ellipsis, which shows that the name was really shortened and does not
    // just happen to fit.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // Measured with the label's own font: the shortened text has to fit the area it is drawn in,
    // or its end would be clipped.
    EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), status->contentsRect().width());
    // The label's right edge, in the sheet's coordinates, must leave at least 24 pixels to the
    // sheet's edge, so the long name cannot push the label outwards.
    EXPECT_LE(status->mapTo(&sheet, QPoint(status->width(), 0)).x(), sheet.width() - 24);
    // The run uses objects local to this test, so it is let through and finished before they go
    // out of scope.
    removals.open();
    ASSERT_TRUE(pumpUntil([&] { return run.isFinished(); }));
}

TEST(RepositoryCleanupWithGit, AWorktreeThatTurnedDirtyAfterReviewIsKept)
{
    // The two worktrees are set up alike and both branches are pushed, so the file written later
    // is the one thing that sets them apart.
    tandril::testing::GitServiceFixture git;
    const std::string repositoryPath = git.sandbox.makeRepository("app");
    git.sandbox.addOrigin(repositoryPath, "origin.git");
    const std::string first = git.addWorktree(repositoryPath, "first", "first");
    const std::string second = git.addWorktree(repositoryPath, "second", "second");
    for (const char* branch : {"first", "second"}) git.sandbox.git(repositoryPath, {"push", "-q", "origin", branch});
    const Repository repository = git.repositoryAt(repositoryPath);
    std::vector<WorktreeSnapshot> reviewed;
    for (const auto& worktree : git.service.worktrees(repository)) {
        // The list from git includes the repository's main folder, which is not up for cleanup.
        if (!worktree.isPrimary()) reviewed.push_back(worktree);
    }
    ASSERT_EQ(reviewed.size(), 2u);

    // Written after the snapshots were taken, so the reviewed status of "second" still says clean.
    // Only a fresh look at the folder during removal can notice the file.
    git.sandbox.write(second + "/unsaved.txt", "work in progress");

    // The live data client's removal: forced, but only while the worktree is as reviewed.
    RepositoryHealthModel model(WorkspaceDataClient::live(std::make_shared<const GitService>(git.service)),
                                std::make_shared<FakeScheduler>(), [] { return Date(); });
    // The last argument asks for the branches to be deleted as well, which is why the test looks
    // at the refs and not just at the folders.
    const Task task = model.cleanup(reviewed, repository, true);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }, std::chrono::seconds(30)));

    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_TRUE(std::filesystem::exists(second + "/unsaved.txt"));
    EXPECT_FALSE(git.sandbox.gitSucceeds(repositoryPath, {"rev-parse", "--verify", "refs/heads/first"}));
    EXPECT_TRUE(git.sandbox.gitSucceeds(repositoryPath, {"rev-parse", "--verify", "refs/heads/second"}));
    ASSERT_EQ(model.cleanupResults().size(), 2u);
    EXPECT_EQ(model.cleanupResults()[0], appText("cleanupRemovedItem", {"first"}).toStdString());
    // Only the name and the fact that it is not the removed line are checked, so the wording of
    // the reason stays free.
    EXPECT_NE(model.cleanupResults()[1].find("second"), std::string::npos);
    EXPECT_NE(model.cleanupResults()[1], appText("cleanupRemovedItem", {"second"}).toStdString());
}

namespace {

// A repository with a bare origin, and worktrees whose commits are safe or not in the ways the
// cleanup run must tell apart.
struct CleanupWithRemote {
    // The order of these members matters: the repository is made in the sandbox of git, and the
    // origin is then added to that repository.
    tandril::testing::GitServiceFixture git;
    std::string repositoryPath = git.sandbox.makeRepository("app");
    std::string origin = git.sandbox.addOrigin(repositoryPath, "origin.git");

    // A worktree on a new branch with one commit of its own, pushed with its upstream or not.
    std::string branchWithCommit(const std::string& name, bool push)
    {
        const std::string path = git.addWorktree(repositoryPath, name, name);
        // Without a commit of its own the branch would point at the commit it started from, which
        // the main branch holds anyway, and nothing would be at stake.
        git.sandbox.commit(path, name + ".txt");
        // The -u option records the upstream, so a later prune leaves a branch whose configured
        // upstream no longer exists.
        if (push) git.sandbox.git(path, {"push", "-q", "-u", "origin", name});
        return path;
    }
    // The remote deletes the branch and the repository's fetch prunes it.
    void deleteRemoteBranch(const std::string& name)
    {
        git.sandbox.git(origin, {"branch", "-D", name});
        // Deleting the branch in the origin alone is not enough: until a pruning fetch, the local
        // remote-tracking ref still makes the commit look published.
        git.sandbox.git(repositoryPath, {"fetch", "-q", "--prune"});
    }
    Repository repository() const { return git.repositoryAt(repositoryPath); }
    std::vector<WorktreeSnapshot> linkedWorktrees(const Repository& repository) const
    {
        std::vector<WorktreeSnapshot> linked;
        for (const auto& worktree : git.service.worktrees(repository)) {
            if (!worktree.isPrimary()) linked.push_back(worktree);
        }
        return linked;
    }
    bool branchExists(const std::string& name) const
    {
        // The full ref name is asked for, so a remote-tracking branch or a tag of the same name
        // cannot pass for the local branch.
        return git.sandbox.gitSucceeds(repositoryPath, {"rev-parse", "--verify", "--quiet", "refs/heads/" + name});
    }
    static std::string removedLine(const std::string& name)
    {
        return appText("cleanupRemovedItem", {name}).toStdString();
    }
    static std::string refusedLine(const std::string& name)
    {
        return appText("cleanupFailedItem", {name, ServiceMessages::cleanupWorktreeUnsafe()})
            .toStdString();
    }
};

} // namespace

// Both were pushed and could be ticked; one remote branch is deleted and pruned while the
// confirmation is up. Its commit would be on no ref once its folder and branch were gone.
TEST(RepositoryCleanupWithGit, ARemoteBranchPrunedBeforeConfirmKeepsItsWorktree)
{
    CleanupWithRemote fixture;
    const std::string pruned = fixture.branchWithCommit("pruned", true);
    const std::string pushed = fixture.branchWithCommit("pushed", true);
    const Repository repository = fixture.repository();
    // Kept to show at the end that the surviving branch still points at the very same commit.
    const auto prunedHead = fixture.git.sandbox.git(pruned, {"rev-parse", "HEAD"});

    RepositoryHealthModel health(WorkspaceDataClient::live(std::make_shared<const GitService>(fixture.git.service)),
                                 std::make_shared<FakeScheduler>(), [] { return Date(); });
    // A fixed clock keeps the ages the page works out independent of the day the test runs.
    RepositoryDetailModel model(repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); });
    // Taken while both remote branches still exist, which is what allows both rows to be ticked.
    model.setWorktrees(fixture.linkedWorktrees(repository));
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Tick both rows from the keyboard, as a user would.
    auto* table = view.tableModel();
    ASSERT_EQ(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // A disabled box would ignore the key, so this stops the test at the row at fault.
        ASSERT_TRUE(table->item(row, RepositoryDetailView::checkColumn)->isEnabled()) << row;
        // The space key acts on the current cell, so that has to be the check column of the row.
        view.table()->setCurrentIndex(table->index(row, RepositoryDetailView::checkColumn));
        QTest::keyClick(view.table(), Qt::Key_Space);
    }
    ASSERT_EQ(model.checked(), (std::set<std::string>{pruned, pushed}));
    ASSERT_TRUE(pumpUntil([&] { return view.removeButton()->isEnabled(); }));
    view.removeButton()->click();
    ASSERT_NE(view.cleanupSheet(), nullptr);
    // With branch deletion ticked the pruned branch is at risk too, not just its folder.
    view.cleanupSheet()->deleteBranchesBox()->click();

    // The page gets no new snapshots after this, so what it hands to the run still describes the
    // branch as published.
    fixture.deleteRemoteBranch("pruned");

    view.cleanupSheet()->removeButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return view.resultsSheet() != nullptr; }, std::chrono::seconds(30)));
    EXPECT_TRUE(std::filesystem::exists(pruned));
    EXPECT_TRUE(fixture.branchExists("pruned"));
    EXPECT_EQ(fixture.git.sandbox.git(fixture.repositoryPath, {"rev-parse", "refs/heads/pruned"}), prunedHead);
    EXPECT_FALSE(std::filesystem::exists(pushed));
    EXPECT_FALSE(fixture.branchExists("pushed"));
    std::vector<std::string> lines;
    const QTextDocument* shown = view.resultsSheet()->lineView()->document();
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
        lines.push_back(block.text().toStdString());
    }
    // Both sides are sorted because this test is about the outcome of each worktree, not about the
    // order of the rows.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{CleanupWithRemote::refusedLine("pruned"), CleanupWithRemote::removedLine("pushed")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    view.resultsSheet()->accept();
}

// Handed worktrees the page would not tick, the run keeps them; a head the model verified in a
// merged request, and commits on a remote, still go.
TEST(RepositoryCleanupWithGit, OnlyWorktreesWhoseCommitsAreSafeElsewhereAreRemoved)
{
    CleanupWithRemote fixture;
    const std::string gone = fixture.branchWithCommit("gone", true);
    // This commit was published once but is now held by the local branch alone, so it must be
    // treated like one that was never pushed.
    fixture.deleteRemoteBranch("gone");
    const std::string local = fixture.branchWithCommit("local", false);
    const std::string detached = fixture.git.sandbox.path("detached");
    // A detached worktree has no branch, so its new commit would be unreachable once the folder
    // was gone.
    fixture.git.sandbox.git(fixture.repositoryPath, {"worktree", "add", "-q", "--detach", detached});
    fixture.git.sandbox.commit(detached, "detached.txt");
    const std::string detachedHead = fixture.git.sandbox.git(detached, {"rev-parse", "HEAD"});
    const std::string merged = fixture.branchWithCommit("merged", false); // squash-merged on the host
    const std::string pushed = fixture.branchWithCommit("pushed", true);
    const Repository repository = fixture.repository();
    const auto reviewed = fixture.linkedWorktrees(repository);
    // Five linked worktrees: gone, local, detached, merged and pushed. The first three must stay,
    // the other two go.
    ASSERT_EQ(reviewed.size(), 5u);

    std::string mergedHead;
    for (const auto& worktree : reviewed) {
        if (worktree.path == merged) mergedHead = *worktree.head;
    }
    WorkspaceDataClient data = WorkspaceDataClient::live(std::make_shared<const GitService>(fixture.git.service));
    // Folder and branch share a name in this fixture, so the last path component can serve as the
    // branch in the answer.
    data.hostingRemote = [](const std::string& path, std::stop_token) {
        return std::optional(HostingRemote{"github.com", "o/r", lastPathComponent(path)});
    };
    data.pullRequests = [mergedHead](const HostingRemote& remote, const HostingAccount&, std::stop_token) {
        std::vector<HostedPullRequest> requests;
        if (remote.branch == "merged") {
            HostedPullRequest request;
            request.number = 7;
            request.url = "https://github.com/o/r/pull/7";
            request.state = HostedPullRequestState::merged;
            // The request's head is exactly the worktree's head, so the model can match them
            // without an ancestry question.
            request.headSHA = mergedHead;
            requests.push_back(request);
        }
        return requests;
    };
    RepositoryHealthModel model(data, std::make_shared<FakeScheduler>(), [] { return Date(); });
    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "me", HostingAccount::Method::cli};
    // This has to finish before the run starts, since the merged worktree counts as covered only
    // through the requests loaded here.
    const Task refresh = model.refresh(reviewed, {}, {account}, true);
    ASSERT_TRUE(pumpUntil([&] { return refresh.isFinished(); }, std::chrono::seconds(30)));
    ASSERT_EQ(model.requests(merged).size(), 1u);

    // All five go in directly, past the page's tick rules, so the run has to refuse the unfit ones
    // itself.
    const Task task = model.cleanup(reviewed, repository, true);
    ASSERT_TRUE(pumpUntil([&] { return task.isFinished(); }, std::chrono::seconds(30)));

    for (const auto& kept : {gone, local, detached}) EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
    EXPECT_TRUE(fixture.branchExists("gone"));
    EXPECT_TRUE(fixture.branchExists("local"));
    EXPECT_EQ(fixture.git.sandbox.git(detached, {"rev-parse", "HEAD"}), detachedHead);
    EXPECT_FALSE(std::filesystem::exists(merged));
    EXPECT_FALSE(fixture.branchExists("merged"));
    EXPECT_FALSE(std::filesystem::exists(pushed));
    EXPECT_FALSE(fixture.branchExists("pushed"));

    std::vector<std::string> expected;
    for (const auto& worktree : reviewed) {
        const std::string name = worktree.name();
        // The two ways to be covered: a merged request with the same head, or the commit being on
        // a remote branch.
        const bool safe = worktree.path == merged || worktree.path == pushed;
        expected.push_back(safe ? CleanupWithRemote::removedLine(name) : CleanupWithRemote::refusedLine(name));
    }
    // Compared without sorting, so this also checks that the lines keep the order of the worktrees
    // handed in.
    EXPECT_EQ(model.cleanupResults(), expected);
}

// The sheet names the worktrees it was opened for, whatever git does to them while it is up: a
// commit in one of them and then its push leave "Remove 2 Worktrees", enabled. The run then
// keeps the one whose head moved since the review and removes the other.
TEST(RepositoryCleanupWithGit, TheSheetCountsItsSelectionWhileItsWorktreesChange)
{
    CleanupWithRemote fixture;
    const std::string moved = fixture.branchWithCommit("moved", true);
    const std::string kept = fixture.branchWithCommit("kept", true);
    const Repository repository = fixture.repository();

    RepositoryHealthModel health(WorkspaceDataClient::live(std::make_shared<const GitService>(fixture.git.service)),
                                 std::make_shared<FakeScheduler>(), [] { return Date(); });
    RepositoryDetailModel model(repository, &health, [] { return Date(std::chrono::duration<double>(1.7e9)); });
    model.setWorktrees(fixture.linkedWorktrees(repository));
    RepositoryDetailView view(&model, {}, [] { return Task::finished(); });
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    auto* table = view.tableModel();
    ASSERT_EQ(table->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        view.table()->setCurrentIndex(table->index(row, RepositoryDetailView::checkColumn));
        QTest::keyClick(view.table(), Qt::Key_Space);
    }
    ASSERT_EQ(model.checked(), (std::set<std::string>{moved, kept}));
    ASSERT_TRUE(pumpUntil([&] { return view.removeButton()->isEnabled(); }));
    QTest::mouseClick(view.removeButton(), Qt::LeftButton);
    RepositoryCleanupSheet* sheet = view.cleanupSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->removeButton()->text().toStdString(), "Remove 2 Worktrees");

    // Each change on disk, then the snapshots that the window's live update hands the page.
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"a commit in one of them", [&] { fixture.git.sandbox.commit(moved, "later.txt"); }},
        {"and its push", [&] { fixture.git.sandbox.git(moved, {"push", "-q", "origin", "moved"}); }},
    };
    // The order counts, since the push publishes the commit made just before. Afterwards the
    // worktree is fully published again, yet its head differs from the reviewed one.
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        model.setWorktrees(fixture.linkedWorktrees(repository));
        // Gives the sheet time to react to the new snapshots; without it an unchanged button would
        // prove nothing.
        tandril::testing::pumpFor(std::chrono::milliseconds(20));
        EXPECT_EQ(sheet->removeButton()->text().toStdString(), "Remove 2 Worktrees");
        EXPECT_TRUE(sheet->removeButton()->isEnabled());
    }
    // Read after both changes, so it names the new commit that the run must not lose.
    const std::string movedHead = fixture.git.sandbox.git(moved, {"rev-parse", "HEAD"});

    QTest::mouseClick(sheet->removeButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return view.resultsSheet() != nullptr; }, std::chrono::seconds(30)));
    // Everything in this worktree is on the remote by now, so it is kept purely because its head
    // is no longer the one that was confirmed.
    EXPECT_TRUE(std::filesystem::exists(moved));
    EXPECT_EQ(fixture.git.sandbox.git(moved, {"rev-parse", "HEAD"}), movedHead);
    EXPECT_FALSE(std::filesystem::exists(kept));
    std::vector<std::string> lines;
    const QTextDocument* shown = view.resultsSheet()->lineView()->document();
    for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) lines.push_back(block.text().toStdString());
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{CleanupWithRemote::refusedLine("moved"), CleanupWithRemote::removedLine("kept")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
    view.resultsSheet()->accept();
}
