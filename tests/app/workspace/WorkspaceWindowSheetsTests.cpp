/*
 * Drives a real workspace window over sandboxed git repositories and checks the sheets and alerts
 * it presents: creating a worktree, confirming removals, reading project configuration and
 * importing an ambiguous folder. A test usually stores its repositories first, builds the view,
 * waits for the load, then asks the coordinator to present something and pumps the event loop
 * until the window shows the result. Shared values, scripted panel answers and the fake scheduler
 * come from the fixture, so a test can compare what the window shows with what was stored. The
 * helpers ahead of the tests send keys to alerts, free a reader stuck on a FIFO and step the
 * sheet's polling by one interval.
 */
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"
#include "app/workspace/worktrees/NewWorktreeFormView.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/WorktreeOrganization.h"
#include "support/FakeSecurityScopedResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tandril {
namespace {

using testing::pumpUntil;
using namespace std::chrono_literals;

// Types keys as a person would: each goes to the widget that has the keyboard in the alert.
void typeKeys(QDialog* alert, const std::vector<Qt::Key>& keys)
{
    for (const Qt::Key key : keys) {
        // Focus is looked up again for each key because a key can move it: after Tab, the
        // following Return has to reach the newly focused button. With no focused child the alert
        // itself gets the key.
        QWidget* target = alert->focusWidget() ? alert->focusWidget() : alert;
        QTest::keyClick(target, key);
    }
}


// Opens the FIFO's other end whenever a reader has waited in open() past a generous deadline,
// so a window that blocks on it comes free again, and remembers that it had to.
class FifoWatchdog {
public:
    // An empty path starts a thread that only sleeps until finish(), so a caller with no FIFO can
    // still declare a watchdog.
    explicit FifoWatchdog(std::string path)
        : thread_([this, path = std::move(path)] {
              // The five seconds run from construction, not from the moment a reader arrives.
              // Before they are over the loop only sleeps; afterwards it tries the FIFO about
              // every 10 ms.
              const auto deadline = std::chrono::steady_clock::now() + 5s;
              while (!done_) {
                  std::this_thread::sleep_for(10ms);
                  if (path.empty() || std::chrono::steady_clock::now() < deadline) continue;
                  // A non-blocking write-only open of a FIFO fails with ENXIO while nobody has it
                  // open for reading. A valid descriptor therefore proves there was a reader, and
                  // the open itself lets a reader blocked in open() return.
                  const int descriptor = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (descriptor >= 0) {
                      unblocked_ = true;
                      ::close(descriptor);
                  }
              }
          })
    {
    }
    // Joins even when a failed ASSERT leaves the test early; destroying a std::thread that is
    // still joinable would terminate the process.
    ~FifoWatchdog() { finish(); }
    // Whether a reader ever had to be set free.
    bool finish()
    {
        // The flag has to be set before the join, or the loop would never end. A second call finds
        // nothing to join and returns the same answer, so the destructor may follow an explicit
        // call.
        done_ = true;
        if (thread_.joinable()) thread_.join();
        return unblocked_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> unblocked_{false};
    // Declared last on purpose: members are initialised in declaration order, so both flags exist
    // before the thread starts to read them.
    std::thread thread_;
};

// Lets the sheet's next configuration read come due and come back.
bool pollOnce(NewWorktreeSheet& sheet, FakeScheduler& scheduler)
{
    // The clock is advanced only once the sheet is waiting, so that the interval elapses for a
    // wait that has begun. A false result means one of the two waits gave up.
    if (!pumpUntil([&] { return sheet.isWaitingToPoll(); })) return false;
    scheduler.advance(NewWorktreeSheet::pollInterval);
    return pumpUntil([&] { return sheet.isWaitingToPoll(); });
}

struct WorkspaceWindowSheets : testing::WorkspaceWindowFixture {
    // The base fixture is constructed first, so the sandbox is ready when this initialiser runs.
    std::string main = sandbox.makeRepository("solo");

    // An unknown repository counts as 0, the same as an empty list. The main checkout is counted
    // too, so a fresh repository gives 1.
    std::size_t worktreeCount(WorkspaceView& view, const Uuid& id) const
    {
        auto found = view.model().worktreesByRepositoryID().find(id);
        return found == view.model().worktreesByRepositoryID().end() ? 0 : found->second.size();
    }
};

TEST_F(WorkspaceWindowSheets, TheNewWorktreeSheetCreatesRefreshesAndSelectsOnlyWhenOpened)
{
    auto repository = resolved(main);
    // resolved() draws a random id, so the stored object and the one passed to the coordinator
    // must be the same; resolving the folder again would give a repository the window doesn't
    // know.
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_EQ(worktreeCount(*view, repository.id), 1u);
    // Taken after the load, so anything the load itself selects belongs to the baseline.
    auto selectedBefore = values.currentSelection();
    EXPECT_FALSE(tips.isInvalidated(FirstWorktreeTip()));

    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    // A QPointer turns null when the sheet is destroyed, which is why the waits below test it
    // before using it.
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    sheet->model()->setNewBranchName("topic");
    sheet->create();
    // Two results are awaited together: the sheet knows the created path, and the window's model
    // has gone from 1 worktree to 2.
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->createdWorktreePath() && worktreeCount(*view, repository.id) == 2; }));
    std::string created = *sheet->model()->createdWorktreePath();
    EXPECT_TRUE(std::filesystem::is_directory(created));
    EXPECT_TRUE(tips.isInvalidated(FirstWorktreeTip()));
    // Creating alone leaves the selection where it was.
    EXPECT_EQ(values.currentSelection(), selectedBefore);

    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->openButton()->isVisible(); }));
    sheet->openButton()->click();
    // A worktree's id in the selection is its path, so it can be compared directly with the
    // created folder.
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == created; }));
    EXPECT_EQ(values.currentSelection().repositoryID, repository.id);
    ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination() && !view->newWorktreeSheet(); }));
}

TEST_F(WorkspaceWindowSheets, ACreationFailureStaysInTheSheetAndChangesNothing)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() != nullptr; }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    // The branch appears after the sheet read the branches: git refuses it.
    sandbox.git(main, {"branch", "taken"});
    sheet->model()->setNewBranchName("taken");
    sheet->create();
    ASSERT_TRUE(pumpUntil([&] { return sheet && sheet->model()->formError().has_value(); }));
    // The tip is retired by a successful creation; a refused one has to leave it valid.
    EXPECT_FALSE(tips.isInvalidated(FirstWorktreeTip()));
    EXPECT_EQ(worktreeCount(*view, repository.id), 1u);
    // The destination still being set shows that the failure did not dismiss the sheet.
    EXPECT_TRUE(view->presentation().destinationCase<NewWorktreeDestination>());
}

TEST_F(WorkspaceWindowSheets, RemovingARepositoryDropsItsPinsAndRuleOverride)
{
    std::string other = sandbox.makeRepository("other");
    auto first = resolved(main);
    auto second = resolved(other);
    values.storeRepositories({first, second});
    // The pins go straight into the shared value that the window also uses. The paths need not
    // exist, since only the entries keyed by repository id are checked.
    values.organization->withLock([&](std::any& value) {
        auto& organization = std::any_cast<WorktreeOrganization&>(value);
        organization.editOptions(first.id, [](RepositoryWorktreeOptions& options) { options.setPinned(true, "/pinned"); });
        organization.editOptions(second.id, [](RepositoryWorktreeOptions& options) { options.setPinned(true, "/kept"); });
    });
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));

    // The order matters: after the first removal the second repository's entry must still be
    // there, which shows that only the removed id is dropped. After the second, nothing may
    // remain.
    for (const auto& repository : {first, second}) {
        view->coordinator().requestRepositoryRemoval(repository);
        ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
        auto* box = qobject_cast<QMessageBox*>(view->presentedDialog());
        ASSERT_TRUE(box);
        for (auto* candidate : box->buttons()) {
            // The button is found by its role, so the test does not depend on the label's wording.
            if (box->buttonRole(candidate) == QMessageBox::DestructiveRole) candidate->click();
        }
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); }));
        if (repository.id == first.id) {
            // Waited for separately, because the dialog's destination may clear before the
            // organization has been edited.
            ASSERT_TRUE(pumpUntil([&] {
                return !values.organization->get<WorktreeOrganization>().repositories.contains(first.id);
            }));
            EXPECT_TRUE(values.organization->get<WorktreeOrganization>().repositories.contains(second.id));
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().empty(); }));
    EXPECT_TRUE(values.organization->get<WorktreeOrganization>().repositories.empty());
}

TEST_F(WorkspaceWindowSheets, DestructiveAlertsAnswerReturnAndEscapeWithCancel)
{
    const std::string linked = sandbox.path("worktrees/dirty");
    sandbox.git(main, {"worktree", "add", "-q", "-b", "dirty", linked});
    // An untracked file is enough to make the worktree dirty, and it doubles as the evidence
    // checked after each alert that nothing was deleted.
    sandbox.write(linked + "/unsaved.txt", "work in progress");
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    view->activateWindow();
    // A copy, not a reference: the iterator found in it stays valid through the loop even if the
    // window refreshes its model.
    const auto snapshots = view->model().worktreesByRepositoryID().at(repository.id);
    const auto target = std::find_if(snapshots.begin(), snapshots.end(),
                                     [&](const WorktreeSnapshot& snapshot) { return snapshot.path == linked; });
    ASSERT_NE(target, snapshots.end());
    ASSERT_GT(target->status.changedCount, 0);

    // Return on the opened alert, Escape, and Return after tabbing onto the destructive button.
    const std::vector<std::vector<Qt::Key>> answers{{Qt::Key_Return}, {Qt::Key_Escape}, {Qt::Key_Tab, Qt::Key_Return}};
    // Each key sequence is tried on both alerts, worktree deletion and repository removal.
    // Messages print the sequence's length: 2 for Tab then Return, 1 for a single key.
    for (const auto& keys : answers) {
        view->coordinator().requestWorktreeDeletion(*target, repository);
        ASSERT_TRUE(pumpUntil([&] { return view->deletionAlert() && view->deletionAlert()->isVisible(); }));
        QPointer<QDialog> alert = view->deletionAlert();
        typeKeys(alert, keys);
        ASSERT_TRUE(pumpUntil([&] { return !alert || !alert->isVisible(); })) << keys.size();
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().worktreePendingDeletion(); }));

        view->coordinator().requestRepositoryRemoval(repository);
        ASSERT_TRUE(pumpUntil([&] { return view->presentedDialog() && view->presentedDialog()->isVisible(); }));
        alert = view->presentedDialog();
        typeKeys(alert, keys);
        ASSERT_TRUE(pumpUntil([&] { return !view->presentation().destination(); })) << keys.size();

        // That nothing happens cannot be awaited as a condition, so a wrongly started deletion
        // gets 100 ms to show itself before the file and the repository are checked.
        testing::pumpFor(100ms);
        EXPECT_TRUE(std::filesystem::exists(linked + "/unsaved.txt")) << keys.size();
        EXPECT_EQ(values.repositories().size(), 1u) << keys.size();
    }
}

TEST_F(WorkspaceWindowSheets, AConfigurationFileThatIsNoRegularFileNeverHoldsTheWindow)
{
    // The two kinds hang a naive reader differently: opening a FIFO blocks until a writer comes,
    // while /dev/zero opens at once but never reaches an end.
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
        const std::string project = sandbox.makeBrakelProject(fifo ? "piped" : "endless");
        const std::string file = project + "/.brakelrc";
        if (fifo) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink("/dev/zero", file);
        }
        // Must run before the view is made, since the first load already reads the configuration.
        // The /dev/zero case passes an empty path because there is no open() to release.
        FifoWatchdog watchdog(fifo ? file : std::string());
        auto repository = resolved(project);
        ASSERT_TRUE(repository.isBrakel());
        values.storeRepositories({repository});
        auto view = makeView();
        ASSERT_TRUE(waitForLoad(*view));
        const auto& loads = view->brakelMonitor().loadsByRepositoryID();
        ASSERT_TRUE(pumpUntil([&] { return loads.contains(repository.id); }));
        ASSERT_TRUE(loads.at(repository.id).invalid());
        EXPECT_NE(loads.at(repository.id).invalid()->message.find("regular file"), std::string::npos);

        view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
        ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
        QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
        // The window's own read was checked above; this makes the sheet read the same file by its
        // polling.
        ASSERT_TRUE(pollOnce(*sheet, *scheduler));
        EXPECT_TRUE(sheet->model()->brakelConfigurationLoad().invalid());
        // isVisibleTo asks whether the label would show when the sheet does, so the result does
        // not depend on the sheet's own state on screen.
        EXPECT_TRUE(sheet->formView()->invalidConfigurationLabel()->isVisibleTo(sheet));
        // Activation reads every configuration again.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        ASSERT_TRUE(pumpUntil([&] { return !view->brakelMonitor().isReading(); }));
        // False means no reader had to be freed during the load, the poll or the activation. For
        // /dev/zero it is false by construction; there the evidence is that the waits above ended.
        EXPECT_FALSE(watchdog.finish());
        sheet->reject();
    }
}

TEST_F(WorkspaceWindowSheets, TheSetupChoiceSurvivesAnotherRepositorysReload)
{
    const std::string alphaProject = sandbox.makeBrakelProject("alpha", "{}");
    const std::string betaProject = sandbox.makeBrakelProject("beta", "{}");
    auto alpha = resolved(alphaProject);
    auto beta = resolved(betaProject);
    values.storeRepositories({alpha, beta});
    // No folder watch: the window's stored load of alpha stays as it was first read.
    auto environment = values.environment(services());
    // The factory returns a null watcher, so a write to the project folder brings no notification.
    environment.makeDirectoryWatcher = [](const std::string&, const Repository&, std::function<void()>) {
        return std::unique_ptr<DirectoryContentsWatcher>();
    };
    auto view = makeView(std::move(environment));
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(pumpUntil([&] { return view->brakelMonitor().loadsByRepositoryID().size() == 2; }));

    view->coordinator().presentNewWorktree(alpha, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    // The file gains a setup command while the form shows; the sheet's own reading finds it.
    sandbox.write(alphaProject + "/.brakelrc", R"({"bootstrap": {"commands": [{"program": "true", "args": []}]}})");
    ASSERT_TRUE(pollOnce(*sheet, *scheduler));
    // The sheet opened on "{}", without commands; once the poll finds one, setup is switched on
    // without a click. That gives the user's later choice something to override.
    ASSERT_TRUE(sheet->model()->runSetup());

    // The user turns the setup off; then another repository's configuration is read again.
    sheet->formView()->runSetupToggle()->click();
    ASSERT_FALSE(sheet->model()->runSetup());
    // Reloading beta updates the monitor while its entry for alpha is older than what the sheet
    // has read. Neither that update nor the following poll, which finds alpha's file unchanged,
    // may switch setup on again.
    view->brakelMonitor().reload(beta);
    ASSERT_TRUE(pumpUntil([&] { return !view->brakelMonitor().isReading(); }));
    ASSERT_TRUE(pollOnce(*sheet, *scheduler));
    EXPECT_FALSE(sheet->model()->runSetup());
    EXPECT_FALSE(sheet->formView()->runSetupToggle()->isChecked());
    sheet->reject();
}

TEST_F(WorkspaceWindowSheets, ABareRepositoryChosenInsideABrakelFolderIsAddedWithoutAnAccessLoop)
{
    // zoo/ambiguous holds two bare repositories and a ".brakelrc".
    const std::string seed = sandbox.makeBrakelProject("seed");
    const std::string zoo = sandbox.path("zoo/ambiguous");
    for (const char* name : {"a.git", "b.git"}) sandbox.git(sandbox.root(), {"clone", "-q", "--bare", seed + "/seed.git", zoo + "/" + name});
    sandbox.write(zoo + "/.brakelrc", "{}");
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));

    // The chooser comes once; the project root can be bookmarked, so no access is asked for.
    values.panelAnswers = {zoo + "/a.git"};
    auto imported = view->coordinator().importRepository(zoo);
    ASSERT_TRUE(pumpUntil([&] { return imported.isFinished(); }));
    ASSERT_EQ(values.panelRequests.size(), 1u);
    // The panel's message names the candidates, so the one not chosen appears in it as well.
    EXPECT_NE(values.panelRequests[0].message.value_or("").find(zoo + "/b.git"), std::string::npos);
    ASSERT_EQ(values.repositories().size(), 1u);
    const Repository added = values.repositories().front();
    // The two paths differ here: git data comes from the chosen bare repository, while the project
    // root stays the folder that holds both.
    EXPECT_EQ(added.location.gitCommonDirectoryPath, zoo + "/a.git");
    EXPECT_EQ(added.location.projectRootPath, zoo);
    ASSERT_TRUE(added.bookmarkData);
    EXPECT_EQ(added.resolvedURL(), FileURL::directory(zoo));
    // Empties the list again, so the single repository found after the second import can only come
    // from that import.
    view->coordinator().removeRepository(added.id);

    // Where no bookmark can be made, granting the root itself goes on with the chosen repository.
    {
        // In force only inside this block; the missing bookmark data checked at the end shows its
        // effect.
        ScopedFakeSecurityScopedResources unbookmarkable;
        values.panelRequests.clear();
        // Answers are taken in order: the first picks b.git among the candidates, the second
        // grants access to the project root.
        values.panelAnswers = {zoo + "/b.git", zoo};
        imported = view->coordinator().importRepository(zoo);
        ASSERT_TRUE(pumpUntil([&] { return imported.isFinished(); }));
    }
    ASSERT_EQ(values.panelRequests.size(), 2u);
    EXPECT_EQ(values.panelRequests[1].directory, zoo);
    ASSERT_EQ(values.repositories().size(), 1u);
    EXPECT_EQ(values.repositories().front().location.gitCommonDirectoryPath, zoo + "/b.git");
    EXPECT_FALSE(values.repositories().front().bookmarkData);
}

TEST_F(WorkspaceWindowSheets, TheGeneratedBranchNameCarriesThePrefixOfAConfigurationWrittenAfterTheImport)
{
    // Added through its bare folder before the project had a ".brakelrc": no path is recorded.
    const std::string project = sandbox.makeBrakelProject("garden");
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    auto imported = view->coordinator().importRepository(project + "/garden.git");
    ASSERT_TRUE(pumpUntil([&] { return imported.isFinished(); }));
    ASSERT_EQ(values.repositories().size(), 1u);
    const Repository repository = values.repositories().front();
    ASSERT_TRUE(repository.isBrakel());
    // Fixes the starting point: the project is recognised, yet the stored location names no
    // configuration file, so the file written next has to be found without a recorded path.
    ASSERT_FALSE(repository.location.brakel->configurationPath);

    sandbox.write(project + "/.brakelrc", R"({"branchPrefix": "team"})");
    view->coordinator().presentNewWorktree(repository, NewWorktreeInitialFocus::name);
    ASSERT_TRUE(pumpUntil([&] { return view->newWorktreeSheet() && view->newWorktreeSheet()->isVisible(); }));
    QPointer<NewWorktreeSheet> sheet = view->newWorktreeSheet();
    // There is no poll before this check: the configuration has to be loaded by the time the sheet
    // is visible, or the first generated name would lack its prefix.
    EXPECT_TRUE(sheet->model()->brakelConfigurationLoad().loaded());
    // The configured "team" is joined with a slash, so the generated name starts with "team/". The
    // model and the text field are checked separately.
    EXPECT_TRUE(sheet->model()->newBranchName().starts_with("team/")) << sheet->model()->newBranchName();
    EXPECT_TRUE(sheet->formView()->branchNameField()->text().startsWith("team/"));
    // The monitor stored what it read for the sheet.
    ASSERT_TRUE(view->brakelMonitor().loadsByRepositoryID().contains(repository.id));
    EXPECT_EQ(view->brakelMonitor().loadsByRepositoryID().at(repository.id), sheet->model()->brakelConfigurationLoad());
    sheet->reject();
}

} // namespace
} // namespace tandril
