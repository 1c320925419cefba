/*
 * Registers renderings of the complete workspace window, the overlay shown while folders are
 * dragged, and two alerts. The window renderings all go through `seededWindow`, which builds a
 * `WorkspaceView` over one git sandbox shared by the process and differs between them by three
 * flags. The order there matters: the state is loaded, then overwritten with known data, then the
 * view is built, and a selection is made once the worktrees are known. Work finishes on the event
 * loop, so `pumpUntil` sits between those steps. The overlay and the alerts need neither the
 * sandbox nor the state.
 */
#include "gallery/Gallery.h"

#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/RepositoryDropOverlay.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/commands/TaskDiscoveryMonitor.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/GitTestRepository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QThread>

#include <filesystem>

namespace tandril::gallery {
namespace {

// Runs the event loop by hand until the condition holds. The condition is tested first, so one
// that is already true costs nothing. Returns false after 20 seconds; the callers here ignore the
// result and carry on with whatever state was reached.
bool pumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 20'000) return false;
        // The 10 is an upper bound in milliseconds: the call returns earlier when no events are
        // pending. The sleep after it keeps the loop from spinning at full load while background
        // work runs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

// Three repositories with a few worktrees, one of them with changes; lives for the program.
struct SeededWorkspace {
    // Declared before `git`, whose initializer calls `sandbox.path`; members are built in
    // declaration order and destroyed in reverse, so the sandbox also outlives the service.
    testing::GitSandbox sandbox;
    // The closure captures `this`, so the object must stay at one address. The static in
    // `shared()` ensures that.
    std::shared_ptr<const GitService> git = std::make_shared<const GitService>(
        sandbox.path("worktrees"), "{repo}", [this] { return sandbox.environment(); });
    std::vector<std::string> folders;
    std::string selectedWorktree;

    SeededWorkspace()
    {
        // The order counts: `folders[0]` becomes `repositories[0]` in `seededWindow`, the
        // repository that gets the saved commands and the selection.
        for (const char* name : {"tandril", "docs-site", "billing-service"}) folders.push_back(sandbox.makeRepository(name));
        auto add = [&](const std::string& repository, const std::string& branch) {
            std::string folder = sandbox.path("worktrees/" + lastPathComponent(repository) + "/" + branch);
            // Creates the parent folder alone, because `git worktree add` makes the last folder
            // itself. For `tandril` and `chat-index` that parent is `worktrees/tandril`.
            std::filesystem::create_directories(deletingLastPathComponent(folder));
            sandbox.git(repository, {"worktree", "add", "-b", branch, folder});
            return folder;
        };
        selectedWorktree = add(folders[0], "chat-index");
        add(folders[0], "sidebar-filter");
        add(folders[1], "release-notes");
        sandbox.write(selectedWorktree + "/index.cpp", "int main() {}\n");
        sandbox.commit(selectedWorktree, "notes.txt");
        // Written after the commit, so it stays uncommitted and the worktree counts as changed.
        sandbox.write(selectedWorktree + "/draft.md", "draft");
        // `seededWindow` waits until task discovery reports at least one task for this worktree;
        // these three scripts give it something to find.
        sandbox.write(selectedWorktree + "/package.json",
                      R"({"name": "tandril", "scripts": {"build": "vite build", "test": "vitest run", "lint": "eslint ."}})");
    }

    static SeededWorkspace& shared()
    {
        // Built at the first call, so renderings without a window don't pay for creating
        // repositories. Later windows reuse the same folders.
        static SeededWorkspace workspace;
        return workspace;
    }
};


// The shell's objects must outlive the window, which holds references; kept to the end of the
// program (never destroyed after the application object).
ShellServices shell()
{
    // The updater factory returns null, so no real updater is created behind the manager.
    static auto* manager = new TandrilUpdateManager(std::nullopt, &UserDefaults::open, std::nullopt,
                                                    [](UpdaterDelegate&) -> std::unique_ptr<Updater> { return nullptr; });
    static auto* tips = new TipEngine(&UserDefaults::open);
    static auto* commandActions = new FocusedWorkspaceCommandActions;
    return {*manager, *tips, *commandActions};
}

// Five installed applications offered while no tool is configured.
std::vector<ToolSuggestion> fiveSuggestions()
{
    using Category = ToolSuggestion::Category;
    return {{"Visual Studio Code", "code.desktop", "/usr/share/applications/code.desktop", Category::editor, std::nullopt},
            {"Zed", "dev.zed.Zed.desktop", "/usr/share/applications/dev.zed.Zed.desktop", Category::editor, std::nullopt},
            {"Sublime Text", "sublime_text.desktop", "/usr/share/applications/sublime_text.desktop", Category::editor,
             std::nullopt},
            {"GitHub Desktop", "github-desktop.desktop", "/usr/share/applications/github-desktop.desktop",
             Category::gitClient, std::nullopt},
            {"Terminal", "debian-xterm.desktop", "/usr/share/applications/debian-xterm.desktop", Category::terminal,
             std::nullopt}};
}

// `repositoryPage`: the first repository selected without a worktree, so its page shows.
std::unique_ptr<QWidget> seededWindow(Context& context, bool inspectorVisible, bool suggestingTools = false,
                                      bool repositoryPage = false)
{
    auto& seeded = SeededWorkspace::shared();
    std::string stateFile = context.path(QStringLiteral("WorkspaceState.json")).toStdString();
    auto store = std::make_shared<WorkspaceStateStore>(stateFile, std::nullopt, nullptr);
    auto environment = WorkspaceView::Environment::make(sharedWorkspaceState(store), stateFile, LiveServices::make(seeded.git));
    // The block under the lock edits the loaded value in place. A load that finished later could
    // replace the seeded data.
    pumpUntil([&] { return !environment.workspaceState->isLoading(); });
    std::vector<Repository> repositories;
    for (const auto& folder : seeded.folders) {
        auto resolution = seeded.git->repositoryLocation(folder);
        // The ids are new for every window. Commands, selection and lookups below must therefore
        // take them from this vector.
        repositories.emplace_back(Uuid::random(), resolution.name, resolution.location);
    }
    // Two tools and a few saved commands for the selected repository.
    auto tool = [](const std::string& name, WorkspaceToolLaunchStyle style) {
        WorkspaceTool tool;
        tool.id = Uuid::random();
        tool.name = name;
        tool.launchStyle = style;
        // A program that exits at once with success, so launching the tool would have no effect.
        tool.executablePath = "/usr/bin/true";
        return tool;
    };
    environment.workspaceState->withLock([&](std::any& value) {
        // The cast is to a reference, so the assignments change the stored value and not a copy.
        // It throws if the `std::any` holds another type.
        auto& state = std::any_cast<WorkspaceDatabaseState&>(value);
        state.repositories = repositories;
        // Suggestions are offered while no tool is configured, so that variant must not add the
        // two tools.
        if (!suggestingTools) {
            state.tools = {tool("Editor", WorkspaceToolLaunchStyle::application),
                           tool("Terminal", WorkspaceToolLaunchStyle::executable)};
        }
        state.repositoryCommands = {{Uuid::random(), repositories[0].id, "Dev server", "npm run dev -- --port 5173"},
                                    {Uuid::random(), repositories[0].id, "Migrate", "make migrate ENV={branch}"}};
    });
    // Nothing of this machine's desktop or home folder.
    environment.suggestTools = [suggestingTools](const std::vector<WorkspaceTool>&) {
        return suggestingTools ? fiveSuggestions() : std::vector<ToolSuggestion>{};
    };
    // The client is copied and one operation replaced; the other operations keep working against
    // the sandbox. This has to happen before the environment is handed to the view.
    auto data = std::make_shared<WorkspaceDataClient>(*environment.services.dataClient);
    data->repositorySuggestions = [](std::stop_token) { return std::vector<RepositorySuggestion>{}; };
    environment.services.dataClient = data;
    // Written for both values, so a setting left by an earlier rendering doesn't decide whether
    // the inspector shows. It must be stored before the view is built.
    UserDefaults::open()->setValue(QString::fromLatin1(WorkspaceView::inspectorVisibleKey), inspectorVisible);

    auto view = std::make_unique<WorkspaceView>(environment, shell());
    view->show();
    // Waits for the repository refresh as well as the workspace, because the worktree lookup
    // further down uses `at`, which throws when the repository has no entry yet.
    pumpUntil([&] { return view->hasLoadedWorkspace() && view->model().refreshingRepositoryIDs().empty(); });
    if (repositoryPage) {
        environment.selection->set(WorkspaceSelection{repositories[0].id, std::nullopt});
        // Passes at once if no worktree was selected to begin with. This branch returns before the
        // wait for tasks, which belongs to a selected worktree.
        pumpUntil([&] { return !view->selectionContext().selectedWorktreeContext.has_value(); });
        view->renderNow();
        return view;
    }
    for (const auto& snapshot : view->model().worktreesByRepositoryID().at(repositories[0].id)) {
        if (lastPathComponent(snapshot.path) == "chat-index") {
            // Selects the path as the snapshot spells it, so the selection equals the model's own
            // value even if git reports the folder in another form.
            environment.selection->set(WorkspaceSelection{repositories[0].id, snapshot.path});
        }
    }
    pumpUntil([&] { return view->selectionContext().selectedWorktreeContext.has_value(); });
    pumpUntil([&] { return !view->taskDiscovery().tasks().empty(); });
    view->renderNow();
    return view;
}

// The omitted flags default to false: two tools are configured and the `chat-index` worktree is
// selected.
Registrar window("workspace-window", [](Context& context) -> Rendering { return seededWindow(context, true); },
                 QSize(1200, 760));
Registrar suggesting("workspace-window-tool-suggestions",
                     [](Context& context) -> Rendering { return seededWindow(context, true, true); }, QSize(1120, 700));
Registrar narrow("workspace-window-narrow", [](Context& context) -> Rendering { return seededWindow(context, false); },
                 QSize(980, 620));

// The repository page in the narrowest detail pane, beside the sidebar and the inspector.
Registrar repositoryPage("workspace-window-repository-page",
                         [](Context& context) -> Rendering { return seededWindow(context, true, false, true); },
                         QSize(980, 620));
// The same at the window's default size: every column of the table shows, the status whole.
Registrar repositoryPageDefault("workspace-window-repository-page-default",
                                [](Context& context) -> Rendering { return seededWindow(context, true, false, true); },
                                QSize(1120, 700));

// The overlay while folders are dragged over the window: tint, card and its soft shadow.
Registrar dropOverlay("workspace-drop-overlay", [](Context&) -> Rendering {
    auto holder = std::make_unique<QWidget>();
    holder->setAutoFillBackground(true);
    holder->resize(640, 320);
    auto* overlay = new RepositoryDropOverlay(holder.get());
    // The overlay is not in a layout, so it takes its size from the holder, which must have been
    // resized before this.
    overlay->setGeometry(holder->rect());
    overlay->setTargeted(true);
    // Jumps to the end of the fade rather than waiting for it, so the picture shows the final
    // state regardless of timing.
    overlay->fade()->setCurrentTime(RepositoryDropOverlay::fadeMilliseconds);
    return holder;
}, QSize(640, 320));

Registrar removal("workspace-repository-removal-alert", [](Context&) -> Rendering {
    RepositoryRemovalAlert alert;
    alert.repository = Repository(Uuid::random(), "billing-service", "/home/dev/src/billing-service");
    alert.title = "Remove “billing-service” from Tandril?";
    alert.message = "The repository stays on disk; only its entry, commands and settings in Tandril are removed.";
    alert.removeLabel = "Remove";
    alert.cancelLabel = "Cancel";
    // Built without a parent, which leaves the returned pointer as the sole owner.
    return std::unique_ptr<QWidget>(WorkspaceView::makeRepositoryRemovalAlert(alert, nullptr));
});

Registrar deletion("workspace-worktree-deletion-alert", [](Context&) -> Rendering {
    WorktreeDeletionRequest request;
    request.repository = Repository(Uuid::random(), "tandril", "/home/dev/src/tandril");
    request.worktree.path = "/home/dev/.worktrees/tandril/chat-index";
    request.worktree.branch = "chat-index";
    // The request carries facts and no wording, unlike the removal alert above, whose texts are
    // filled in here. This flag describes a worktree with uncommitted changes.
    request.isDirty = true;
    return std::unique_ptr<QWidget>(WorkspaceView::makeWorktreeDeletionAlert(request, nullptr));
});

} // namespace
} // namespace tandril::gallery
