/*
 * Runs a whole workspace window against a sandbox git repository with a second worktree, and
 * checks how stored values, selection, tools, commands and Dock requests reach what the window
 * shows. Tests change the shared state or call the view, then pump the event loop until the
 * window's inputs have caught up, because rendering follows a change later. Tool launches end when
 * a test finishes them by index, and command runs last until stopped. What a window takes at its
 * making, such as the installed tools, must be set before makeWindow().
 */
#include "app/workspace/WorkspaceWindowTestSupport.h"

#include "KeysToTheFront.h"
#include "app/dock/DockJobStatusController.h"
#include "app/launching/ToolSuggestionsStrip.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/ui/RenderScheduler.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/workspace/FakeToolLaunches.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/onboarding/RepositorySuggestionsView.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>

#include <filesystem>
#include <thread>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::pumpFor;
using testing::pumpUntil;

// A window over a shell whose Dock controller runs commands until they are stopped, with tool
// launches that end when the test says so and usage signals recorded.
struct WorkspaceWindowCommands : testing::WorkspaceWindowFixture {
    // A real repository, made before the constructor body runs, since the worktree is added from
    // it.
    std::string main = sandbox.makeRepository("repo");
    // Just a path at first; the constructor has git create the worktree there on a new branch. It
    // has to exist before canonical() is asked about it.
    std::string feature = sandbox.path("worktrees/feature");
    // Declared before the Dock controller, whose settings file lies in it, so the folder exists
    // first and is removed last.
    QTemporaryDir dockFolder;
    DockJobStatusController dock{scheduler, DockJobRenderer::testValue(),
                                 testing::runUntilStopped(),
                                 std::make_shared<QSettings>(dockFolder.filePath("dock.ini"), QSettings::IniFormat)};
    testing::FakeToolLaunches launches;
    std::shared_ptr<RecordingAnalyticsClient> analytics = std::make_shared<RecordingAnalyticsClient>();
    // Copied into the environment by makeWindow(), so a change made after that does not reach the
    // window.
    std::vector<ToolSuggestion> installed;
    // Read through the fixture at each load of the list, so a test can change it while a window is
    // open and the next load sees the new value.
    std::vector<RepositorySuggestion> offered;

    WorkspaceWindowCommands()
    {
        sandbox.git(main, {"worktree", "add", "-b", "feature", feature});
        // The telemetry client is static and shared by the whole process. The destructor clears it
        // again so that later tests do not record into this fixture's client.
        ActivationTelemetry::setClient(analytics);
    }
    ~WorkspaceWindowCommands() override { ActivationTelemetry::setClient(nullptr); }

    std::unique_ptr<WorkspaceView> makeWindow()
    {
        // The data client is copied and the copy changed, so the services' own client keeps its
        // way of finding repositories.
        auto live = services();
        auto data = std::make_shared<WorkspaceDataClient>(*live.dataClient);
        // What is offered when the list loads (tests change it only while none loads).
        data->repositorySuggestions = [this](std::stop_token) { return offered; };
        live.dataClient = data;
        auto environment = values.environment(std::move(live));
        environment.launchTool = launches.launcher();
        environment.suggestTools = [suggestions = installed](const std::vector<WorkspaceTool>&) { return suggestions; };
        auto view = std::make_unique<WorkspaceView>(std::move(environment), ShellServices{updates, tips, commandActions, &dock});
        view->resize(1200, 700);
        view->show();
        return view;
    }

    // Worktree IDs are compared as text with paths whose symbolic links are resolved, which
    // matters where the temporary folder is itself a link. The path must exist, or the call
    // throws.
    std::string canonical(const std::string& path) const { return std::filesystem::canonical(path).string(); }
    WorktreeSnapshot snapshot(const std::string& path) const
    {
        // The branch is "feature" for whichever path is passed, the main worktree too, so tests
        // that use this snapshot tell worktrees apart by path.
        return WorktreeSnapshot(canonical(path), "feature", std::nullopt, {}, false);
    }
    std::size_t signalCount(ActivationTelemetry::Signal signal) const
    {
        auto records = analytics->records();
        // Counts by the signal's raw name and ignores the parameters, so tests that care about
        // those look up the record themselves.
        return std::count_if(records.begin(), records.end(),
                             [&](const auto& record) { return record.name == ActivationTelemetry::rawValue(signal); });
    }
    static WorkspaceTool tool(const std::string& name)
    {
        WorkspaceTool tool;
        tool.id = Uuid::random();
        tool.name = name;
        return tool;
    }
    void storeTools(std::vector<WorkspaceTool> tools)
    {
        // The cast to a reference edits the state in place under its lock, so repositories and
        // commands stay as they are. Casting to a value would change a copy and store nothing.
        values.state->withLock([&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).tools = tools; });
    }
    void storeCommands(std::vector<RepositoryCommand> commands)
    {
        values.state->withLock(
            [&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).repositoryCommands = commands; });
    }
    std::vector<RepositoryCommand> storedCommands() const
    {
        return values.state->get<WorkspaceDatabaseState>().repositoryCommands;
    }
    // Null unless the library is what the window shows at this moment: the library object may
    // exist behind other content. The pointer leads into the view, so callers ask again in each
    // pump step instead of keeping it, and check for null wherever the content may have changed.
    static const CommandLibraryView::Inputs* library(WorkspaceView& view)
    {
        auto* library = view.worktreeDetail()->library();
        return library && view.currentDetail() == view.worktreeDetail() &&
                       view.worktreeDetail()->currentContent() == WorkspaceDetailView::Content::library
                   ? &library->inputs()
                   : nullptr;
    }
};

TEST_F(WorkspaceWindowCommands, EveryDetailInputFollowsItsSource)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    const std::string featurePath = canonical(feature);
    values.select(repository.id, featurePath);

    // Selection -> context; task discovery follows and reports its worktree resolved.
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->worktree.path == featurePath; }));
    // No null check is needed here because the wait before it has already seen the library on
    // screen for this selection.
    ASSERT_TRUE(pumpUntil([&] { return library(*view)->tasksAreLoaded; }));
    EXPECT_EQ(view->taskDiscovery().resolvedWorktreeID(), featurePath);
    // Going to the main worktree and back shows that discovery follows each selection. On the way
    // back the path and the loaded flag are awaited together, since either alone could still
    // belong to the earlier worktree.
    values.select(repository.id, canonical(main));
    ASSERT_TRUE(pumpUntil([&] { return view->taskDiscovery().resolvedWorktreeID() == canonical(main); }));
    values.select(repository.id, featurePath);
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->worktree.path == featurePath && library(*view)->tasksAreLoaded; }));

    // Workspace state -> tools and commands.
    auto editor = tool("Editor");
    storeTools({editor});
    // Adds an empty command to the selected repository; the selection made above is what gives it
    // a repository to belong to.
    view->addCommand();
    ASSERT_TRUE(pumpUntil([&] { return library(*view)->tools.size() == 1 && library(*view)->commands.size() == 1; }));

    // Activity -> launch marks and editing.
    view->activity().launchTool(editor, {repository, snapshot(feature)}, {});
    // This launch is left running until the finish at the end of the test, so its mark cannot
    // vanish before the pump sees it.
    ASSERT_TRUE(pumpUntil([&] { return library(*view)->toolLaunches.contains(editor.id); }));
    view->activity().setEditingCommands(true);
    ASSERT_TRUE(pumpUntil([&] { return library(*view)->isEditingCommands; }));

    // Preferences -> terminal settings.
    values.preferences->withLock([](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).terminalSettings.shellPath = "/bin/sh";
    });
    // The shell path is read from freshly computed detail inputs, while the library is asked just
    // whether it still shows the same worktree.
    ASSERT_TRUE(pumpUntil([&] { return view->worktreeDetail()->library()->inputs().worktree.path == featurePath &&
                                       view->detailInputs(view->selectionContext()).terminalSettings.shellPath == "/bin/sh"; }));

    // Command runs -> the status bar's running command.
    RepositoryCommand build{Uuid::random(), repository.id, "Build", "make"};
    // This command is never stored. The runner takes it directly, which shows that the status bar
    // follows runs and not the stored command list.
    dock.commandRunner().start(RunnableCommand(build), repository, snapshot(feature), {});
    ASSERT_TRUE(pumpUntil([&] { return view->statusBar()->inputs().runningTask.has_value(); }));
    EXPECT_EQ(view->statusBar()->inputs().runningTask->commandName, "Build");
    EXPECT_EQ(view->statusBar()->inputs().runningTask->worktreeName, "feature");
    dock.commandRunner().stop(RunnableCommand(build), snapshot(feature));
    ASSERT_TRUE(pumpUntil([&] { return !view->statusBar()->inputs().runningTask; }));

    // No worktree selected: the task discovery stops and counts as loaded.
    values.select(std::nullopt, std::nullopt);
    // The resolved ID goes empty, yet the tasks count as loaded: with no worktree there is nothing
    // to wait for, and a view that waited would do so for ever.
    ASSERT_TRUE(pumpUntil([&] { return !view->taskDiscovery().resolvedWorktreeID(); }));
    EXPECT_TRUE(view->detailInputs(view->selectionContext()).tasksAreLoaded);
    launches.finish(0);
}

TEST_F(WorkspaceWindowCommands, EmptyWorkspaceSuggestionsAndAddingSuggestedTools)
{
    // Has to be filled before makeWindow(), which copies it. Having two entries also lets the test
    // check the order in which they are added.
    installed = {{"Code", "code.desktop", "/usr/share/applications/code.desktop", ToolSuggestion::Category::editor, {}},
                 {"Console", "console.desktop", "/usr/share/applications/console.desktop",
                  ToolSuggestion::Category::terminal, {}}};
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));

    // Nothing stored: no context, the add-repository suggestions.
    ASSERT_TRUE(pumpUntil([&] { return view->toolSuggestions().size() == 2; }));
    // These inputs are a value computed once; after each later change the test computes them again
    // instead of looking at this one.
    auto inputs = view->detailInputs(view->selectionContext());
    EXPECT_FALSE(inputs.context);
    EXPECT_TRUE(inputs.showsAddRepositoryAction);
    // The tip stays away here for two reasons: no repository is stored, and there are suggestions
    // to show in its place.
    EXPECT_FALSE(inputs.shouldShowGlobalToolsSetupTip);
    EXPECT_EQ(view->worktreeDetail()->currentContent(), WorkspaceDetailView::Content::suggestions);
    EXPECT_EQ(signalCount(ActivationTelemetry::Signal::toolSuggestionsShown), 1u);
    EXPECT_FALSE(tips.parameter(TipParameter::hasRepositories));

    auto repository = resolved(main);
    values.storeRepositories({repository});
    ASSERT_TRUE(pumpUntil([&] { return tips.parameter(TipParameter::hasRepositories); }));
    // One stored repository is enough to end the add-repository offer, even though none has been
    // selected.
    EXPECT_FALSE(view->detailInputs(view->selectionContext()).showsAddRepositoryAction);

    // Adding none changes nothing; adding two appends them in order as applications.
    view->addSuggestedTools({});
    EXPECT_TRUE(values.state->get<WorkspaceDatabaseState>().tools.empty());
    // An empty choice must not count as an addition, so no signal is sent for it either.
    EXPECT_EQ(signalCount(ActivationTelemetry::Signal::toolsAdded), 0u);
    view->addSuggestedTools(view->toolSuggestions());
    // Read without pumping: addSuggestedTools() has changed the state by the time it returns.
    auto tools = values.state->get<WorkspaceDatabaseState>().tools;
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].name, "Code");
    EXPECT_EQ(tools[1].name, "Console");
    for (const auto& added : tools) {
        EXPECT_EQ(added.launchStyle, WorkspaceToolLaunchStyle::application);
        EXPECT_EQ(added.arguments, "{worktree}");
    }
    EXPECT_EQ(tools[0].executablePath, "/usr/share/applications/code.desktop");
    // Adding tools from the suggestions has done what the setup tip asks for, so the tip is
    // invalidated along with it.
    EXPECT_TRUE(tips.isInvalidated(GlobalToolsSetupTip()));
    auto records = analytics->records();
    auto added = std::find_if(records.begin(), records.end(), [](const auto& record) {
        return record.name == ActivationTelemetry::rawValue(ActivationTelemetry::Signal::toolsAdded);
    });
    // Asserted, because the lines below read through the iterator, and at the end position there
    // is no record to read.
    ASSERT_NE(added, records.end());
    // One signal stands for the whole batch: two tools give a single record whose count is the
    // text "2", not two records.
    EXPECT_EQ(added->parameters.at("count"), "2");
    EXPECT_EQ(added->parameters.at("origin"), "suggestions");
    EXPECT_EQ(signalCount(ActivationTelemetry::Signal::toolsAdded), 1u);

    // The first tools end the suggestions without another signal; losing the last brings them back.
    ASSERT_TRUE(pumpUntil([&] { return view->toolSuggestions().empty() && tips.parameter(TipParameter::hasGlobalTools); }));
    // The shown signal marks the suggestions' appearance: 1 when the window opened, still 1 when
    // the tools replaced them, and 2 once the emptied list has brought them back.
    EXPECT_EQ(signalCount(ActivationTelemetry::Signal::toolSuggestionsShown), 1u);
    storeTools({});
    ASSERT_TRUE(pumpUntil([&] { return view->toolSuggestions().size() == 2; }));
    EXPECT_EQ(signalCount(ActivationTelemetry::Signal::toolSuggestionsShown), 2u);
}

TEST_F(WorkspaceWindowCommands, EverySuggestedToolShowsWholeAndTheAddButtonAddsWhatShowsSelected)
{
    using Category = ToolSuggestion::Category;
    // Three editors, one git client and one terminal. The first of each category is expected to
    // start selected, so five chips give the three selected ones and the "Add 3" checked below.
    installed = {{"Visual Studio Code", "code.desktop", "/usr/share/applications/code.desktop", Category::editor, {}},
                 {"Zed", "dev.zed.Zed.desktop", "/usr/share/applications/dev.zed.Zed.desktop", Category::editor, {}},
                 {"Sublime Text", "sublime_text.desktop", "/usr/share/applications/sublime_text.desktop", Category::editor, {}},
                 {"GitHub Desktop", "github-desktop.desktop", "/usr/share/applications/github-desktop.desktop",
                  Category::gitClient, {}},
                 {"Terminal", "debian-xterm.desktop", "/usr/share/applications/debian-xterm.desktop", Category::terminal, {}}};
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeWindow();
    // Overrides the width makeWindow() set, so that the chips are checked in the narrower window,
    // where they may need scrolling.
    view->resize(1120, 700); // the main window's default size
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, canonical(main));
    ToolSuggestionsStrip* strip = nullptr;
    // The strip appears after the selection has rendered, so the search is repeated in each pump
    // step, and the pointer keeps the last result for the rest of the test.
    ASSERT_TRUE(pumpUntil([&] {
        strip = view->findChild<ToolSuggestionsStrip*>();
        return strip && strip->isVisible() && strip->findChildren<ToolSuggestionChip*>().size() == 5;
    }));
    // Lets outstanding layout events run, because the widths compared below are final after that
    // and not before.
    QApplication::processEvents();

    auto chips = strip->findChildren<ToolSuggestionChip*>();
    auto* scroll = strip->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    std::vector<std::string> shownSelected;
    for (auto* chip : chips) {
        // Whole (as wide as its name and marks need), and shown whole once scrolled to.
        EXPECT_EQ(chip->width(), chip->sizeHint().width()) << chip->text().toStdString();
        // Scrolls with no margin, then processes events so that the new position has taken effect
        // before the visible region is read.
        scroll->ensureWidgetVisible(chip, 0, 0);
        QApplication::processEvents();
        // The visible region is cut by every ancestor, the scroll area included. It equals the
        // chip's full rectangle just when no edge is hidden.
        EXPECT_EQ(chip->visibleRegion().boundingRect(), chip->rect()) << chip->text().toStdString();
        if (chip->isSelected()) shownSelected.push_back(chip->suggestion().bundleIdentifier);
    }
    EXPECT_EQ(shownSelected, (std::vector<std::string>{"code.desktop", "github-desktop.desktop", "debian-xterm.desktop"}));
    ASSERT_TRUE(strip->addButton()->isVisible());
    EXPECT_EQ(strip->addButton()->visibleRegion().boundingRect(), strip->addButton()->rect());
    EXPECT_EQ(strip->addButton()->text(), "Add 3");

    // With room for all of them, every chip shows whole at once.
    view->resize(1900, 700);
    ASSERT_TRUE(pumpUntil([&] {
        // No scrolling here: all chips must be uncovered in the same pump step. The first width
        // may need scrolling, the second may not.
        return std::all_of(chips.begin(), chips.end(), [](auto* chip) { return chip->visibleRegion().boundingRect() == chip->rect(); });
    }));

    view->resize(1120, 700);
    QApplication::processEvents();
    // A real click on the button, so its position and its connection to adding are tested too,
    // after the window has gone back to the narrow width.
    QTest::mouseClick(strip->addButton(), Qt::LeftButton);
    std::vector<std::string> added;
    ASSERT_TRUE(pumpUntil([&] { return values.state->get<WorkspaceDatabaseState>().tools.size() == 3; }));
    // The stored identifier is optional; reading it directly relies on these tools having come
    // from suggestions, which carry one.
    for (const auto& tool : values.state->get<WorkspaceDatabaseState>().tools) added.push_back(*tool.bundleIdentifier);
    EXPECT_EQ(added, shownSelected);
}

TEST_F(WorkspaceWindowCommands, TheEmptyWorkspaceAddsSuggestedRepositoriesAndChosenFolders)
{
    RepositorySuggestion suggestion;
    suggestion.name = "repo";
    suggestion.path = main;
    suggestion.gitCommonDirectoryPath = main + "/.git";
    suggestion.sources = {RepositorySuggestion::Source::developerFolder};
    // Set before the window is made, so the first load of the list already finds it.
    offered = {suggestion};
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_EQ(view->worktreeDetail()->currentContent(), WorkspaceDetailView::Content::suggestions);
    auto* suggestions = view->worktreeDetail()->findChild<RepositorySuggestionsView*>();
    ASSERT_TRUE(suggestions);
    // The view exists before its list has loaded; the display changes to the list once the offered
    // repositories have arrived.
    ASSERT_TRUE(pumpUntil([&] { return suggestions->display() == RepositorySuggestionsView::Display::list; }));

    // Choosing a folder goes through the open panel; a cancelled one adds nothing.
    suggestions->chooseFolderButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return values.panelRequests.size() == 1; }));
    // That nothing was added cannot be waited for, so the loop runs a little longer to give a
    // wrong addition the time to appear.
    pumpFor(50ms);
    EXPECT_TRUE(values.repositories().empty());

    suggestions->model().toggleSelection(suggestion); // not preselected: it has no chats
    ASSERT_TRUE(pumpUntil([&] { return suggestions->addButton()->isEnabled(); }));
    suggestions->addButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return values.repositories().size() == 1; }));
    EXPECT_EQ(values.repositories()[0].name, "repo");
    // Still the one request from the folder button: adding a suggestion uses the path it already
    // has and opens no panel.
    EXPECT_EQ(values.panelRequests.size(), 1u);
    // Once every folder is in, the first one's worktree is selected.
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == canonical(main); }));
}

// The list belongs to one showing of the onboarding view: when the workspace is empty again,
// the folders offered are those found then, and nothing stays ticked from before.
TEST_F(WorkspaceWindowCommands, TheOnboardingListIsMadeAfreshEachTimeTheWorkspaceEmpties)
{
    auto suggestion = [](const std::string& name, const std::string& path) {
        RepositorySuggestion made;
        made.name = name;
        made.path = path;
        made.gitCommonDirectoryPath = path + "/.git";
        made.sources = {RepositorySuggestion::Source::developerFolder};
        return made;
    };
    // Made at the start but offered later, so the second list differs from the first in content as
    // well as in being a new object.
    const std::string laterFolder = sandbox.makeRepository("later");
    offered = {suggestion("repo", main)};
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    // The cast gives null while no suggestions view exists, which is why each use inside a pump
    // tests shown() before asking for its display.
    auto shown = [&] { return qobject_cast<RepositorySuggestionsView*>(view->worktreeDetail()->suggestionsView()); };
    ASSERT_TRUE(pumpUntil([&] { return shown() && shown()->display() == RepositorySuggestionsView::Display::list; }));
    // A guarded pointer turns null when the view is destroyed, so the test can hold on to it past
    // that point and use it to see the deletion.
    QPointer<RepositorySuggestionsView> first = shown();
    first->model().toggleSelection(offered[0]);
    // Makes sure there is a tick to lose; without one, the empty selection at the end would prove
    // nothing.
    ASSERT_EQ(first->model().selectedIDs().size(), 1u);

    values.storeRepositories({resolved(main)});
    // The onboarding view must have gone before the offer changes. Emptying the workspace sooner
    // might keep the first view, and the two showings would not be told apart.
    ASSERT_TRUE(pumpUntil([&] { return view->worktreeDetail()->currentContent() != WorkspaceDetailView::Content::suggestions; }));
    offered = {suggestion("later", laterFolder)};
    values.storeRepositories({});
    ASSERT_TRUE(pumpUntil([&] { return shown() && shown()->display() == RepositorySuggestionsView::Display::list; }));
    EXPECT_NE(shown(), first.data());
    // A reference into the new view's model, used up before the loop is pumped again.
    const auto& state = shown()->model().state();
    ASSERT_EQ(state.suggestions.size(), 1u);
    EXPECT_EQ(state.suggestions[0].name, "later");
    EXPECT_TRUE(shown()->model().selectedIDs().empty());
    EXPECT_EQ(shown()->listView()->model()->rowCount(), 1);
    // The old view may be deleted later by the event loop, not at the moment it is replaced, so
    // its end is pumped for.
    EXPECT_TRUE(pumpUntil([&] { return first.isNull(); }));
}

TEST_F(WorkspaceWindowCommands, TheToolsTipIsDueWithRepositoriesAndNeitherToolsNorSuggestions)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(pumpUntil([&] { return tips.parameter(TipParameter::hasRepositories); }));
    // No tools were installed for this window, so there are no suggestions either, and a
    // repository is stored: the three conditions hold together.
    EXPECT_TRUE(view->detailInputs(view->selectionContext()).shouldShowGlobalToolsSetupTip);
    storeTools({tool("Editor")});
    ASSERT_TRUE(pumpUntil([&] { return tips.parameter(TipParameter::hasGlobalTools); }));
    // One stored tool is enough to end the tip, though nobody has dismissed it.
    EXPECT_FALSE(view->detailInputs(view->selectionContext()).shouldShowGlobalToolsSetupTip);
}

TEST_F(WorkspaceWindowCommands, TheCommandListEditsOnlyTheSelectedRepositorysCommandsInPlace)
{
    auto a = resolved(main);
    auto b = resolved(sandbox.makeRepository("other"));
    values.storeRepositories({a, b});
    RepositoryCommand a1{Uuid::random(), a.id, "one", "1"}, a2{Uuid::random(), a.id, "two", "2"},
        a3{Uuid::random(), a.id, "three", "3"}, b1{Uuid::random(), b.id, "b1", "b"}, b2{Uuid::random(), b.id, "b2", "b"};
    // The two repositories' commands alternate on purpose. Repository A holds positions 0, 2 and 4
    // and B holds 1 and 3, so an edit that moved B's commands would show.
    storeCommands({a1, b1, a2, b2, a3});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));

    // Nothing selected: every edit is a no-op.
    values.select(std::nullopt, std::nullopt);
    // The commands passed below do exist, so it is the missing selection that stops these edits,
    // not unknown ids.
    view->addCommand();
    view->moveCommands({1}, 0);
    view->writeSelectedRepositoryCommands({{a1.id, a.id, "renamed", "1"}});
    EXPECT_EQ(storedCommands(), (std::vector<RepositoryCommand>{a1, b1, a2, b2, a3}));
    EXPECT_TRUE(view->selectedRepositoryCommands().empty());

    values.select(a.id, std::nullopt);
    // A repository without a worktree is enough for editing commands. The list keeps the stored
    // order, and indexes passed to moveCommands() count within it, not within the whole store.
    EXPECT_EQ(view->selectedRepositoryCommands(), (std::vector<RepositoryCommand>{a1, a2, a3}));

    // Writing replaces by id: unknown ones are ignored, missing ones stay, the order holds.
    auto renamed = a2;
    renamed.name = "second";
    // Of the two commands passed, one matches a stored id and replaces it. The other is dropped,
    // and a1 and a3, which are not passed, are kept.
    view->writeSelectedRepositoryCommands({renamed, {Uuid::random(), a.id, "stranger", "x"}});
    EXPECT_EQ(storedCommands(), (std::vector<RepositoryCommand>{a1, b1, renamed, b2, a3}));

    // Moving A's second command to the top leaves B's where they were.
    view->moveCommands({1}, 0);
    // A's list a1, renamed, a3 becomes renamed, a1, a3 and is put back into positions 0, 2 and 4.
    // B's commands at 1 and 3 are not touched.
    EXPECT_EQ(storedCommands(), (std::vector<RepositoryCommand>{renamed, b1, a1, b2, a3}));
    view->moveCommands({}, 0);
    // A has three commands, so the valid targets run from 0 to 3, the last meaning the end. Target
    // 4 is out of range and the move is ignored, as is the empty one before it.
    view->moveCommands({0}, 4);
    EXPECT_EQ(storedCommands(), (std::vector<RepositoryCommand>{renamed, b1, a1, b2, a3}));

    view->addCommand();
    auto stored = storedCommands();
    // A new command goes to the end of the whole store, after both repositories' commands, which
    // also makes it the last in A's own list.
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored.back().repositoryID, a.id);
    EXPECT_TRUE(stored.back().name.empty() && stored.back().command.empty());
    EXPECT_EQ(view->selectedRepositoryCommands().back().id, stored.back().id);
}

TEST_F(WorkspaceWindowCommands, DeletingACommandStopsItsRunsInEveryWorktreeFirst)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    RepositoryCommand serve{Uuid::random(), repository.id, "Serve", "serve"};
    RepositoryCommand other{Uuid::random(), repository.id, "Other", "other"};
    storeCommands({serve, other});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    auto& runner = dock.commandRunner();
    runner.start(RunnableCommand(serve), repository, snapshot(main), {});
    runner.start(RunnableCommand(serve), repository, snapshot(feature), {});
    runner.start(RunnableCommand(other), repository, snapshot(feature), {});
    // Three runs but two worktrees: the feature worktree holds both a Serve and an Other run and
    // is counted once.
    ASSERT_EQ(runner.runningWorktreeIDs().size(), 2u);

    view->deleteCommand(serve);
    // Checked without pumping: by the time deleteCommand() returns, the runs of the deleted
    // command are out of the list in both worktrees.
    for (const auto& [key, run] : runner.runs()) EXPECT_NE(run.commandName, "Serve");
    // The run of the other command goes on, though it shares a worktree with one that was stopped.
    EXPECT_EQ(runner.runs().size(), 1u);
    EXPECT_EQ(storedCommands(), (std::vector<RepositoryCommand>{other}));
    // Runs last until stopped, so the remaining one is ended here and waited for before the
    // fixture is torn down.
    runner.stop(RunnableCommand(other), snapshot(feature));
    ASSERT_TRUE(pumpUntil([&] { return runner.runningWorktreeIDs().empty(); }));
}

TEST_F(WorkspaceWindowCommands, ADockRequestWaitsForTheLoadThenShowsItsConsole)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    const std::string featurePath = canonical(feature);
    // The requested worktree starts out hidden in the sidebar, so serving the request must also
    // unhide it, or the selection would point at a row that is not shown.
    values.preferences->withLock([&](std::any& value) {
        std::any_cast<WorkspacePreferences&>(value).hiddenWorktreePaths.insert(featurePath);
    });
    RepositoryCommand serve{Uuid::random(), repository.id, "Serve", "serve"};
    storeCommands({serve});
    dock.commandRunner().start(RunnableCommand(serve), repository, snapshot(feature), {});
    // This is the one run started so far, so the first entry is the right one. The job takes its
    // key and id, by which the console is found later.
    const auto& run = dock.commandRunner().runs().begin()->second;
    DockJobStatus::Job job{run.key(), run.id, "Serve", "feature"};
    // Asked for before a window exists; the controller keeps the request until one can serve it.
    dock.showJob(QVariant::fromValue(job));

    auto view = makeWindow();
    // A filter set to hide the requested row, and below it the editing mode. Both stand in the way
    // of the console and have to be cleared when the request is served.
    view->sidebarModel().setFilter("zzz");
    view->activity().setEditingCommands(true);
    // Not served before the workspace has loaded.
    EXPECT_FALSE(view->hasLoadedWorkspace());
    // The loop has not run since the window was made, so the load cannot have finished and the
    // request must still be there.
    EXPECT_EQ(dock.requestedJob(), job);

    ASSERT_TRUE(waitForLoad(*view));
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == featurePath; }));
    // Serving takes the request away, so it is not carried out a second time when the window is
    // next shown or loaded.
    EXPECT_FALSE(dock.requestedJob());
    EXPECT_EQ(values.currentSelection().repositoryID, repository.id);
    EXPECT_FALSE(values.currentPreferences().hiddenWorktreePaths.contains(featurePath));
    EXPECT_TRUE(view->sidebarModel().filter().empty());
    EXPECT_TRUE(dock.commandRunner().runs().at(job.key).isConsoleOpen);
    // Serving the request ends the editing, and the library reveals the console.
    EXPECT_FALSE(view->activity().isEditingCommands());
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->worktree.path == featurePath; }));
    EXPECT_FALSE(library(*view)->isEditingCommands);
    // The reveal is used up too: once the library has shown the console, the controller no longer
    // asks for it.
    EXPECT_TRUE(pumpUntil([&] { return !dock.consoleToReveal(); }));

    // After the load a request is served at once, through its change handler.
    values.select(repository.id, canonical(main));
    // The main worktree has to be on screen first. Otherwise the wait for the feature worktree
    // could pass on the old selection without the request having done anything.
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->worktree.path == canonical(main); }));
    dock.showJob(QVariant::fromValue(job));
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == featurePath; }));
    EXPECT_FALSE(dock.requestedJob());

    // A request made while the window was away is served when it is shown again.
    values.select(repository.id, canonical(main));
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->worktree.path == canonical(main); }));
    view->hide();
    dock.showJob(QVariant::fromValue(job));
    // The condition is never true, so this simply runs the loop for 50 ms. The result is ignored,
    // as running out of time is what is wanted here.
    pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(values.currentSelection().worktreeID, canonical(main));
    view->show();
    ASSERT_TRUE(pumpUntil([&] { return values.currentSelection().worktreeID == featurePath; }));
    EXPECT_FALSE(dock.requestedJob());

    dock.commandRunner().stop(RunnableCommand(serve), snapshot(feature));
    ASSERT_TRUE(pumpUntil([&] { return dock.commandRunner().runningWorktreeIDs().empty(); }));
}

// Four tools in a window of the default size, and two in the smallest, used to run over one
// another and over the configure button; their names give way now.
TEST_F(WorkspaceWindowCommands, ToolButtonsFitTheDetailPaneOfTheDefaultAndTheSmallestWindow)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    // Long names on purpose: at their full width the buttons compete for the room in the pane.
    const std::vector<WorkspaceTool> tools{tool("Visual Studio Code"), tool("IntelliJ IDEA Ultimate"),
                                           tool("GitHub Desktop"), tool("Terminal")};
    values.select(repository.id, canonical(main));
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    struct Case {
        QSize window;
        std::size_t tools;
    };
    for (const Case c : {Case{{1120, 700}, 4}, Case{{980, 620}, 2}}) {
        // A prefix of one list, so the second case shows the first two tools with the ids they had
        // before, not newly made ones.
        storeTools({tools.begin(), tools.begin() + static_cast<std::ptrdiff_t>(c.tools)});
        view->resize(c.window);
        ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->tools.size() == c.tools; }));
        auto* shown = view->worktreeDetail()->library();
        std::string overlap;
        // Tried again in each pump step until the layout has settled. The overlap text is cleared
        // every time, so a failure message describes the last attempt and not an earlier, passing
        // state.
        auto fits = [&] {
            const QWidget* strip = shown->toolsStrip();
            std::vector<QWidget*> buttons;
            for (auto* button : shown->toolButtons()) buttons.push_back(button);
            buttons.push_back(shown->configureButton());
            overlap.clear();
            for (std::size_t i = 0; i < buttons.size(); ++i) {
                // Widgets with different parents have different origins, so each rectangle is
                // mapped into the strip's coordinates before they are compared.
                const QRect one(buttons[i]->mapTo(strip, QPoint(0, 0)), buttons[i]->size());
                if (!buttons[i]->isVisible() || !strip->rect().contains(one)) overlap = "a button leaves the strip";
                // Starts behind i so that each pair is compared once and no button with itself.
                // Four tools and the configure button make five widgets and ten pairs.
                for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                    if (one.intersects(QRect(buttons[j]->mapTo(strip, QPoint(0, 0)), buttons[j]->size()))) {
                        overlap = "buttons " + std::to_string(i) + " and " + std::to_string(j) + " overlap";
                    }
                }
            }
            // The width is checked as well because a minimum size could keep the window wider than
            // asked, and the buttons would then fit in a window that is not the one under test.
            return overlap.empty() && view->width() == c.window.width();
        };
        EXPECT_TRUE(pumpUntil(fits, 2s)) << c.window.width() << ": " << overlap << " in a pane of "
                                         << shown->width();
    }
}

TEST_F(WorkspaceWindowCommands, ReturnLaunchesTheSelectedWorktreesToolsOneAfterAnother)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto editor = tool("Editor");
    auto shell = tool("Shell");
    storeTools({editor, shell});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    values.select(repository.id, std::nullopt);
    // Renders at once instead of pumping, so the menu actions reflect the repository-only
    // selection before they are read.
    view->renderNow();
    EXPECT_FALSE(view->commandActions().canLaunchWorkspace);
    values.select(repository.id, canonical(feature));
    ASSERT_TRUE(pumpUntil([&] { return view->commandActions().canLaunchWorkspace; }));

    auto& outline = view->sidebar()->outline();
    outline.setFocus();
    QTest::keyClick(&outline, Qt::Key_Return);
    ASSERT_EQ(launches.started.size(), 1u);
    EXPECT_EQ(launches.started[0].tool.name, "Editor");
    EXPECT_EQ(launches.started[0].worktreePath, canonical(feature));
    // Both tools are marked as launching from the start, though just the first has been started;
    // the second waits for its turn.
    EXPECT_EQ(view->activity().toolLaunches().size(), 2u);
    // While the sequence runs it cannot be started again, which keeps a second Return from
    // launching the tools twice.
    EXPECT_FALSE(view->commandActions().canLaunchWorkspace);

    launches.finish(0);
    // The next launch begins inside finish() of the one before, so no pumping is needed between
    // the two.
    ASSERT_EQ(launches.started.size(), 2u);
    EXPECT_EQ(launches.started[1].tool.name, "Shell");
    launches.finish(1);
    EXPECT_TRUE(view->commandActions().canLaunchWorkspace);

    // The menu's action does the same.
    view->commandActions().launchWorkspace();
    // The start list is never reset, so this sequence goes on at index 2. Finishing 2 starts index
    // 3, which is finished next so that no launch stays open.
    EXPECT_EQ(launches.started.size(), 3u);
    launches.finish(2);
    launches.finish(3);
}

// A tool's button is disabled while its launch runs. Disabled under the focus (clicked, or Space
// on it), it used to hand the focus to the next widget of the window: in edit mode the Name field
// of a command added since the tools showed (its row comes after them), with its text selected,
// so the next keys renamed that command for every worktree of the repository.
TEST_F(WorkspaceWindowCommands, KeysPressedRightAfterLaunchingAToolChangeNoStoredValue)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    storeCommands({{Uuid::random(), repository.id, "Count notes", "wc -l notes"}});
    const std::string featurePath = canonical(feature);
    values.select(repository.id, featurePath);
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));
    auto* shown = view->worktreeDetail()->library();
    // True when no render is outstanding. A pending one could still disable a button, move the
    // focus or rebuild rows after the keys were sent.
    auto settled = [&] { return !view->renderScheduler().isScheduled(); };
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->commands.size() == 1 && settled(); }));
    // Two tools added one after the other while the window is open (as from Settings), then a
    // command added in edit mode: its row's Name field follows the second tool in the window's
    // focus chain.
    const std::vector<WorkspaceTool> tools{tool("Editor"), tool("Shell")};
    storeTools({tools[0]});
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->tools.size() == 1 && settled(); }));
    storeTools(tools);
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->tools.size() == 2 && settled(); }));
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    const auto type = &tandril::testing::typeToTheFront;
    const auto focusName = &tandril::testing::focusDescription;
    // Joins name and command, such as "Count notes | wc -l notes", so a failed comparison shows
    // which text was altered.
    auto texts = [](const std::vector<RepositoryCommand>& commands) {
        std::vector<std::string> shown;
        for (const auto& command : commands) shown.push_back(command.name + " | " + command.command);
        return shown;
    };

    view->activity().setEditingCommands(true);
    ASSERT_TRUE(pumpUntil([&] { return shown->isShowingEditLayout() && settled(); }));
    QTest::mouseClick(shown->commands().listAddButton(), Qt::LeftButton);
    // Two rows: the stored command and the new, still empty one. The stored list must keep both
    // through all the cases.
    ASSERT_TRUE(pumpUntil([&] { return shown->commands().rows().size() == 2 && settled(); }));

    // The tool is an index into the two buttons, 0 for the first and 1 for the last. The edit
    // cases come first, and each case switches the mode itself.
    const struct {
        const char* name;
        bool editing;
        bool byKeyboard;
        std::size_t tool;
    } cases[] = {
        {"edit mode, the last tool clicked", true, false, 1},
        {"edit mode, Space on the last tool", true, true, 1},
        {"edit mode, the first tool clicked", true, false, 0},
        {"normal mode, the last tool clicked", false, false, 1},
        {"normal mode, Space on the first tool", false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view->activity().setEditingCommands(c.editing);
        ASSERT_TRUE(pumpUntil([&] { return shown->isShowingEditLayout() == c.editing && settled(); }));
        // Storage is written behind the state, so the writes are finished before the two are
        // compared; otherwise the store could still hold the older list.
        finishStorageWrites();
        const auto saved = storedCommands();
        ASSERT_EQ(saved.size(), 2u);
        ASSERT_EQ(values.store->load().repositoryCommands, saved);
        // Looked up after the switch of layout, then kept for the rest of the case to watch it
        // become disabled and enabled again.
        QPushButton* button = shown->toolButtons().at(c.tool);
        ASSERT_TRUE(button->isEnabled());
        const std::size_t launchesBefore = launches.started.size();
        if (c.byKeyboard) {
            button->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), button);
            type(QStringLiteral(" "));
        } else {
            QTest::mouseClick(button, Qt::LeftButton);
        }
        // Confirms that the click or key really launched something; if it had not, the key presses
        // below would test nothing.
        ASSERT_GT(launches.started.size(), launchesBefore);
        // At once, then once the window shows the launch running.
        type(QStringLiteral("qj x"));
        // The launch starts at once but the button is disabled by a later render. The keys before
        // this line meet the enabled button, those after it the disabled one.
        ASSERT_TRUE(pumpUntil([&] { return !button->isEnabled() && settled(); }));
        // A cast of null gives null, so having no focused widget passes as well. What must not
        // happen is that a text field has taken the focus.
        EXPECT_FALSE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the focus is on " << focusName();
        type(QStringLiteral("qj x"));
        ASSERT_TRUE(pumpUntil(settled));
        finishStorageWrites();
        // Texts come first for a readable failure. The comparison of whole commands further down
        // also catches a change of id, repository or order.
        EXPECT_EQ(texts(storedCommands()), texts(saved));
        EXPECT_EQ(texts(values.store->load().repositoryCommands), texts(saved));
        EXPECT_EQ(storedCommands(), saved);
        EXPECT_EQ(values.state->get<WorkspaceDatabaseState>().tools, tools);
        EXPECT_EQ(values.store->load().tools, tools);

        // Entries without a callback are passed over. The size is read again in each round, so
        // launches that start while another is being finished are ended too.
        for (std::size_t i = 0; i < launches.started.size(); ++i) {
            if (launches.started[i].done) launches.finish(i);
        }
        // The next case may use this same button and requires it to be enabled, so the end of the
        // launch has to be rendered first.
        ASSERT_TRUE(pumpUntil([&] { return button->isEnabled() && settled(); }));
    }
}

TEST_F(WorkspaceWindowCommands, ConfiguringCommandsAndToolsFromTheMenu)
{
    auto repository = resolved(main);
    values.storeRepositories({repository});
    auto view = makeWindow();
    ASSERT_TRUE(waitForLoad(*view));

    // A repository without a selected worktree: its first visible worktree is selected.
    values.select(repository.id, std::nullopt);
    view->commandActions().configureRepositoryCommands();
    // Read straight after the call, without pumping: the action changes the selection and the
    // editing mode before it returns.
    EXPECT_EQ(values.currentSelection().worktreeID, canonical(main));
    EXPECT_TRUE(view->activity().isEditingCommands());
    ASSERT_TRUE(pumpUntil([&] { return library(*view) && library(*view)->isEditingCommands; }));

    // With a worktree selected the selection stays.
    view->activity().setEditingCommands(false);
    // The feature worktree is not the one chosen by default above, so a selection that was wrongly
    // replaced would be noticed.
    values.select(repository.id, canonical(feature));
    view->commandActions().configureRepositoryCommands();
    EXPECT_EQ(values.currentSelection().worktreeID, canonical(feature));
    EXPECT_TRUE(view->activity().isEditingCommands());

    // Has to be made before the action runs, as a spy records only the signals sent after its
    // creation.
    QSignalSpy opened(&TandrilSettingsView::notificationCenter(), &SettingsNotificationCenter::openSettingsRequested);
    view->commandActions().openTools();
    EXPECT_EQ(opened.count(), 1);
    // The request carries no pane in the checks here; the pane is left with the settings view and
    // taken from there.
    EXPECT_EQ(TandrilSettingsView::takePendingPane(), TandrilSettingsPane::tools);
    EXPECT_TRUE(tips.isInvalidated(GlobalToolsSetupTip()));
}

} // namespace
} // namespace tandril
