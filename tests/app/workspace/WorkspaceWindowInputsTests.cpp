// Every input of the window's panes against the source it comes from: each row changes one
// source the way its owner does (a model, a shared value, the settings pane, a row's menu) while
// the window is quiet, with no activation and nothing else that would render, and waits for the
// pane to show the change. A source that the window does not follow leaves its row waiting.

#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "app/accounts/HostingAccountsStore.h"
#include "app/dock/DockJobStatusController.h"
#include "app/settings/WorktreeDefaultsSettingsView.h"
#include "app/ui/AppText.h"
#include "app/ui/PulsingDot.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/FakeToolLaunches.h"
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryInspectorView.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QStandardItemModel>
#include <QToolButton>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// Holds every worktree listing while closed, so a refresh stays in flight.
struct ListingGate {
    // Shared rather than plain, so the operations wrap() returns and the test read the same flag,
    // even if they outlive the gate. It starts open, so listings run straight through until a row
    // closes it.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);

    // The returned operation sleeps in 2 ms steps while the gate is closed, then hands over to the
    // wrapped one. A stop request also ends the wait, so a cancelled refresh does not hang on a
    // gate nobody opens.
    TandrilModel::WorktreesOperation wrap(TandrilModel::WorktreesOperation inner) const
    {
        return [inner, closed = closed](const Repository& repository, std::stop_token stop) {
            while (*closed && !stop.stop_requested()) std::this_thread::sleep_for(2ms);
            // Reached after a cancelled wait too, and it is then up to the wrapped operation to
            // notice the stop token, which it receives unchanged.
            return inner(repository, stop);
        };
    }
};

// Adds to the base fixture two repositories, one of them with a linked worktree, and sources that
// the rows can change by hand: a dock with a command runner, recorded tool launches, a listing
// gate, hosting accounts and a served pull request. Tests should declare the window as a local, so
// that it is destroyed before the members it points to.
struct WorkspaceWindowInputs : testing::WorkspaceWindowFixture {
    std::string main = sandbox.makeRepository("repo");
    // Just a path at this point; the constructor body creates the worktree there once the
    // repository exists.
    std::string feature = sandbox.path("worktrees/feature");
    std::string otherFolder = sandbox.makeRepository("other");
    // Must stay above the dock: members are built in order and destroyed in reverse, so the
    // settings file has its folder for the dock's whole life.
    QTemporaryDir dockFolder;
    DockJobStatusController dock{scheduler, DockJobRenderer::testValue(), testing::runUntilStopped(),
                                 std::make_shared<QSettings>(dockFolder.filePath("dock.ini"), QSettings::IniFormat)};
    testing::FakeToolLaunches launches;
    ListingGate gate;
    // Kept in memory and empty at first, so the hosting row can bring in the first account and no
    // account of the machine's user plays a part.
    std::shared_ptr<SharedValue> accounts = SharedValue::forKey(
        std::make_shared<InMemoryKey<HostingAccounts>>(QStringLiteral("inputsAccounts"), HostingAccounts{}));
    HostingRemote remote{"github.com", "octo/repo", "feature"};
    // The merged request of the feature worktree's head, served once an account is connected.
    std::shared_ptr<std::optional<HostedPullRequest>> merged = std::make_shared<std::optional<HostedPullRequest>>();

    // Creates the branch and its worktree in one step, so the repository has two worktrees, on
    // main and on feature, before any window loads it.
    WorkspaceWindowInputs() { sandbox.git(main, {"worktree", "add", "-b", "feature", feature}); }

    // Builds a shown window over the fixture's services, with the worktree listing, hosting
    // remote, pull requests, tool launcher, accounts and tool suggestions replaced by ones the
    // tests control.
    std::unique_ptr<WorkspaceView> makeWindow()
    {
        auto live = services();
        // A copy of the client, so the overrides below stay out of the one services() returned
        // while its other operations are kept.
        auto data = std::make_shared<WorkspaceDataClient>(*live.dataClient);
        // The right-hand side is read first, so the gate wraps the original listing and not
        // itself.
        data->worktrees = gate.wrap(data->worktrees);
        // Gives a remote just to paths containing "feature". The main checkout under "repo" gets
        // none, so pull requests concern the linked worktree alone.
        data->hostingRemote = [remote = remote](const std::string& path, std::stop_token) -> std::optional<HostingRemote> {
            if (path.find("feature") == std::string::npos) return std::nullopt;
            return remote;
        };
        // The captured pointer is read at the time of the call: a request stored later is served
        // by the next load, and until then the answer is an empty list, which still counts as a
        // successful load.
        data->pullRequests = [merged = merged](const HostingRemote&, const HostingAccount&, std::stop_token) {
            return *merged ? std::vector<HostedPullRequest>{**merged} : std::vector<HostedPullRequest>{};
        };
        live.dataClient = data;
        auto environment = values.environment(std::move(live));
        environment.launchTool = launches.launcher();
        environment.hostingAccounts = accounts;
        // One fixed suggestion, whatever tools are passed in or installed on the machine, so the
        // rows can count on exactly one.
        environment.suggestTools = [](const std::vector<WorkspaceTool>&) {
            return std::vector<ToolSuggestion>{
                {"Code", "code.desktop", "/usr/share/applications/code.desktop", ToolSuggestion::Category::editor, {}}};
        };
        auto view = std::make_unique<WorkspaceView>(std::move(environment),
                                                    ShellServices{updates, tips, commandActions, &dock});
        view->resize(1200, 700);
        // Rows depend on a shown window: the sidebar needs laid-out rows for its menu, and the
        // update pill is checked for visibility.
        view->show();
        return view;
    }

    std::string canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }

    // Waits until no render is due and none has run for a while: the next render can only come
    // from the source a row changes.
    static void settle(WorkspaceView& view)
    {
        auto& renders = view.renderScheduler();
        // No render count is negative, so the first check always sees a change and starts the
        // quiet period from there.
        int count = -1;
        auto since = std::chrono::steady_clock::now();
        pumpUntil([&] {
            auto now = std::chrono::steady_clock::now();
            // A pending render restarts the clock just as a finished one does. With the last
            // render at 150 ms, for example, the wait ends after 350 ms and not after 200 ms.
            if (renders.isScheduled() || renders.renderCount() != count) {
                count = renders.renderCount();
                since = now;
                return false;
            }
            return now - since > 200ms;
        });
    }

    // Opens the sidebar's context menu of `path`'s row with a real event and triggers `title`.
    static void chooseFromRowMenu(WorkspaceView& view, const std::string& path, const QString& title)
    {
        auto& outline = view.sidebar()->outline();
        QPointer<QMenu> opened;
        auto connection = QObject::connect(&outline, &SidebarOutlineView::menuOpened, [&](QMenu* menu) { opened = menu; });
        const QRect row = outline.visualRect(outline.outlineModel().indexFor(SidebarContentID::worktree(path)));
        ASSERT_TRUE(row.isValid()) << path;
        // The row's rectangle is in viewport coordinates, so the event goes to the viewport, with
        // its global position mapped from there too.
        QContextMenuEvent event(QContextMenuEvent::Mouse, row.center(), outline.viewport()->mapToGlobal(row.center()));
        // sendEvent delivers before it returns, so the menu must have been announced by the next
        // lines; no event loop runs in between.
        QApplication::sendEvent(outline.viewport(), &event);
        QObject::disconnect(connection);
        ASSERT_TRUE(opened);
        QAction* chosen = nullptr;
        // Actions are matched by their visible text, which makes the lookup also a check that the
        // menu offers this title in the row's present state.
        for (QAction* action : opened->actions()) {
            if (action->text() == title) chosen = action;
        }
        ASSERT_TRUE(chosen) << title.toStdString();
        chosen->trigger();
        opened->close();
    }

    // Looks through the groups the sidebar displays, not the model, so a worktree that is listed
    // but hidden counts as not shown. Paths are compared as strings: pass the canonical form.
    static bool rowShown(const WorkspaceView& view, const std::string& path)
    {
        for (const auto& group : view.sidebar()->displayedGroups()) {
            for (const auto& worktree : group.allWorktrees) {
                if (worktree.path == path) return true;
            }
        }
        return false;
    }
};

// Runs a table of changes against one window. The rows are not independent: each starts from the
// state the earlier ones left, so a third worktree is added, hidden and finally removed, and a row
// that is moved or dropped can break later ones.
TEST_F(WorkspaceWindowInputs, EveryPaneInputFollowsItsSource)
{
    auto repository = resolved(main);
    auto other = resolved(otherFolder);
    values.storeRepositories({repository, other});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    // Snapshots are compared by path string, so symbolic links in the sandbox path must be
    // resolved first. The third path stays unresolved here because canonical() throws for a folder
    // that does not exist yet; the rows resolve it after creating it.
    const std::string mainPath = canonical(main);
    const std::string featurePath = canonical(feature);
    const std::string thirdPath = sandbox.path("worktrees/third");
    values.select(repository.id, featurePath);
    // Later rows read the selected worktree's panes, so the first selection has to arrive before
    // the table starts.
    ASSERT_TRUE(pumpUntil([&] { return view->worktreeDetail()->inputs().context.has_value(); }));

    // These accessors fetch the inputs again on each call and spell out a reference return type,
    // so a polled condition sees the pane's current values and not a copy from the start.
    auto sidebar = [&]() -> const SidebarInputs& { return view->sidebar()->inputs(); };
    auto detail = [&]() -> const WorkspaceDetailView::Inputs& { return view->worktreeDetail()->inputs(); };
    auto inspector = [&]() -> const WorkspaceInspectorContentView::Inputs& { return view->worktreeInspector()->inputs(); };
    auto status = [&]() -> const WorkspaceStatusBarInputs& { return view->statusBar()->inputs(); };
    // With no worktree selected this gives an empty string, which equals none of the expected
    // paths.
    auto selectedPath = [&] { return detail().context ? detail().context->worktree.path : std::string(); };
    // One command value for all the start and stop rows, so that a stop names the same command id
    // as its start. It is handed to the runner and not stored among the repository's commands.
    const RepositoryCommand build{Uuid::random(), repository.id, "Build", "make"};
    // Copies taken while there are just two worktrees: main is listed first and feature last, as
    // the assertion below confirms for feature. Later refreshes do not alter them.
    WorktreeSnapshot mainSnapshot = view->model().worktreesByRepositoryID().at(repository.id).front();
    WorktreeSnapshot featureSnapshot = view->model().worktreesByRepositoryID().at(repository.id).back();
    ASSERT_EQ(featureSnapshot.path, featurePath);
    // Declared outside the table so the pane lives on after the row that creates it, while the
    // window is polled.
    std::unique_ptr<WorktreeDefaultsSettingsView> settingsPane;
    // Filled in by the refresh row just before its change and compared in its condition, as that
    // row can only ask for values that differ from the earlier ones.
    std::optional<Date> refreshedBefore;
    std::uint64_t revisionBefore = 0;

    // The name is printed on failure, change runs once, and follows is polled until it holds. Both
    // functions capture the test's locals by reference.
    struct Row {
        const char* name;
        std::function<void()> change;
        std::function<bool()> follows;
    };
    const std::vector<Row> rows = {
        // --- Sidebar ---
        {"selection -> sidebar, detail, inspector, toolbar",
         [&] { values.select(repository.id, mainPath); },
         [&] {
             // All four panes must agree at the same moment. The title expected is "main", not the
             // folder name "repo".
             return sidebar().selection.worktreeID == mainPath && selectedPath() == mainPath &&
                    inspector().context && inspector().context->worktree.path == mainPath &&
                    view->toolbar()->titleLabel()->text() == "main";
         }},
        {"selection back to the linked worktree",
         [&] { values.select(repository.id, featurePath); },
         [&] { return selectedPath() == featurePath && view->toolbar()->titleLabel()->text() == "feature"; }},
        {"repository order -> sidebar",
         [&] { values.storeRepositories({other, repository}); },
         [&] { return !sidebar().repositories.empty() && sidebar().repositories[0].id == other.id; }},
        {"worktree snapshots -> sidebar rows",
         [&] {
             // Git makes the worktree behind the window's back; the refresh is what lets the model
             // find it. Its canonical path is taken in the condition, when the folder exists.
             sandbox.git(main, {"worktree", "add", "-b", "third", thirdPath});
             view->model().refreshRepository(repository);
         },
         [&] { return rowShown(*view, canonical(thirdPath)); }},
        {"organization, through the row's menu -> sidebar and inspector",
         [&] { chooseFromRowMenu(*view, featurePath, appText("worktreePinAction")); },
         [&] {
             return sidebar().organization.options(repository.id).pinnedPaths.contains(featurePath) &&
                    inspector().organization.options(repository.id).pinnedPaths.contains(featurePath);
         }},
        {"the pin the row's menu offers follows the organization",
         [&] { chooseFromRowMenu(*view, featurePath, appText("worktreeUnpinAction")); },
         [&] { return !sidebar().organization.options(repository.id).pinnedPaths.contains(featurePath); }},
        {"hidden worktrees, through the row's menu -> sidebar rows",
         [&] { chooseFromRowMenu(*view, canonical(thirdPath), appText("worktreeHideAction")); },
         [&] { return !rowShown(*view, canonical(thirdPath)) && sidebar().hiddenWorktreePaths.contains(canonical(thirdPath)); }},
        {"collapsed repositories -> sidebar",
         [&] {
             // The value is edited in place under its lock. Collapsing the other repository leaves
             // alone the group whose worktrees the remaining rows look at.
             values.preferences->withLock(
                 [&](std::any& value) { std::any_cast<WorkspacePreferences&>(value).collapsedRepositoryIDs.insert(other.id); });
         },
         [&] { return sidebar().collapsedRepositoryIDs.contains(other.id); }},
        {"a refresh in flight -> sidebar spinner and toolbar",
         [&] {
             *gate.closed = true;
             view->model().refreshRepository(repository);
         },
         [&] { return sidebar().refreshingRepositoryIDs.contains(repository.id) && !view->toolbar()->refreshButton()->isEnabled(); }},
        {"the refresh's end -> sidebar spinner and toolbar",
         [&] { *gate.closed = false; },
         [&] { return sidebar().refreshingRepositoryIDs.empty() && view->toolbar()->refreshButton()->isEnabled(); }},
        {"a failed refresh -> sidebar error row",
         [&] {
             // With its folder gone the repository can no longer be listed, so the refresh fails.
             // The following row moves the folder back before refreshing, which later rows rely
             // on.
             std::filesystem::rename(otherFolder, otherFolder + "-moved");
             view->model().refreshRepository(other);
         },
         [&] { return sidebar().errorsByRepositoryID.contains(other.id); }},
        {"the next good refresh -> no error row",
         [&] {
             std::filesystem::rename(otherFolder + "-moved", otherFolder);
             view->model().refreshRepository(other);
         },
         [&] { return sidebar().errorsByRepositoryID.empty(); }},
        {"a new-worktree sheet being prepared -> sidebar header",
         [&] { view->presentation().insertPreparingWorktreeRepositoryID(repository.id); },
         [&] { return sidebar().preparingWorktreeRepositoryIDs.contains(repository.id); }},
        {"its preparation ended -> sidebar header",
         [&] { view->presentation().removePreparingWorktreeRepositoryID(repository.id); },
         [&] { return sidebar().preparingWorktreeRepositoryIDs.empty(); }},
        {"a command running in a worktree that is not selected -> sidebar mark",
         [&] { dock.commandRunner().start(RunnableCommand(build), repository, mainSnapshot, {}); },
         [&] { return sidebar().runningWorktreeIDs.contains(mainPath); }},
        {"its end -> the mark goes and stops pulsing",
         [&] { dock.commandRunner().stop(RunnableCommand(build), mainSnapshot); },
         [&] { return sidebar().runningWorktreeIDs.empty() && !view->sidebar()->outline().isAnimationRunning(); }},
        {"a setup running in a new worktree -> sidebar row",
         [&] { view->presentation().setWorktreeSetupActivity(featurePath, WorktreeSetupRowState::running); },
         [&] { return sidebar().worktreeSetupActivityByPath.contains(featurePath); }},
        {"the setup's end -> sidebar row",
         [&] { view->presentation().setWorktreeSetupActivity(featurePath, std::nullopt); },
         [&] { return sidebar().worktreeSetupActivityByPath.empty(); }},
        {"agent folders -> sidebar",
         [&] {
             sharedAgentWorktreeSearchPaths()->set(
                 std::vector<AgentWorktreeSearchPath>{AgentWorktreeSearchPath(sandbox.path("agents"))});
         },
         [&] { return sidebar().agentWorktreeSearchPaths.size() == 1; }},
        {"agent grouping, from the settings pane's toggle -> sidebar",
         [&] {
             // The pane gets the same organization value as the window, so its click travels
             // through that shared value. Nothing connects the pane to the window directly.
             settingsPane = std::make_unique<WorktreeDefaultsSettingsView>(
                 WorktreeDefaultsSettingsView::Services{values.organization, sharedAgentWorktreeSearchPaths(), nullptr});
             settingsPane->groupBox()->click();
         },
         [&] { return sidebar().groupAgentWorktreesInSidebar; }},
        {"hosting accounts -> inspector",
         [&] {
             // The account's host equals the remote's, "github.com", so feature's requests can
             // load. The condition waits for the loaded state, with an empty list, so the next row
             // really tests a request that turns up later.
             accounts->set(HostingAccounts{
                 HostingAccount{Uuid::random(), HostingService::github, "github.com", "octo", HostingAccount::Method::cli}});
         },
         [&] {
             const auto* model = view->healthModel().requestModel(featurePath);
             return inspector().hosting.accounts.size() == 1 && model &&
                    std::holds_alternative<PullRequestInspectorModel::Loaded>(model->state());
         }},
        {"a merged request that loads later -> sidebar stale mark",
         [&] {
             HostedPullRequest request;
             request.number = 7;
             request.url = "https://github.com/octo/repo/pull/7";
             request.state = HostedPullRequestState::merged;
             // Nothing commits to feature during the test, so the head recorded at the start is
             // still the worktree's head, and the merged request matches it.
             request.headSHA = featureSnapshot.head;
             *merged = request;
             // The toolbar's refresh loads the requests again, past the hosting cache.
             view->toolbar()->refreshButton()->click();
         },
         [&] {
             for (const auto& group : view->sidebar()->displayedGroups()) {
                 auto reason = group.staleReasons.find(featurePath);
                 if (reason != group.staleReasons.end() && reason->second == StaleWorktreeReason::merged) return true;
             }
             return false;
         }},

        // --- Detail ---
        {"tools -> detail",
         [&] {
             // Replaces the whole list with one tool. The condition also wants the suggestions
             // gone, since the detail offers them just while there are no tools; the next row
             // checks the way back.
             values.state->withLock([](std::any& value) {
                 WorkspaceTool tool;
                 tool.id = Uuid::random();
                 tool.name = "Editor";
                 std::any_cast<WorkspaceDatabaseState&>(value).tools = {tool};
             });
         },
         [&] { return detail().tools.size() == 1 && detail().toolSuggestions.empty(); }},
        {"no tools again -> detail offers the installed ones",
         [&] { values.state->withLock([](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).tools.clear(); }); },
         [&] { return detail().tools.empty() && detail().toolSuggestions.size() == 1; }},
        {"repository commands -> detail",
         [&] { view->addCommand(); },
         [&] { return detail().commands.size() == 1; }},
        {"a tool launch -> detail",
         [&] {
             WorkspaceTool tool;
             tool.id = Uuid::random();
             tool.name = "Shell";
             // Goes to the fake launcher and stays unfinished, which keeps the launch in the
             // detail's inputs until the end of the test.
             view->activity().launchTool(tool, {repository, featureSnapshot}, {});
         },
         [&] { return detail().toolLaunches.size() == 1; }},
        {"editing commands -> detail",
         [&] { view->activity().setEditingCommands(true); },
         [&] { return detail().isEditingCommands; }},
        {"terminal settings -> detail and inspector",
         [&] {
             values.preferences->withLock(
                 [](std::any& value) { std::any_cast<WorkspacePreferences&>(value).terminalSettings.shellPath = "/bin/sh"; });
         },
         [&] { return detail().terminalSettings.shellPath == "/bin/sh" && inspector().terminalSettings.shellPath == "/bin/sh"; }},
        {"a command running in the selected worktree -> status bar and console",
         [&] { dock.commandRunner().start(RunnableCommand(build), repository, featureSnapshot, {}); },
         [&] {
             // The library is a pointer that may be null, so it is checked before its inputs are
             // read on each poll.
             auto* library = view->worktreeDetail()->library();
             return status().runningTask && status().runningTask->commandName == "Build" && library &&
                    !library->inputs().commandRuns.empty();
         }},
        {"its end -> status bar",
         [&] { dock.commandRunner().stop(RunnableCommand(build), featureSnapshot); },
         [&] { return !status().runningTask; }},

        // --- Status bar and inspector ---
        {"a new refresh time and git revision -> status bar and inspector",
         [&] {
             refreshedBefore = status().lastRefreshedAt;
             revisionBefore = inspector().hosting.gitMetadataRevision;
             // Makes sure the clock has moved on, so the new refresh time cannot equal the old one
             // when both fall within the same tick.
             std::this_thread::sleep_for(5ms);
             view->model().refreshRepository(repository);
         },
         [&] {
             return status().lastRefreshedAt != refreshedBefore && inspector().hosting.gitMetadataRevision != revisionBefore;
         }},
        {"the repository being added -> status bar",
         [&] { view->presentation().setImportingRepositoryName("incoming"); },
         [&] { return status().importingRepositoryName == "incoming"; }},
        {"the import's end -> status bar",
         [&] { view->presentation().setImportingRepositoryName(std::nullopt); },
         [&] { return !status().importingRepositoryName; }},
        {"an available update -> status bar pill",
         [&] { updates.willHandleShowingUpdate("9.9", "9.9"); },
         [&] { return status().showsUpdateAvailable && view->statusBar()->updatePill()->isVisibleTo(view.get()); }},
        {"chats -> inspector",
         [&] {
             ChatSession chat;
             chat.id = "chat";
             chat.title = "Fix it";
             view->model().updateChats({{featurePath, {chat}}});
         },
         [&] { return inspector().chats.size() == 1; }},
        {"the inspector hidden from the toolbar -> no hosting loads in it",
         [&] { view->toolbar()->inspectorButton()->click(); },
         [&] { return !inspector().hosting.workspaceIsVisible; }},
        {"the inspector shown again",
         [&] { view->toolbar()->inspectorButton()->click(); },
         [&] { return inspector().hosting.workspaceIsVisible; }},

        // --- A repository alone: its page and inspector ---
        {"a repository selected -> repository page and inspector",
         [&] { values.select(repository.id, std::nullopt); },
         [&] {
             // The repository page and inspector are checked for null before being compared with
             // the current ones; two null pointers would otherwise pass as equal.
             return view->repositoryDetail() && view->currentDetail() == view->repositoryDetail() &&
                    view->repositoryInspector() && view->currentInspector() == view->repositoryInspector();
         }},
        {"organization -> repository inspector",
         [&] {
             // Feature was unpinned through the menu earlier, so this pin takes the count from 0
             // to 1.
             values.organization->withLock([&](std::any& value) {
                 std::any_cast<WorktreeOrganization&>(value).editOptions(
                     repository.id, [&](RepositoryWorktreeOptions& options) { options.setPinned(true, featurePath); });
             });
         },
         [&] { return view->repositoryInspector()->summary().pinnedCount == 1; }},
        {"worktree snapshots -> repository page and inspector",
         [&] {
             // Leaves main and feature, hence the two expected in both panes. No condition after
             // this may resolve the third path, as its folder is gone.
             sandbox.git(main, {"worktree", "remove", "--force", thirdPath});
             view->model().refreshRepository(repository);
         },
         [&] {
             return view->repositoryInspector()->inputs().worktrees.size() == 2 &&
                    view->repositoryDetail()->tableModel()->rowCount() == 2;
         }},

        // --- The empty workspace ---
        {"no repositories -> onboarding and empty sidebar",
         [&] { values.storeRepositories({}); },
         [&] {
             return view->worktreeDetail()->currentContent() == WorkspaceDetailView::Content::suggestions &&
                    view->sidebar()->displayedGroups().empty();
         }},
    };

    // Settling before each change keeps a render left over from the previous row from showing this
    // one. The assertion ends the test at the first failure, because later rows build on the state
    // this one should have left.
    for (const auto& row : rows) {
        settle(*view);
        row.change();
        ASSERT_TRUE(pumpUntil(row.follows, 5s)) << row.name;
    }
    // Ends the tool launch left open by its row while the window still exists.
    launches.finish(0);
}

// A running command's marks move only while they can be seen, and stop with the run.
TEST_F(WorkspaceWindowInputs, RunningMarksAnimateOnlyWhileTheWindowCanBeSeen)
{
    // Today's clock: no worktree is old enough for a stale mark, which would take the row's
    // place of the running mark.
    values.now = Date(std::chrono::system_clock::now());
    // One repository is enough here; its last worktree, feature, carries the run.
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    const auto worktrees = view->model().worktreesByRepositoryID().at(repository.id);
    // The status bar shows the run of the selected worktree, so the one that gets the command is
    // selected first; the sidebar would mark it either way.
    values.select(repository.id, worktrees.back().path);
    auto& outline = view->sidebar()->outline();
    PulsingDot* dot = view->statusBar()->runningDot();
    // Turns motion on for this dot itself. The desktop's own preference is checked next, and the
    // test is skipped if it asks for less motion, since there would be no animation to wait for.
    dot->setReduceMotion(false);
    if (PulsingDot::systemPrefersReducedMotion()) GTEST_SKIP() << "motion is reduced on this desktop";

    const RepositoryCommand build{Uuid::random(), repository.id, "Build", "make"};
    dock.commandRunner().start(RunnableCommand(build), repository, worktrees.back(), {});
    ASSERT_TRUE(pumpUntil([&] { return outline.isAnimationRunning(); }));
    ASSERT_TRUE(pumpUntil([&] { return dot->isAnimating(); }));

    // The command goes on running while the window is minimized, so the marks stop for lack of
    // visibility alone, and restoring the window has to start them again without a new run.
    view->showMinimized();
    ASSERT_TRUE(pumpUntil([&] { return !outline.isAnimationRunning() && !dot->isAnimating(); }));
    view->showNormal();
    ASSERT_TRUE(pumpUntil([&] { return outline.isAnimationRunning() && dot->isAnimating(); }));

    // The window is visible again by now, so this time the marks can stop only because the run
    // ended.
    dock.commandRunner().stop(RunnableCommand(build), worktrees.back());
    ASSERT_TRUE(pumpUntil([&] { return !outline.isAnimationRunning() && !dot->isAnimating(); }));
}

} // namespace
} // namespace tandril
