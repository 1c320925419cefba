/*
 * Drives a real workspace window over temporary Git repositories and compares what its panes show
 * with what the shared stores hold. Most tests store repositories, build a view, wait for its
 * load, act by a click, a drag, a coordinator call or a store write, and then run the event loop
 * until the effect is seen. Window and test share the stores, so a value written by one reaches
 * the other without a direct call. Effects that arrive later are polled with pumpUntil, while a
 * plain check straight after an action claims that the effect is synchronous. Some tests block the
 * storage thread, the load or the data client and observe the window meanwhile.
 */
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/DestructiveButtonLook.h"

#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"
#include "app/workspace/persistence/WorkspaceStateKey.h"
#include "app/workspace/RepositoryDropOverlay.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceSelectionContext.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryInspectorView.h"
#include "core/WorktreeOrganization.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// Finds a button by its role, so the tests do not depend on button labels. A null dialog, a dialog
// that is not a message box and a role without a button give null. Callers click the result
// unchecked, so they wait for the dialog first. If two buttons share a role, the first in the
// box's list is returned.
QAbstractButton* button(QDialog* dialog, QMessageBox::ButtonRole role)
{
    auto* box = qobject_cast<QMessageBox*>(dialog);
    if (!box) return nullptr;
    for (auto* candidate : box->buttons()) {
        if (box->buttonRole(candidate) == role) return candidate;
    }
    return nullptr;
}

// Gives the tests one repository, "repo", with a linked worktree on branch "feature" in a folder
// outside it. The load therefore finds two worktrees, the primary one and the linked one, which is
// where the counts of 2 in the tests come from. The feature member is just a path until the
// constructor body runs Git, after the members are initialised.
struct WorkspaceWindow : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    std::string feature = sandbox.path("worktrees/feature");

    WorkspaceWindow() { sandbox.git(main, {"worktree", "add", "-b", "feature", feature}); }

    // Resolves symbolic links and drops trailing slashes, so two spellings of one folder compare
    // equal. The path must exist, because the standard function throws otherwise.
    std::string canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }
    // A drag of the repository's folder from the file manager entering the window; whether the
    // window took it.
    bool dragFolderOver(WorkspaceView& view, QMimeData& data) const
    {
        // The mime data belongs to the caller: the event keeps a bare pointer to it, and a later
        // drop is sent with the same object.
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(main))});
        QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // sendEvent runs the handlers before it returns, so the accepted flag can be read on the
        // next line.
        QApplication::sendEvent(&view, &enter);
        return enter.isAccepted();
    }
    static void drop(WorkspaceView& view, QMimeData& data)
    {
        // Follows dragFolderOver with the same data and position. The handlers have run when this
        // returns, but the import they start goes on, so callers poll the stores for its result.
        QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
    }
    // Returns a pointer into the model's map, or null for a repository without an entry. A refresh
    // or removal can replace what it points to, so tests that need worktrees beyond the next turn
    // of the event loop copy the vector or the snapshot.
    const std::vector<WorktreeSnapshot>* snapshots(WorkspaceView& view, const Uuid& id) const
    {
        auto found = view.model().worktreesByRepositoryID().find(id);
        return found == view.model().worktreesByRepositoryID().end() ? nullptr : &found->second;
    }
};

TEST_F(WorkspaceWindow, LoadRepairsAMovedLocationKeepsAGoneRepositoryAndSelectsTheFirstWorktree)
{
    // The oldest records knew one folder only; the load re-resolves them.
    Repository moved(Uuid::random(), "repo", main);
    // This path does not exist on disk, so its location cannot be resolved.
    Repository gone(Uuid::random(), "gone", sandbox.path("nowhere"));
    values.storeRepositories({moved, gone});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));

    auto stored = values.repositories();
    ASSERT_EQ(stored.size(), 2u);
    // The repaired record keeps its ID and gets a new location. The unreachable one stays equal in
    // all compared fields and is reported through the model's errors, so a folder that is
    // temporarily absent does not cost the user the entry.
    EXPECT_EQ(stored[0].id, moved.id);
    EXPECT_NE(stored[0].location, moved.location);
    EXPECT_EQ(stored[1], gone);
    ASSERT_TRUE(snapshots(*view, moved.id));
    EXPECT_EQ(snapshots(*view, moved.id)->size(), 2u);
    EXPECT_TRUE(view->model().errorsByRepositoryID().contains(gone.id));
    // Nothing was selected: the first visible worktree becomes the selection.
    auto selection = values.currentSelection();
    EXPECT_EQ(selection.repositoryID, moved.id);
    EXPECT_EQ(selection.worktreeID, snapshots(*view, moved.id)->front().path);
    // The sidebar gets its rows in a later render, hence the poll. Two groups are expected,
    // because the unreachable repository keeps its place beside the one with two worktrees.
    EXPECT_TRUE(pumpUntil([&] {
        const auto& groups = view->sidebar()->displayedGroups();
        return groups.size() == 2 && groups[0].allWorktrees.size() == 2;
    }));
}

TEST_F(WorkspaceWindow, DropsImportFoldersAndReportWhatCannotBeAdded)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));

    // The return value tells whether the drop was taken, not whether the import worked: a web
    // address is refused at once, while the plain folder further down is taken and fails later.
    EXPECT_FALSE(view->handleDroppedURLs({QUrl("https://example.com/repo")}));
    EXPECT_TRUE(view->handleDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(main))}));
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().size() == 1 && values.currentSelection().worktreeID; }));
    auto added = values.repositories().front();
    EXPECT_EQ(values.currentSelection().repositoryID, added.id);
    // The import must be over before the next drop, so that the second import cannot be confused
    // with the end of the first.
    ASSERT_TRUE(pumpUntil([&] { return !view->presentation().importingRepositoryName(); }));

    // The same repository through its linked worktree with a trailing slash: nothing new.
    EXPECT_TRUE(view->handleDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(feature + "/"))}));
    // The linked worktree leads back to the repository already stored, so the drop moves the
    // selection to that worktree and adds no record. Both sides are made canonical, since the
    // stored path and the sandbox path may be spelled differently.
    ASSERT_TRUE(pumpUntil([&] { return canonical(*values.currentSelection().worktreeID) == canonical(feature); }));
    EXPECT_EQ(values.repositories().size(), 1u);

    // A plain folder and a file: one failure row each, nothing stored.
    std::filesystem::create_directories(sandbox.path("plain"));
    sandbox.write(sandbox.path("notes.txt"), "x");
    for (const std::string& path : {sandbox.path("plain"), sandbox.path("notes.txt")}) {
        EXPECT_TRUE(view->handleDroppedURLs({QUrl::fromLocalFile(QString::fromStdString(path))}));
        ASSERT_TRUE(pumpUntil([&] { return view->presentation().destinationCase<LaunchResultState>() != nullptr; }));
        // This refers into the presentation's current destination, so it is read before the dialog
        // is rejected and the destination goes away.
        const auto& results = view->presentation().destinationCase<LaunchResultState>()->results;
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].toolName, "Git");
        EXPECT_EQ(results[0].kind, ToolLaunchResult::Kind::failure);
        ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() != nullptr; }));
        view->presentedDialog()->reject();
        // Without this wait, the second pass could take the failure left by the first for its own
        // and pass without testing the file.
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); }));
        EXPECT_EQ(values.repositories().size(), 1u);
    }
}

TEST_F(WorkspaceWindow, RemovingARepositoryWaitsForTheAlertAndMovesTheSelection)
{
    std::string other = sandbox.makeRepository("other");
    auto first = resolved(main);
    auto second = resolved(other);
    values.storeRepositories({first, second});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    // The preference is seeded so that the end of the test can show removal clearing it. The cast
    // to a reference edits the stored value in place under the lock; a cast to a copy would change
    // nothing.
    values.preferences->withLock([&](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).collapsedRepositoryIDs.insert(first.id);
    });

    view->coordinator().requestRepositoryRemoval(first);
    ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() != nullptr; }));
    // The request alone leaves the store and the selection as they were; the removal hangs on the
    // alert's answer.
    EXPECT_EQ(values.currentSelection().repositoryID, first.id);
    // Cancel removes nothing.
    button(view->presentedDialog(), QMessageBox::RejectRole)->click();
    ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); }));
    EXPECT_EQ(values.repositories().size(), 2u);

    view->coordinator().requestRepositoryRemoval(first);
    // Visibility is part of this wait because the box's drawing is examined next.
    ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
    auto* box = qobject_cast<QMessageBox*>(view->presentedDialog());
    // The repository's name is put into the text. Plain text keeps a name containing markup from
    // being rendered as rich text.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->text(), "Remove “repo” from Tandril?");
    EXPECT_TRUE(testing::drawsOnlyItsDestructiveButtonRed(box));
    button(box, QMessageBox::DestructiveRole)->click();
    // Confirming has to clear what is keyed by the repository's ID: its record, its collapsed
    // state and its worktrees in the model. The selection moves on to the repository that remains,
    // so it does not name a removed one.
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().size() == 1 && !view->presentation().destination(); }));
    EXPECT_EQ(values.repositories().front().id, second.id);
    EXPECT_FALSE(values.currentPreferences().collapsedRepositoryIDs.contains(first.id));
    EXPECT_FALSE(snapshots(*view, first.id));
    EXPECT_EQ(values.currentSelection().repositoryID, second.id);
}

TEST_F(WorkspaceWindow, ADirtyWorktreeIsDeletedByForceOnlyAfterTheAlert)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    // An untracked file is enough to make the worktree dirty, and Git refuses to remove such a
    // worktree without force. The refresh has to finish before the snapshots are read, or the
    // model would still describe the state before the file was written.
    sandbox.write(feature + "/dirty.txt", "unsaved");
    auto refreshed = view->refreshRepository(repository);
    ASSERT_TRUE(pumpUntil([&] { return refreshed.isFinished(); }));
    auto linked = std::find_if(snapshots(*view, repository.id)->begin(), snapshots(*view, repository.id)->end(),
                               [](const WorktreeSnapshot& snapshot) { return !snapshot.isPrimary(); });
    ASSERT_NE(linked, snapshots(*view, repository.id)->end());
    // Copied out of the model's vector, because the refresh after the deletion replaces the
    // element the iterator points to.
    WorktreeSnapshot target = *linked;
    values.select(repository.id, target.path);
    values.preferences->withLock([&](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.insert("/elsewhere");
    });

    // The primary worktree is never offered for deletion.
    view->coordinator().requestWorktreeDeletion(snapshots(*view, repository.id)->front(), repository);
    // The absence of an alert cannot be polled for, so the event loop gets a short time in which a
    // wrong one could appear.
    pumpFor(50ms);
    EXPECT_FALSE(view->deletionAlert());

    view->coordinator().requestWorktreeDeletion(target, repository);
    ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() != nullptr; }));
    ASSERT_TRUE(view->presentation().worktreePendingDeletion()->isDirty);
    auto* box = qobject_cast<QMessageBox*>(view->deletionAlert());
    EXPECT_EQ(box->text(), "Delete “feature”?");
    EXPECT_TRUE(box->informativeText().contains("uncommitted"));
    // With the alert open and unanswered, the folder must outlast a further 100 ms of running
    // events.
    pumpFor(100ms);
    EXPECT_TRUE(std::filesystem::exists(feature));

    button(box, QMessageBox::DestructiveRole)->click();
    // Disk and model are awaited together: the folder goes first or last depending on timing, and
    // the count drops from 2 to 1 when the model has caught up. The selection follows in its own
    // wait, falling back to the primary worktree at the front.
    ASSERT_TRUE(pumpUntil([&] { return !std::filesystem::exists(feature) && snapshots(*view, repository.id)->size() == 1; }));
    EXPECT_FALSE(view->presentation().worktreePendingDeletion());
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == snapshots(*view, repository.id)->front().path; }));
}

TEST_F(WorkspaceWindow, SelectionSurvivesARestartAndCorrectsItselfWhenItsWorktreeGoes)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    std::string linkedPath;
    {
        // The block ends the first window's life before the shared values are reset, so the
        // restart below is not observed by a window still bound to the old values.
        auto view = makeView();
        ASSERT_TRUE(waitForLoad(*view));
        for (const auto& snapshot : *snapshots(*view, repository.id)) {
            if (!snapshot.isPrimary()) linkedPath = snapshot.path;
        }
        // A selection naming another repository is corrected to the worktree's own.
        values.select(Uuid::random(), linkedPath);
        ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().repositoryID == repository.id; }));
        EXPECT_EQ(view->toolbar()->titleLabel()->text(), "feature");
    }
    pumpFor(50ms);
    // Stands in for a new process. The shared values are dropped and then fetched again from the
    // same files, so the selection compared below has come through storage and not through memory.
    SharedValue::resetAll();
    values.selection = sharedWorkspaceSelection(values.folder.filePath("WorkspaceState.json").toStdString(), std::nullopt);
    values.state = sharedWorkspaceState(values.store);
    values.preferences = sharedWorkspacePreferences(values.folder.filePath("WorkspaceState.json").toStdString());
    values.organization = sharedWorktreeOrganization(values.folder.filePath("WorkspaceState.json").toStdString());
    ASSERT_TRUE(pumpUntil([&] { return !values.state->isLoading() && values.repositories().size() == 1; }));
    EXPECT_EQ(values.currentSelection(), (WorkspaceSelection{repository.id, linkedPath}));

    // The worktree is removed while no window exists, so the next load has to discover that the
    // restored selection points nowhere.
    sandbox.git(main, {"worktree", "remove", "--force", feature});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID != linkedPath; }));
    EXPECT_EQ(values.currentSelection().worktreeID, snapshots(*view, repository.id)->front().path);
}

TEST_F(WorkspaceWindow, TogglesCollapseThePanesAndTheirWidthsPersist)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    // The splitter's sizes are ordered sidebar, detail, inspector, so index 0 and 2 are the
    // collapsible panes and index 1 is the middle one. The sidebar's width is kept for comparison
    // after it reopens.
    auto sizes = view->splitter()->sizes();
    ASSERT_GT(sizes[0], 0);
    ASSERT_GT(sizes[2], 0);
    int sidebarWidth = sizes[0];

    // Each toggle slides its pane: the sizes are reached once the slide is over.
    view->toolbar()->sidebarButton()->click();
    // Renders in this turn instead of waiting for a scheduled render, so the pane's slide can
    // start. The label names what the next click does, so a closed pane reads "Show".
    view->renderNow();
    EXPECT_TRUE(pumpUntil([&] { return view->splitter()->sizes()[0] == 0; }));
    EXPECT_FALSE(view->sidebarVisible());
    EXPECT_EQ(view->toolbar()->sidebarButton()->text(), "Show Sidebar");
    view->toolbar()->inspectorButton()->click();
    view->renderNow();
    EXPECT_TRUE(pumpUntil([&] { return view->splitter()->sizes()[2] == 0; }));
    EXPECT_EQ(view->toolbar()->inspectorButton()->text(), "Show Inspector");

    view->toolbar()->sidebarButton()->click();
    view->renderNow();
    EXPECT_TRUE(pumpUntil([&] { return view->splitter()->sizes()[0] == sidebarWidth; }));
    EXPECT_EQ(view->toolbar()->sidebarButton()->text(), "Hide Sidebar");
    // The first window is gone before the second is built, so what the second shows comes from
    // saved values.
    view.reset();

    // A new window keeps the inspector as it was left and always shows the sidebar.
    auto again = makeView();
    EXPECT_FALSE(again->inspectorVisible());
    EXPECT_TRUE(again->sidebarVisible());
    // No wait here: a new window starts at its saved sizes instead of sliding to them. The
    // inspector is 0 wide, the sidebar has its earlier width, and the detail pane still gets at
    // least its minimum.
    EXPECT_EQ(again->splitter()->sizes()[2], 0);
    EXPECT_EQ(again->splitter()->sizes()[0], sidebarWidth);
    EXPECT_GE(again->splitter()->sizes()[1], WorkspaceView::detailMinimumWidth);
}

TEST_F(WorkspaceWindow, AClickedWorktreeShowsAtOnceWhileItsSaveWaitsForTheDisk)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto worktrees = *snapshots(*view, repository.id);
    values.select(repository.id, worktrees[1].path);
    ASSERT_TRUE(pumpUntil([&] { return view->toolbar()->titleLabel()->text() == "feature"; }));

    // The storage thread is held up, as by a slow disk.
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    // The job borrows local variables and blocks the storage thread until they signal it. The test
    // must release it before they go out of scope, so no fatal assertion stands between here and
    // the release; results are kept in variables and checked afterwards.
    runOnStorageThread([&] {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return released; });
    });
    auto release = [&] {
        {
            // The flag is set under the mutex, so it cannot change between the waiter's test of it
            // and its going to sleep. A release that came before the wait is not lost either,
            // since the predicate is tested first.
            std::lock_guard lock(mutex);
            released = true;
        }
        wake.notify_all();
    };
    auto& outline = view->sidebar()->outline();
    // Item views take mouse events through their viewport, and visualRect gives the row in
    // viewport coordinates, so the centre of the row hits the worktree wherever it is laid out.
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                      outline.visualRect(outline.outlineModel().indexFor(SidebarContentID::worktree(worktrees[0].path))).center());
    // Selection, toolbar and sidebar must all have changed while the storage thread is still
    // blocked. The outcome is recorded and not asserted here, so that the thread is released first
    // even on failure.
    const bool shown = pumpUntil([&] {
        return values.currentSelection().worktreeID == worktrees[0].path &&
               view->toolbar()->titleLabel()->text() != "feature" &&
               view->sidebar()->inputs().selection == values.currentSelection();
    });
    const QString key = workspaceSelectionDefaultsKey(values.folder.filePath(QStringLiteral("WorkspaceState.json")).toStdString());
    const auto storedPath = [&] {
        // QSettings objects on one file share their values within a process, so a value set early
        // by the window would be visible here even before it reached the disk.
        const QSettings stored(values.folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        return decodeJsonText<WorkspaceSelection>(stored.value(key).toString().toStdString()).worktreeID;
    };
    // The click did not write the settings file on the window's thread.
    const auto storedWhileHeld = storedPath();
    release();
    EXPECT_TRUE(shown);
    EXPECT_EQ(storedWhileHeld, worktrees[1].path);
    // This has to follow the release, because queued writes cannot finish on a blocked thread. The
    // stored path then goes from the second worktree to the first.
    finishStorageWrites();
    EXPECT_EQ(storedPath(), worktrees[0].path);
}

// The steps build on each other: the worktree clicked in the sidebar is the one hidden later, and
// the pin acts on the worktree that takes its place. Moving or removing a step changes what later
// ones start from.
TEST_F(WorkspaceWindow, EveryPaneInputFollowsItsSource)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto worktrees = *snapshots(*view, repository.id);

    // Selection -> toolbar, detail, sidebar, status bar.
    values.select(repository.id, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return view->toolbar()->subtitleLabel()->text() == "Repository"; }));
    EXPECT_EQ(view->toolbar()->titleLabel()->text(), "repo");
    EXPECT_EQ(view->currentDetail(), view->repositoryDetail());
    // A refresh time belongs to a worktree, so the status bar has none while just the repository
    // is selected. With a worktree selected it shows the model's time for that path.
    EXPECT_FALSE(view->statusBar()->inputs().lastRefreshedAt);
    EXPECT_EQ(view->sidebar()->inputs().selection, (WorkspaceSelection{repository.id, std::nullopt}));
    values.select(repository.id, worktrees[1].path);
    ASSERT_TRUE(pumpUntil([&] { return view->toolbar()->titleLabel()->text() == "feature"; }));
    EXPECT_EQ(view->currentDetail(), view->worktreeDetail());
    ASSERT_TRUE(view->worktreeDetail()->library());
    EXPECT_EQ(view->worktreeDetail()->library()->inputs().worktree.path, worktrees[1].path);
    EXPECT_EQ(view->sidebar()->inputs().selection, values.currentSelection());
    EXPECT_EQ(view->statusBar()->inputs().lastRefreshedAt, view->model().lastRefreshedAtByWorktreeID().at(worktrees[1].path));

    // Sidebar clicks write the selection.
    auto& outline = view->sidebar()->outline();
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {},
                      outline.visualRect(outline.outlineModel().indexFor(SidebarContentID::worktree(worktrees[0].path))).center());
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == worktrees[0].path; }));

    // Presentation -> status bar.
    view->presentation().setImportingRepositoryName("incoming");
    ASSERT_TRUE(pumpUntil([&] { return view->statusBar()->inputs().importingRepositoryName == "incoming"; }));
    view->presentation().setImportingRepositoryName(std::nullopt);

    // Preferences -> sidebar and contexts: hiding the selected worktree moves the selection.
    view->commandActions().hideWorktree();
    // Two worktrees become one: the first was clicked above, so hiding it leaves the second, which
    // also becomes the selection.
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->displayedGroups()[0].allWorktrees.size() == 1; }));
    EXPECT_EQ(values.currentSelection().worktreeID, worktrees[1].path);

    // Organization -> menu pin state.
    view->commandActions().togglePin();
    ASSERT_TRUE(pumpUntil([&] { return view->commandActions().isPinned; }));
    view->commandActions().togglePin();
    ASSERT_TRUE(pumpUntil([&] { return !view->commandActions().isPinned; }));

    // Model -> refresh button.
    auto refresh = view->refreshWorkspace();
    // The refresh may have begun or ended by now, so neither state is assumed. This rules out a
    // disabled button with nothing refreshing; after the render, enabled must match an empty
    // refreshing set exactly.
    EXPECT_FALSE(view->toolbarContent().isRefreshingDisabled && view->model().refreshingRepositoryIDs().empty());
    view->renderNow();
    EXPECT_EQ(view->toolbar()->refreshButton()->isEnabled(), view->model().refreshingRepositoryIDs().empty());
    ASSERT_TRUE(pumpUntil([&] { return refresh.isFinished(); }));
    view->renderNow();
    EXPECT_TRUE(view->toolbar()->refreshButton()->isEnabled());

    // Agent worktree folders and the grouping setting -> sidebar.
    sharedAgentWorktreeSearchPaths()->set(std::vector<AgentWorktreeSearchPath>{AgentWorktreeSearchPath(sandbox.path("agents"))});
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->inputs().agentWorktreeSearchPaths.size() == 1; }));
    sharedGroupAgentWorktreesInSidebar()->set(true);
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->inputs().groupAgentWorktreesInSidebar; }));

    // Workspace state -> sidebar rows.
    values.storeRepositories({});
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->displayedGroups().empty(); }));
    // The workspace now has no repositories, and the button is disabled even though no refresh is
    // running.
    EXPECT_FALSE(view->toolbar()->refreshButton()->isEnabled());
}

TEST_F(WorkspaceWindow, TheInspectorAndDetailPanesFollowTheSelection)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto worktrees = *snapshots(*view, repository.id);
    auto* worktreeInspector = view->worktreeInspector();
    // Folds page, empty state and content into one value to poll: the text stays empty until the
    // worktree inspector is the current page and is filled. The inner inspector is fetched on each
    // call, since it can be null.
    auto inspectedFolder = [&] {
        auto* inspector = worktreeInspector->inspector();
        return view->currentInspector() == worktreeInspector && !worktreeInspector->showsEmptyState() && inspector
                   ? inspector->folderLabel()->text()
                   : QString();
    };

    values.select(repository.id, worktrees[1].path);
    ASSERT_TRUE(pumpUntil([&] { return inspectedFolder() == "feature"; }));

    // A repository without a worktree: its own inspector, over the model's worktrees.
    values.select(repository.id, std::nullopt);
    // The repository inspector can be null before it is first needed. Testing it first keeps a
    // null current page from matching a null inspector.
    ASSERT_TRUE(pumpUntil([&] {
        return view->repositoryInspector() && view->currentInspector() == view->repositoryInspector();
    }));
    EXPECT_EQ(view->repositoryInspector()->summary().worktreeCount, 2);
    ASSERT_TRUE(view->repositoryDetail());
    EXPECT_EQ(view->currentDetail(), view->repositoryDetail());
    EXPECT_TRUE(pumpUntil([&] { return view->repositoryDetail()->tableModel()->rowCount() == 2; }));

    // Back to a worktree: the worktree inspector again, for that path.
    values.select(repository.id, worktrees[0].path);
    // The primary worktree lives in the repository's own folder, so its label reads "repo" and not
    // a branch name.
    ASSERT_TRUE(pumpUntil([&] { return inspectedFolder() == "repo"; }));
    EXPECT_NE(view->currentDetail(), view->repositoryDetail());
    auto* repositoryInspector = view->repositoryInspector();
    values.select(repository.id, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return view->currentInspector() == repositoryInspector; }));
    // The page is made once and reused.
    EXPECT_EQ(view->repositoryInspector(), repositoryInspector);
}

TEST_F(WorkspaceWindow, CommandActionsActOnTheSelectionWhenTheyRun)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto worktrees = *snapshots(*view, repository.id);

    values.select(std::nullopt, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !view->selectionContext().selectedRepository; }));
    // The flags and switch items in a copy describe the moment it was taken, so the test takes a
    // new copy for each state it examines. The actions in it look the selection up when called.
    auto nothing = view->commandActions();
    EXPECT_FALSE(nothing.hasSelection || nothing.isPinned || nothing.canTargetRepository || nothing.canDeleteWorktree);
    EXPECT_TRUE(nothing.canToggleInspector);
    EXPECT_TRUE(nothing.canRefreshRepositories);
    EXPECT_TRUE(nothing.repositorySwitchItems.empty());

    // A value built with nothing selected still acts on the later selection.
    values.select(repository.id, worktrees[1].path);
    pumpUntil([&] { return view->selectionContext().selectedWorktreeContext.has_value(); });
    nothing.togglePin();
    // The actions write the stores before they return, so their effects are read here without
    // running the event loop.
    EXPECT_TRUE(values.organization->get<WorktreeOrganization>().options(repository.id).pinnedPaths.contains(worktrees[1].path));
    nothing.showRepositoryInfo();
    EXPECT_EQ(values.currentSelection(), (WorkspaceSelection{repository.id, std::nullopt}));

    auto page = view->commandActions();
    EXPECT_FALSE(page.isPinned);
    EXPECT_TRUE(page.canCreateWorktree);
    // A selected repository without a worktree allows creating one but does not count as a
    // selection here; hasSelection turns true once a worktree is chosen.
    EXPECT_FALSE(page.hasSelection);
    page.switchToWorktree(worktrees[0].path);
    EXPECT_EQ(values.currentSelection().worktreeID, worktrees[0].path);
    auto primary = view->commandActions();
    EXPECT_TRUE(primary.hasSelection);
    EXPECT_FALSE(primary.canDeleteWorktree);
    ASSERT_EQ(primary.repositorySwitchItems.size(), 2u);
    EXPECT_TRUE(primary.repositorySwitchItems[0].isSelected);
    // Pinning does not apply to the primary worktree: the toggle runs and leaves its path out of
    // the pinned ones.
    primary.togglePin();
    EXPECT_FALSE(values.organization->get<WorktreeOrganization>().options(repository.id).pinnedPaths.contains(worktrees[0].path));
}

TEST_F(WorkspaceWindow, TerminalCommandQuotesThePathAndReportsAFailure)
{
    std::string quoted = sandbox.path("it's");
    std::filesystem::create_directories(quoted);
    // The worktree is added before the view loads, so the load finds it along with the fixture's
    // two.
    sandbox.git(main, {"worktree", "add", "-b", "quote", quoted + "/wt"});
    auto repository = resolved(main);
    values.storeRepositories({repository});
    std::vector<std::string> commands;
    auto environment = values.environment(services());
    // Replaces the real launch: it records the command for inspection, then throws, which sends
    // the window down its failure path. The recorded vector is declared before the view and so
    // outlives it.
    environment.openTerminal = [&](const std::string& command, ChatTerminalApplication) {
        commands.push_back(command);
        throw std::runtime_error("Warp is not installed.");
    };
    // The failure row takes its tool name from this preference, which is set before the window is
    // built.
    values.preferences->withLock([&](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).terminalSettings.chatTerminalApplication = ChatTerminalApplication::warp;
    });
    auto view = makeView(std::move(environment));
    ASSERT_TRUE(waitForLoad(*view));
    std::string path;
    for (const auto& snapshot : *snapshots(*view, repository.id)) {
        if (snapshot.path.find("it's") != std::string::npos) path = snapshot.path;
    }
    values.select(repository.id, path);
    auto opened = view->openSelectedWorktreeInTerminal();
    ASSERT_TRUE(pumpUntil([&] { return opened.isFinished(); }));
    ASSERT_EQ(commands.size(), 1u);
    // A single-quoted shell string cannot contain an apostrophe, so the quote is closed, the
    // apostrophe is added in double quotes and the quote is reopened: it's becomes it'"'"'s. The
    // next check is a prefix test; the double dash ends the options, so a path starting with a
    // dash is not read as one.
    EXPECT_NE(commands[0].find("it'\"'\"'s"), std::string::npos);
    EXPECT_EQ(commands[0].rfind("cd -- '", 0), 0u);
    ASSERT_TRUE(view->presentation().destinationCase<LaunchResultState>());
    EXPECT_EQ(view->presentation().destinationCase<LaunchResultState>()->results[0].toolName, "Warp");
}

TEST_F(WorkspaceWindow, ANewDestinationReplacesTheDialogWithoutBeingCleared)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->showLaunchFailure(ToolLaunchResult("Git", ToolLaunchResult::Kind::failure, "first"));
    ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() != nullptr; }));
    // QPointer turns null if the dialog is deleted, so the comparisons below hold whether the
    // replaced dialog is destroyed or just hidden.
    QPointer<QDialog> first = view->presentedDialog();
    view->coordinator().requestRepositoryRemoval(Repository(Uuid::random(), "r", "/r"));
    ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() != first.data() && view->presentedDialog(); }));
    // Gives the first dialog's closing time to be handled. If that cleared the presentation
    // without checking whose dialog closed, the new alert would be gone by the next line.
    pumpFor(50ms);
    ASSERT_TRUE(view->presentation().destinationCase<RepositoryRemovalAlert>());
    EXPECT_TRUE(!first || !first->isVisible());
}

TEST_F(WorkspaceWindow, FolderDragsShowTheOverlayAndDropsReachTheWindow)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    QMimeData data;
    EXPECT_TRUE(dragFolderOver(*view, data));
    EXPECT_TRUE(view->isRepositoryDropTargeted());
    EXPECT_TRUE(view->dropOverlay()->isVisible());
    // The overlay lies above the panes, so mouse events have to pass through it to the widgets
    // below.
    EXPECT_TRUE(view->dropOverlay()->testAttribute(Qt::WA_TransparentForMouseEvents));
    drop(*view, data);
    EXPECT_FALSE(view->isRepositoryDropTargeted());
    EXPECT_TRUE(pumpUntil([&] { return !view->dropOverlay()->isVisible(); })) << "it fades out, then hides";
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().size() == 1; }));
    // The sidebar's outline lets URL drags through to the window.
    EXPECT_FALSE(view->sidebar()->outline().outlineModel().canDropMimeData(&data, Qt::CopyAction, 0, 0, {}));
}

// The overlay fades in and out over 0.15 s, easing out, instead of appearing and vanishing at
// once; its card's shadow is blurred, not a hard copy of the card 8 points down.
TEST_F(WorkspaceWindow, TheDropOverlayFadesAndItsCardCastsASoftShadow)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->resize(900, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QMimeData data;
    ASSERT_TRUE(dragFolderOver(*view, data));
    RepositoryDropOverlay* overlay = view->dropOverlay();
    EXPECT_TRUE(overlay->isVisible());
    // No event loop has run since the drag entered, so the fade has been started but cannot have
    // finished.
    EXPECT_LT(overlay->opacity(), 1.0) << "it starts to fade in";
    EXPECT_EQ(overlay->fade()->duration(), 150);
    // A linear curve gives exactly 0.5 halfway through; a larger value means most of the change
    // happens early.
    EXPECT_GT(overlay->fade()->easingCurve().valueForProgress(0.5), 0.5) << "easing out";
    ASSERT_TRUE(pumpUntil([&] { return overlay->opacity() == 1.0; }));

    // Below the card the shadow fades out gradually, and still shows past its 8-point offset.
    const QImage image = overlay->grab().toImage();
    const QRectF card = overlay->cardRect();
    const int x = int(card.center().x());
    // Measures how much darker a pixel below the card is than the overlay's plain tint, sampled 60
    // pixels below the card in the same column. A hard copy moved down by 8 would end before 12
    // and give 0 there; a blurred shadow is still above 0 at 12 and darker at 2.
    auto darkness = [&](int below) {
        const QColor tint = image.pixelColor(x, int(card.bottom()) + 60);
        return tint.lightness() - image.pixelColor(x, int(card.bottom()) + below).lightness();
    };
    EXPECT_GT(darkness(12), 0);
    EXPECT_GT(darkness(2), darkness(12));

    QDragLeaveEvent leave;
    QApplication::sendEvent(view.get(), &leave);
    EXPECT_TRUE(overlay->isVisible()) << "it fades out first";
    ASSERT_TRUE(pumpUntil([&] { return !overlay->isVisible(); }));
    EXPECT_EQ(overlay->opacity(), 0.0);
}

// A folder dropped on the window is imported; the import's usage signal carries the duration
// it reports as its value.
TEST_F(WorkspaceWindow, TheImportSignalCarriesItsDurationAsItsValue)
{
    // Installed before the window exists, so signals from its load are recorded too, and the
    // search below has to pick the import by name.
    auto client = std::make_shared<RecordingAnalyticsClient>();
    ActivationTelemetry::setClient(client);
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    QMimeData data;
    ASSERT_TRUE(dragFolderOver(*view, data));
    drop(*view, data);
    // Returns a copy, so the record stays valid after the client is taken out. Empty means the
    // signal has not arrived yet.
    auto imported = [&]() -> std::optional<RecordingAnalyticsClient::Record> {
        for (const auto& record : client->records()) {
            if (record.name == ActivationTelemetry::repositoryImportCompleted) return record;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().size() == 1; }));
    // The import's record and its signal arrive separately, so a stored repository does not prove
    // that the signal was sent. On failure the message lists the signals that did arrive.
    ASSERT_TRUE(pumpUntil([&] { return imported().has_value(); })) << [&] {
        std::string names;
        for (const auto& record : client->records()) names += record.name + " ";
        return names;
    }();
    ActivationTelemetry::setClient(nullptr);
    const auto record = *imported();
    EXPECT_EQ(record.parameters.at("operationKind"), "new");
    ASSERT_TRUE(record.floatValue);
    // The parameter holds milliseconds as text and the value holds seconds: "1500" must go with
    // 1.5.
    EXPECT_DOUBLE_EQ(*record.floatValue, std::stod(record.parameters.at("durationMilliseconds")) / 1000);
}

// Every data-client operation takes 2 s; the main thread must keep answering meanwhile.
// The window's first paint is its longest turn: the content is rendered as the window is shown,
// so that the first frame already shows it, and renders asked for meanwhile wait until the
// window has been exposed, so that none joins that turn.
TEST_F(WorkspaceWindow, TheFirstFrameShowsTheRepositoriesAndRendersWaitForItsExposure)
{
    auto repository = resolved(main);
    values.storeRepositories({repository, resolved(sandbox.makeRepository("second"))});
    pumpFor(20ms);
    // Built directly so that the test can read the render count before it shows the window itself.
    WorkspaceView view(values.environment(services()), shell());
    view.resize(1200, 700);
    const int before = view.renderScheduler().renderCount();
    view.show();
    // show() renders once before it returns, so the rows exist before an event has been processed.
    // Further renders are then held.
    EXPECT_EQ(view.renderScheduler().renderCount(), before + 1);
    EXPECT_EQ(view.sidebar()->displayedGroups().size(), 2u);
    EXPECT_TRUE(view.renderScheduler().isHeld());

    view.renderScheduler().schedule();
    bool exposed = false;
    QObject::connect(&view, &WorkspaceView::rendered, &view, [&] { exposed = exposed || view.windowHandle()->isExposed(); });
    // With a count of 3 before, showing makes it 4, and this waits for 5: the render scheduled
    // during the hold. The connected slot notes whether the window was exposed when that render
    // ended.
    ASSERT_TRUE(pumpUntil([&] { return view.renderScheduler().renderCount() > before + 1; }));
    EXPECT_TRUE(exposed);
    EXPECT_FALSE(view.renderScheduler().isHeld());
    ASSERT_TRUE(waitForLoad(view));
}

// A workspace whose load waits, as on a slow disk, is not taken for an empty one meanwhile: the
// onboarding is neither shown nor built, and the repositories appear once the load ends.
TEST_F(WorkspaceWindow, AWorkspaceStillLoadingIsNotShownAsAnEmptyOne)
{
    // A storage key that blocks in both load and subscribe, since either could deliver the stored
    // repositories. Once released it stays open, so later calls pass straight through and a second
    // release does no harm.
    struct HeldKey : WorkspaceStateKey {
        using WorkspaceStateKey::WorkspaceStateKey;
        std::mutex mutex;
        std::condition_variable wake;
        bool released = false;
        void waitForRelease()
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return released; });
        }
        Value load() override
        {
            waitForRelease();
            return WorkspaceStateKey::load();
        }
        Cancel subscribe(Subscriber subscriber) override
        {
            waitForRelease();
            return WorkspaceStateKey::subscribe(std::move(subscriber));
        }
        void release()
        {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            wake.notify_all();
        }
    };
    const std::string file = values.folder.filePath(QStringLiteral("Slow.json")).toStdString();
    auto store = std::make_shared<WorkspaceStateStore>(file, std::nullopt, nullptr);
    WorkspaceDatabaseState stored;
    stored.repositories = {resolved(main)};
    // Saved through the store itself and before the key is used, so the held load has one
    // repository to deliver once it is let go.
    store->save(stored);
    auto key = std::make_shared<HeldKey>(store);
    // A shared pointer runs its deleter even for a null pointer, so this releases the key when the
    // test ends, also after a failed fatal assertion. Otherwise the loading thread would stay
    // blocked. The captured copy keeps the key alive until then.
    std::shared_ptr<void> releaseAtEnd(nullptr, [key](void*) { key->release(); });
    auto environment = values.environment(services());
    environment.workspaceState = SharedValue::forKey(key);
    ASSERT_TRUE(environment.workspaceState->isLoading());

    auto view = makeView(std::move(environment));
    // Leaves time for a wrongly built onboarding page to appear while the load is held.
    pumpFor(200ms);
    EXPECT_EQ(view->currentDetail(), view->worktreeDetail());
    EXPECT_EQ(view->worktreeDetail()->currentContent(), WorkspaceDetailView::Content::emptyState);
    EXPECT_FALSE(view->findChild<RepositorySuggestionsView*>());

    key->release();
    ASSERT_TRUE(pumpUntil([&] { return view->sidebar()->displayedGroups().size() == 1; }));
    ASSERT_TRUE(waitForLoad(*view));
    EXPECT_NE(view->worktreeDetail()->currentContent(), WorkspaceDetailView::Content::suggestions);
    EXPECT_FALSE(view->findChild<RepositorySuggestionsView*>());
}

// A window that is never exposed renders all the same, a tenth of a second later at most.
TEST(RenderSchedulerHold, ReleasesAfterItsLimitOrAtOnceWhenAskedAndKeepsWhatWasScheduled)
{
    int renders = 0;
    RenderScheduler scheduler([&] { ++renders; });
    // After 30 of the 60 ms nothing has rendered. When the hold runs out, the plain and the stream
    // request together give one render, not two.
    scheduler.holdFor(60ms);
    scheduler.schedule();
    scheduler.scheduleStream();
    pumpFor(30ms);
    EXPECT_EQ(renders, 0);
    ASSERT_TRUE(pumpUntil([&] { return renders == 1; }));
    EXPECT_FALSE(scheduler.isHeld());

    // This hold is far too long to run out here, so the second render can come just from
    // release(). The request made during the hold is kept, and the last short wait shows that it
    // is served once.
    scheduler.holdFor(10s);
    pumpFor(20ms);
    scheduler.schedule();
    pumpFor(20ms);
    EXPECT_EQ(renders, 1);
    scheduler.release();
    ASSERT_TRUE(pumpUntil([&] { return renders == 2; }));
    pumpFor(20ms);
    EXPECT_EQ(renders, 2);
}

TEST_F(WorkspaceWindow, TheEventLoopAnswersWhileASlowFullRefreshRuns)
{
    auto repository = resolved(main);
    values.storeRepositories({repository, resolved(sandbox.makeRepository("second"))});
    LiveServices slow = services();
    // The client is copied and its functions are wrapped in the copy, leaving the fixture's own
    // client unchanged. The original function is taken out first; a wrapper that called the member
    // would call itself.
    auto client = std::make_shared<WorkspaceDataClient>(*slow.dataClient);
    auto inner = client->worktrees;
    client->worktrees = [inner](const Repository& repository, std::stop_token stop) {
        std::this_thread::sleep_for(2s);
        return inner(repository, stop);
    };
    auto innerChats = client->chats;
    client->chats = [innerChats](const auto& paths, const auto& changed, bool reconcile, std::stop_token stop) {
        std::this_thread::sleep_for(2s);
        return innerChats(paths, changed, reconcile, stop);
    };
    slow.dataClient = client;
    auto view = makeView(values.environment(slow));
    pumpFor(50ms);
    auto refresh = view->refreshWorkspace();

    QElapsedTimer clock;
    qint64 worst = 0;
    // A probe posts a zero timer and measures how long the event loop takes to answer it; the
    // worst time is kept. With 20 ms between probes, 400 of them span at least 8 s, enough to
    // overlap several two-second delays, and probing stops early once the refresh ends.
    for (int probe = 0; probe < 400 && !refresh.isFinished(); ++probe) {
        bool answered = false;
        clock.start();
        QTimer::singleShot(0, view.get(), [&] { answered = true; });
        while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        worst = std::max(worst, clock.elapsed());
        std::this_thread::sleep_for(20ms);
    }
    // Work done on the main thread would hold a probe for a whole two-second delay; the bound
    // leaves room for a loaded machine and sanitizers, whose scheduling alone can exceed 100 ms.
    EXPECT_LT(worst, 1000);
    QElapsedTimer total;
    total.start();
    // The delays can add up when operations follow one another, so the refresh gets a longer limit
    // than the other waits.
    bool finished = pumpUntil([&] { return refresh.isFinished(); }, 20s);
    ASSERT_TRUE(finished);
}

} // namespace
} // namespace tandril
