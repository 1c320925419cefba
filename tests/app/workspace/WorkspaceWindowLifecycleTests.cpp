/*
 * Drives a workspace window over real git repositories in a sandbox and checks what it loads,
 * watches and stops as it is shown, covered, activated or refreshed. Tests that need repositories
 * store their records before the view is built, because the first load works from them. Results
 * arrive through the event loop, so a test waits with pumpUntil for what must happen and with a
 * short pumpFor for what must not. Tests about call order hand the view a copied data client whose
 * functions write to a log from the threads they run on.
 */
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/accounts/HostingAccountsStore.h"
#include "app/ui/RelativeDateTicker.h"
#include "app/workspace/WorkspaceVisibilityObserver.h"
#include "app/workspace/statusbar/WorkspaceStatusBar.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/liveupdates/ChatLiveUpdateMonitor.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"
#include "app/workspace/repositories/BrakelConfigurationSection.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/sidebar/RepositorySidebarErrorView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/worktrees/BrakelConfigurationMonitor.h"
#include "core/PathForm.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <mutex>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// A window whose visibility the test decides.
class ScriptedVisibility final : public WorkspaceVisibilityPlatform {
public:
    // This answer and the minimised one are fixed, so exposure alone decides what the platform
    // reports.
    bool hasWindow() const override { return true; }
    bool isWindowExposed() const override { return exposed; }
    bool isWindowMinimized() const override { return false; }

    // The flag is stored before the signal goes out, so a listener that asks isWindowExposed from
    // its slot gets the new value. The signal is sent even when the value stays the same.
    void setExposed(bool value)
    {
        exposed = value;
        emit visibilityChanged();
    }

    // Change it through setExposed: a direct write sends no signal, and listeners would keep
    // acting on the old value.
    bool exposed = false;
};

// What the data client was asked, in order, from any thread.
struct CallLog {
    // Guards calls, which worker threads append to while the test thread empties it.
    std::mutex mutex;
    std::vector<std::string> calls;

    void add(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Moves the entries out and leaves an empty log under one lock, so no entry is lost between
    // two batches or handed out twice. Tests call it once after the first load to drop that load's
    // calls, and later batches then hold only the action under test.
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

// The members initialise in order before the constructor body runs, so the repository exists by
// the time git adds a worktree to it. Each test therefore starts with two worktrees in main: the
// primary one at index 0 of its snapshots and feature at index 1.
struct WorkspaceWindowLifecycle : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    // Only a path at this point; the folder is created by the worktree command in the constructor.
    std::string feature = sandbox.path("worktrees/feature");

    WorkspaceWindowLifecycle() { sandbox.git(main, {"worktree", "add", "-b", "feature", feature}); }

    // A window whose visibility is `visibility`'s; it starts hidden.
    ScriptedVisibility* visibility = nullptr;
    // The pointer stays null until the view calls the factory, so setExposed may be used only
    // after makeView. The fixture keeps the pointer to steer the object and does not delete it.
    WorkspaceView::Environment scriptedVisibility()
    {
        auto environment = values.environment(services());
        environment.makeVisibilityPlatform = [this](QWidget*) { return visibility = new ScriptedVisibility; };
        return environment;
    }

    // An identifier without an entry gets a shared empty list, which is static so that the
    // returned reference stays valid. Otherwise the reference points into the model's map, so
    // tests call this again after a refresh instead of keeping an earlier result.
    const std::vector<WorktreeSnapshot>& snapshots(WorkspaceView& view, const Uuid& id) const
    {
        static const std::vector<WorktreeSnapshot> none;
        auto found = view.model().worktreesByRepositoryID().find(id);
        return found == view.model().worktreesByRepositoryID().end() ? none : found->second;
    }
};

// The number of request models is the trace a health load leaves: 0 while hidden, 2 once exposed,
// 1 after feature is removed, and still 1 when a worktree is added behind a covered window.
TEST_F(WorkspaceWindowLifecycle, HealthLoadsOnlyWhileVisibleAndFollowsTheWorktrees)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView(scriptedVisibility());
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_EQ(snapshots(*view, repository.id).size(), 2u);

    // Hidden: the identity is computed, the load finishes at once.
    EXPECT_EQ(view->healthLoadID().worktrees.size(), 2u);
    EXPECT_FALSE(view->healthLoadID().visible);
    // Gives an unwanted load time to show itself; waiting on a condition cannot prove that nothing
    // happens.
    pumpFor(50ms);
    EXPECT_EQ(view->healthModel().requestModelCount(), 0u);

    // Visible: one request model per worktree.
    visibility->setExposed(true);
    ASSERT_TRUE(pumpUntil([&] { return view->healthModel().requestModelCount() == 2; }));
    EXPECT_TRUE(view->healthLoadID().visible);

    // A status change alone leaves the identity as it was.
    auto identity = view->healthLoadID();
    // An untracked file is enough to alter the status of feature without changing which worktrees
    // exist.
    sandbox.write(feature + "/dirty.txt", "unsaved");
    auto dirty = view->model().refreshRepository(repository);
    ASSERT_TRUE(pumpUntil([&] { return dirty.isFinished(); }));
    ASSERT_EQ(snapshots(*view, repository.id).size(), 2u);
    // Proves that the refresh noticed the new file. Without this check, an equal identity in the
    // next line could simply mean that the status had never changed.
    ASSERT_GT(snapshots(*view, repository.id)[1].status.changedCount, 0);
    EXPECT_EQ(view->healthLoadID().worktrees, identity.worktrees);

    // A removed worktree drops out of the identity and out of the health model.
    sandbox.git(main, {"worktree", "remove", "--force", feature});
    auto refreshed = view->model().refreshRepository(repository);
    ASSERT_TRUE(pumpUntil([&] { return refreshed.isFinished(); }));
    // Waited for separately, since the end of the refresh is not taken as proof that the health
    // model has already followed.
    ASSERT_TRUE(pumpUntil([&] { return view->healthModel().requestModelCount() == 1; }));
    EXPECT_EQ(view->healthLoadID().worktrees.size(), 1u);

    // Hidden again: nothing new is loaded.
    visibility->setExposed(false);
    ASSERT_TRUE(pumpUntil([&] { return !view->isWorkspaceVisible(); }));
    // The repository is back to two worktrees on disk, so a load that ignored visibility would
    // raise the count from 1 to 2.
    sandbox.git(main, {"worktree", "add", "-b", "later", sandbox.path("worktrees/later")});
    auto again = view->model().refreshRepository(repository);
    ASSERT_TRUE(pumpUntil([&] { return again.isFinished(); }));
    pumpFor(50ms);
    EXPECT_EQ(view->healthModel().requestModelCount(), 1u);
}

// The window's repeating timers that are running (the relative dates' one among them); a
// render or a delivery that is due once does not count.
int activeTimers(const QWidget& window)
{
    // The search is recursive, so timers owned by child widgets count too. A timer with no parent
    // inside the window would be missed, which is why the ticker is also asked directly at the end
    // of the next test.
    const auto timers = window.findChildren<QTimer*>();
    return static_cast<int>(std::count_if(timers.begin(), timers.end(),
                                          [](const QTimer* timer) { return timer->isActive() && !timer->isSingleShot(); }));
}

// The clock is values.now, moved by hand, and the ticker decides only when the label is worked out
// again. A jump of 26 h is longer than a day, so the text has to change: from "just now" to "1 d
// ago", and after another 26 h, 52 h in all, to "2 d ago".
TEST_F(WorkspaceWindowLifecycle, RelativeDatesMoveOnOnlyWhileTheWindowCanBeSeen)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView(scriptedVisibility());
    visibility->setExposed(true);
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, snapshots(*view, repository.id).back().path);
    // With a tick every 20 ms, the 100 ms wait further down would span about five ticks, so a text
    // that has not moved by then means that ticking stopped.
    view->dateTicker().setInterval(20ms);
    auto refreshText = [&] { return view->statusBar()->refreshLabel()->text(); };
    // Dereferences the time of the last refresh, so it may be called only once that is set. The
    // first wait below checks this ahead of the comparison and relies on the && to stop early.
    auto expected = [&] {
        return "Refreshed " + elapsedText(*view->statusBar()->inputs().lastRefreshedAt, values.now);
    };
    ASSERT_TRUE(pumpUntil([&] { return view->statusBar()->inputs().lastRefreshedAt && refreshText() == expected(); }));

    // Time passes with nothing else changing: the text follows.
    values.now += 26h;
    ASSERT_TRUE(pumpUntil([&] { return refreshText() == expected(); })) << refreshText().toStdString();

    // Covered or minimised: nothing ticks; seen again, the text is current at once.
    visibility->setExposed(false);
    ASSERT_TRUE(pumpUntil([&] { return !view->isWorkspaceVisible(); }));
    // Taken after the window counts as invisible and before the clock moves, so a single later
    // tick would make the label differ from it.
    const QString frozen = refreshText();
    values.now += 26h;
    pumpFor(100ms);
    EXPECT_EQ(refreshText(), frozen);
    EXPECT_EQ(activeTimers(*view), 0);
    visibility->setExposed(true);
    ASSERT_TRUE(pumpUntil([&] { return refreshText() == expected(); }));

    // Hidden: nothing ticks either.
    view->hide();
    // This case differs from the covered one: the scripted platform still reports an exposed
    // window, and only the widget itself has been hidden.
    pumpFor(50ms);
    EXPECT_EQ(activeTimers(*view), 0);
    EXPECT_FALSE(view->dateTicker().isRunning());
}

TEST_F(WorkspaceWindowLifecycle, HostingAccountsReachTheHealthIdentityAndTheInspector)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto environment = values.environment(services());
    // The test keeps its own handle to this shared value, which lets it change the accounts after
    // the view was built and see whether the change gets through. The value starts as an empty
    // list.
    auto accounts = SharedValue::forKey(
        std::make_shared<InMemoryKey<HostingAccounts>>(QStringLiteral("lifecycleAccounts"), HostingAccounts{}));
    environment.hostingAccounts = accounts;
    auto view = makeView(std::move(environment));
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, snapshots(*view, repository.id).front().path);
    // The inspector has to have a context first; otherwise the empty account list checked next
    // could belong to an inspector that was not filled yet.
    ASSERT_TRUE(pumpUntil([&] { return view->worktreeInspector()->inputs().context.has_value(); }));
    EXPECT_TRUE(view->worktreeInspector()->inputs().hosting.accounts.empty());

    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "octo", HostingAccount::Method::cli};
    accounts->set(HostingAccounts{account});
    // Both readers must end up with the same list: the inspector's inputs are waited for here, and
    // the health identity is compared right after.
    ASSERT_TRUE(pumpUntil([&] { return view->worktreeInspector()->inputs().hosting.accounts == HostingAccounts{account}; }));
    EXPECT_EQ(view->healthLoadID().accounts, HostingAccounts{account});
}

// Two records of one repository list the same worktree paths: each path counts once, for the
// first repository in workspace order, and nothing fails.
TEST_F(WorkspaceWindowLifecycle, AWorktreePathListedByTwoRepositoriesCountsForTheFirst)
{
    // Two calls for the same folder yield two records. The checks below depend on their
    // identifiers being different, since worktrees and revisions are looked up by them.
    auto first = resolved(main);
    auto second = resolved(main);
    values.storeRepositories({first, second});
    // Hidden, so the sidebar, which needs one row per path, lists neither record's worktrees;
    // health covers hidden worktrees too.
    values.preferences->withLock([&](std::any& value) {
        // Listing the first record is enough, because the second one names the same paths. This
        // runs before the view is built, so the first load already finds them hidden.
        for (const auto& worktree : git->worktrees(first)) {
            // The cast is to a reference, so the insertion reaches the stored preferences; a cast
            // by value would change a copy. It throws if the shared value holds another type.
            std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.insert(worktree.path);
        }
    });
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_EQ(snapshots(*view, first.id).size(), 2u);
    ASSERT_EQ(snapshots(*view, second.id).size(), 2u);
    ASSERT_TRUE(view->sidebar()->displayedGroups()[0].allWorktrees.empty());
    // A change of everything raises the second record's revision only.
    auto changed = view->model().refreshChangedWorktrees(second, ChangedPaths::everything());
    ASSERT_TRUE(pumpUntil([&] { return changed.isFinished(); }));
    // Precondition for the revision check: with equal revisions, the result could not tell which
    // of the two records it was taken from.
    ASSERT_NE(view->model().gitMetadataRevision(first.id), view->model().gitMetadataRevision(second.id));

    auto worktrees = view->healthWorktrees();
    // Four snapshots, two for each record, come down to two entries.
    ASSERT_EQ(worktrees.size(), 2u);
    EXPECT_EQ(worktrees[0].path, snapshots(*view, first.id)[0].path);
    EXPECT_EQ(worktrees[1].path, snapshots(*view, first.id)[1].path);
    auto revisions = view->healthRevisions();
    ASSERT_EQ(revisions.size(), 2u);
    // The lookup with at() throws for a missing path, so a worktree without a revision fails the
    // test as well.
    for (const auto& worktree : worktrees) EXPECT_EQ(revisions.at(worktree.path), view->model().gitMetadataRevision(first.id));

    // The health load runs over the two paths, and an explicit refresh ends.
    ASSERT_TRUE(pumpUntil([&] { return view->healthModel().requestModelCount() == 2; }));
    // The count must still be 2 afterwards: a refresh over both records may not add a second
    // request model for a path.
    auto refresh = view->refreshWorkspace();
    ASSERT_TRUE(pumpUntil([&] { return refresh.isFinished(); }));
    EXPECT_EQ(view->healthModel().requestModelCount(), 2u);
}

TEST_F(WorkspaceWindowLifecycle, TheFirstWorktreeTipFollowsTheSelectedRepository)
{
    // This record has two worktrees, the primary one and feature, while the other has just its
    // primary one. The parameter should thus be true for single alone.
    auto withLinked = resolved(main);
    auto single = resolved(sandbox.makeRepository("single"));
    values.storeRepositories({withLinked, single});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    auto tip = [&] { return tips.parameter(TipParameter::selectedRepositoryHasSingleWorktree); };

    values.select(single.id, std::nullopt);
    ASSERT_TRUE(pumpUntil(tip));
    EXPECT_EQ(view->firstWorktreeTipEligibility().selectedRepositoryWorktreeCount, 1);
    // Selected through a worktree this time, where single is selected as a repository. The count
    // comes from the repository in both cases.
    values.select(withLinked.id, snapshots(*view, withLinked.id)[1].path);
    ASSERT_TRUE(pumpUntil([&] { return !tip(); }));
    EXPECT_EQ(view->firstWorktreeTipEligibility().selectedRepositoryWorktreeCount, 2);
    // Brings the parameter back to true, so that clearing the selection has something to turn off.
    // Without this step the last wait would succeed at once and prove nothing.
    values.select(single.id, std::nullopt);
    ASSERT_TRUE(pumpUntil(tip));
    values.select(std::nullopt, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !tip(); }));
    EXPECT_FALSE(view->firstWorktreeTipEligibility().selectedRepositoryWorktreeCount);
}

TEST_F(WorkspaceWindowLifecycle, RefreshFetchesOneRepositoryAtATimeBeforeListingWorktrees)
{
    std::string other = sandbox.makeRepository("other");
    auto first = resolved(main);
    auto second = resolved(other);
    values.storeRepositories({first, second});
    // Captured by reference in the client's functions, and declared before the view so that it is
    // destroyed after it.
    CallLog log;
    LiveServices recorded = services();
    // A copy, so the functions replaced below affect this test's view and leave the client it was
    // copied from alone.
    auto client = std::make_shared<WorkspaceDataClient>(*recorded.dataClient);
    client->fetchRepository = [&log](const Repository& repository, std::stop_token) {
        log.add("fetch " + repository.name);
        // Long enough for an overlapping fetch to show up in the log.
        std::this_thread::sleep_for(30ms);
        log.add("fetched " + repository.name);
        // Thrown after both entries are logged, so the failure leaves the expected sequence
        // unchanged. It makes the first repository fail, which shows that the second is still
        // fetched and both are still listed.
        if (repository.name == "repo") throw std::runtime_error("no route to the remote");
    };
    // The original function is saved before the member is replaced. A wrapper that called
    // client->worktrees instead would call itself without end.
    auto listWorktrees = client->worktrees;
    client->worktrees = [&log, listWorktrees](const Repository& repository, std::stop_token stop) {
        log.add("list " + repository.name);
        return listWorktrees(repository, stop);
    };
    recorded.dataClient = client;
    auto view = makeView(values.environment(recorded));
    ASSERT_TRUE(waitForLoad(*view));
    // Drops the calls made by the first load, which would otherwise upset the count of six below.
    log.take();

    auto refresh = view->refreshWorkspace();
    ASSERT_TRUE(pumpUntil([&] { return refresh.isFinished(); }, 20s));
    auto calls = log.take();
    // Two entries for each of the two fetches and one for each listing make six. Had the fetches
    // overlapped, "fetch other" would stand before "fetched repo".
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4),
              (std::vector<std::string>{"fetch repo", "fetched repo", "fetch other", "fetched other"}));
    // Both listings come after the last fetch, in whatever order the pool runs them.
    EXPECT_EQ(std::set<std::string>(calls.begin() + 4, calls.end()), (std::set<std::string>{"list repo", "list other"}));
    // The failed fetch is the health model's to report; the refresh went on.
    EXPECT_EQ(view->healthModel().refreshErrors().count(first.id), 1u);
    EXPECT_EQ(view->healthModel().refreshErrors().count(second.id), 0u);

    // One repository: its fetch, then its listing.
    auto one = view->refreshRepository(second);
    ASSERT_TRUE(pumpUntil([&] { return one.isFinished(); }, 20s));
    // With one repository there is a single listing, so the full order can be compared, not just
    // the set of names.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"fetch other", "fetched other", "list other"}));
}

// The refresh of every repository has the Brakel configurations read again and stored before it
// lists a worktree; refreshing one repository syncs them only for a repository with Brakel
// metadata.
TEST_F(WorkspaceWindowLifecycle, RefreshesReadTheBrakelConfigurationsInTheirTurn)
{
    std::string project = sandbox.makeBrakelProject("project", R"({"branchPrefix": "one/"})");
    auto brakel = resolved(project);
    auto plain = resolved(main);
    ASSERT_TRUE(brakel.isBrakel());
    values.storeRepositories({brakel, plain});
    CallLog log;
    LiveServices recorded = services();
    auto client = std::make_shared<WorkspaceDataClient>(*recorded.dataClient);
    // Does nothing and logs nothing, so the log holds configuration reads and listings alone.
    client->fetchRepository = [](const Repository&, std::stop_token) {};
    auto readConfiguration = client->brakelConfiguration;
    client->brakelConfiguration = [&log, readConfiguration](const Repository& repository) {
        log.add("read " + repository.name);
        // Slow enough for a listing that does not wait to show up before the read ends.
        std::this_thread::sleep_for(100ms);
        return readConfiguration(repository);
    };
    auto listWorktrees = client->worktrees;
    client->worktrees = [&log, listWorktrees](const Repository& repository, std::stop_token stop) {
        log.add("list " + repository.name);
        return listWorktrees(repository, stop);
    };
    recorded.dataClient = client;
    auto view = makeView(values.environment(recorded));
    ASSERT_TRUE(waitForLoad(*view));
    // The end of the load does not imply that the monitor is done. A read still under way could
    // log its entry after the log is emptied and spoil the count.
    ASSERT_TRUE(pumpUntil([&] { return !view->brakelMonitor().isReading(); }));
    log.take();

    // Every repository: the configuration is stored before the first listing starts.
    auto refresh = view->refreshWorkspace();
    ASSERT_TRUE(pumpUntil([&] { return refresh.isFinished(); }, 20s));
    auto calls = log.take();
    // One read, because only project has Brakel metadata, plus one listing for each of the two
    // repositories.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], "read project");
    EXPECT_EQ(std::set<std::string>(calls.begin() + 1, calls.end()), (std::set<std::string>{"list project", "list repo"}));

    // One repository without Brakel metadata: no configuration is read.
    auto one = view->refreshRepository(plain);
    ASSERT_TRUE(pumpUntil([&] { return one.isFinished(); }, 20s));
    EXPECT_EQ(log.take(), (std::vector<std::string>{"list repo"}));
    // One with it: the monitor is synced, which reads it again.
    auto other = view->refreshRepository(brakel);
    // The refresh and the monitor's read are both waited for, and their entries are compared as a
    // set, because the test does not fix which is logged first.
    ASSERT_TRUE(pumpUntil([&] { return other.isFinished() && !view->brakelMonitor().isReading(); }, 20s));
    calls = log.take();
    EXPECT_EQ(std::set<std::string>(calls.begin(), calls.end()), (std::set<std::string>{"read project", "list project"}));
}

TEST_F(WorkspaceWindowLifecycle, ActivationReloadsBrakelConfigurationsAndTheRepositoryPageFollows)
{
    std::string project = sandbox.makeBrakelProject("project", R"({"branchPrefix": "one/"})");
    auto repository = resolved(project);
    ASSERT_TRUE(repository.isBrakel());
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(view->brakelMonitor().isTracked(repository.id));
    values.select(repository.id, std::nullopt);
    // The null check comes first because the page may not exist yet, and a null page would compare
    // equal to a null current detail.
    ASSERT_TRUE(pumpUntil([&] { return view->repositoryDetail() && view->currentDetail() == view->repositoryDetail(); }));
    auto* section = view->repositoryDetail()->configurationSection();
    ASSERT_TRUE(section);
    // Looks through the row values, not the titles, and reads them anew on each call, so it can
    // serve as a wait condition while the section changes.
    auto showsPrefix = [&](const char* prefix) {
        for (const auto& [title, value] : section->rowTexts()) {
            if (value.contains(QString::fromLatin1(prefix))) return true;
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return showsPrefix("one/"); }));

    sandbox.write(project + "/.brakelrc", R"({"branchPrefix": "two/"})");
    // Stands in for switching back to the application: the signal is emitted by hand, so no other
    // application is needed.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    // Checked without pumping in between: at this moment the entry must still count as loaded,
    // although the new prefix may not have been read yet.
    EXPECT_TRUE(view->brakelMonitor().loadsByRepositoryID().at(repository.id).loaded());
    ASSERT_TRUE(pumpUntil([&] { return showsPrefix("two/"); }));

    // A window that went away keeps its monitors stopped; the configurations still reload.
    view->hide();
    EXPECT_FALSE(view->isWorkspaceVisible());
    EXPECT_FALSE(view->gitMonitor().hasWatcher());
    sandbox.write(project + "/.brakelrc", R"({"branchPrefix": "three/"})");
    // Passes through the inactive state first, so that the second activation is a change from the
    // last state announced.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(view->gitMonitor().hasWatcher());
    EXPECT_FALSE(view->chatMonitor().hasWatcher());
    // Read off the main thread, so it arrives a moment later.
    EXPECT_TRUE(pumpUntil([&] {
        // Asks the monitor, not the page, because the page was hidden along with its window.
        return view->brakelMonitor().loadsByRepositoryID().at(repository.id).configuration()->branchPrefix == "three/";
    }));
}

TEST_F(WorkspaceWindowLifecycle, ActivationWhileInvisibleRediscoversTasksAndLeavesTheMonitorsStopped)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView(scriptedVisibility());
    ASSERT_TRUE(waitForLoad(*view));
    visibility->setExposed(true);
    // Selects feature, the worktree that later receives the package.json.
    values.select(repository.id, snapshots(*view, repository.id)[1].path);
    // Both conditions matter: the watcher must be running before it can be seen to stop, and
    // discovery must have settled on the selected worktree before its empty result means anything.
    ASSERT_TRUE(pumpUntil([&] {
        return view->gitMonitor().hasWatcher() && view->taskDiscovery().resolvedWorktreeID() == values.currentSelection().worktreeID;
    }));
    // Starting from no tasks, any task found later must come from the file written below.
    ASSERT_TRUE(view->taskDiscovery().tasks().empty());

    visibility->setExposed(false);
    ASSERT_TRUE(pumpUntil([&] { return !view->gitMonitor().hasWatcher(); }));
    // Changed while another application was in front; the file watch's own reload waits on the
    // fake clock, so only the activation can find it.
    sandbox.write(feature + "/package.json", R"({"scripts": {"test": "jest"}})");
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(pumpUntil([&] { return !view->taskDiscovery().tasks().empty(); }));
    // The activation found the new task, yet it must not have brought the monitors back while the
    // window is still covered.
    EXPECT_FALSE(view->gitMonitor().hasWatcher());
    EXPECT_FALSE(view->chatMonitor().hasWatcher());
}

TEST_F(WorkspaceWindowLifecycle, ShowingTheWindowAgainRestartsItsLoadAndMonitors)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(pumpUntil([&] { return view->isWorkspaceVisible() && view->gitMonitor().hasWatcher(); }));

    view->hide();
    // Read without pumping, so hide() has to stop the watcher and clear its repositories before it
    // returns. Showing the window again may take effect later and is waited for.
    EXPECT_FALSE(view->isWorkspaceVisible());
    EXPECT_FALSE(view->gitMonitor().hasWatcher());
    EXPECT_TRUE(view->gitMonitor().repositories().empty());

    view->show();
    ASSERT_TRUE(pumpUntil([&] { return view->isWorkspaceVisible() && view->gitMonitor().hasWatcher(); }));
    EXPECT_TRUE(view->hasLoadedWorkspace());
}

TEST_F(WorkspaceWindowLifecycle, TheGitServiceFollowsItsThreePreferencesOnly)
{
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    // Comparing this pointer with the current one is how the test sees a rebuild: equal means the
    // service was kept, different means a new one was made.
    auto built = view->gitService();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->worktreesRootURL, values.currentPreferences().worktreesRootURL());
    auto coordinatorGit = view->coordinator().git;
    // Changes the stored preferences in place through the shared value, which is the way the
    // window learns of them.
    auto edit = [&](const std::function<void(WorkspacePreferences&)>& change) {
        values.preferences->withLock([&](std::any& value) { change(std::any_cast<WorkspacePreferences&>(value)); });
    };

    // Hidden worktrees and collapsed repositories leave the service alone.
    edit([](WorkspacePreferences& preferences) { preferences.hiddenWorktreePaths.insert("/somewhere"); });
    edit([](WorkspacePreferences& preferences) { preferences.collapsedRepositoryIDs.insert(Uuid::random()); });
    // Leaves time for an unwanted rebuild before the pointers are compared.
    pumpFor(50ms);
    EXPECT_EQ(view->gitService(), built);

    // Without a trailing slash the root is still taken as a folder.
    std::string root = sandbox.path("elsewhere");
    edit([&](WorkspacePreferences& preferences) { preferences.worktreesRootPath = root; });
    ASSERT_TRUE(pumpUntil([&] { return view->gitService() != built; }));
    EXPECT_EQ(view->gitService()->worktreesRootURL, standardizePath(root));
    // The coordinator must be renewed together with the service, or its operations would go on
    // using the old root.
    EXPECT_NE(view->coordinator().git, coordinatorGit);

    // A new baseline before each change. Against the first service the next wait would succeed at
    // once, since the root change has already replaced it.
    built = view->gitService();
    edit([](WorkspacePreferences& preferences) { preferences.worktreePathTemplate = "{repo}/trees"; });
    ASSERT_TRUE(pumpUntil([&] { return view->gitService() != built; }));
    EXPECT_EQ(view->gitService()->worktreePathTemplate, "{repo}/trees");

    built = view->gitService();
    // For the shell path the rebuild itself is the whole check; no field of the new service is
    // compared.
    edit([](WorkspacePreferences& preferences) { preferences.terminalSettings.shellPath = "/bin/sh"; });
    ASSERT_TRUE(pumpUntil([&] { return view->gitService() != built; }));
}

TEST_F(WorkspaceWindowLifecycle, InjectedGitOperationsSurviveARebuildAndCoordinatorsOutliveNoModel)
{
    auto environment = values.environment(services());
    // Kept by the test so that the pointer held by the coordinator can be compared with it after
    // the rebuild.
    auto injected = std::make_shared<RepositoryGitOperations>(RepositoryGitOperations::live(git));
    environment.git = injected;
    auto view = makeView(std::move(environment));
    ASSERT_TRUE(waitForLoad(*view));
    values.preferences->withLock(
        [&](std::any& value) { std::any_cast<WorkspacePreferences&>(value).worktreePathTemplate = "{repo}-x"; });
    // Confirms that the service really was rebuilt; only then does the next check show that the
    // injected operations outlasted it.
    ASSERT_TRUE(pumpUntil([&] { return view->gitService()->worktreePathTemplate == "{repo}-x"; }));
    EXPECT_EQ(view->coordinator().git, injected);

    // A coordinator reconciles the selection only while the window holds the model it was built with.
    auto coordinator = view->coordinator();
    // This coordinator is a copy that outlives the window. After the reset it must still be
    // callable and answer false, so it cannot depend on the model being alive.
    EXPECT_TRUE(coordinator.shouldReconcileSelection());
    view.reset();
    EXPECT_FALSE(coordinator.shouldReconcileSelection());
}

TEST_F(WorkspaceWindowLifecycle, TheRepositoryPageShowsARefreshErrorUntilARetrySucceeds)
{
    std::string later = sandbox.path("later");
    // Built by hand, because its folder does not exist yet. The load still finishes and records an
    // error under this identifier.
    Repository missing(Uuid::random(), "later", later);
    values.storeRepositories({missing});
    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(view->model().errorsByRepositoryID().contains(missing.id));
    values.select(missing.id, std::nullopt);
    // isVisibleTo asks whether the banner would show within the window, so the answer does not
    // depend on the window itself being on screen.
    ASSERT_TRUE(pumpUntil([&] {
        return view->repositoryErrorView() && view->repositoryErrorView()->isVisibleTo(view.get());
    }));
    auto* banner = view->repositoryErrorView();
    EXPECT_EQ(banner->messageLabel()->text().toStdString(), view->model().errorsByRepositoryID().at(missing.id));
    // Plain text keeps characters such as < in a path or message from being read as markup.
    EXPECT_EQ(banner->messageLabel()->textFormat(), Qt::PlainText);

    // Reselect asks where the repository went.
    banner->reselectButton()->click();
    // Counts the request alone. The record keeps its old path, which the retry below depends on.
    ASSERT_TRUE(pumpUntil([&] { return values.panelRequests.size() == 1; }));

    // The folder appears; retrying clears the error and the banner goes.
    std::filesystem::rename(sandbox.makeRepository("staged"), later);
    // The repository was made under another name and then renamed, so the path went from absent to
    // complete in one step before this click.
    banner->retryButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return !view->model().errorsByRepositoryID().contains(missing.id); }, 20s));
    // The banner is hidden and not deleted, so the pointer taken earlier is still used here.
    ASSERT_TRUE(pumpUntil([&] { return !banner->isVisibleTo(view.get()); }));
    EXPECT_EQ(snapshots(*view, missing.id).size(), 1u);
}

} // namespace
} // namespace tandril
