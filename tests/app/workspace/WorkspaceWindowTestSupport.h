#pragma once

// A workspace window over temporary settings, a temporary state file and a git sandbox, with
// scripted open panels, fake watchers and a fake clock.

#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/Dependencies.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "app/updates/FakeUpdater.h"
#include "app/workspace/AppTestSupport.h"
#include "support/GitTestRepository.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace tandril::testing {

// Temporary settings, a state store and the four shared values of a window; no git.
struct WorkspaceValues {
    QTemporaryDir folder;
    std::shared_ptr<WorkspaceStateStore> store;
    std::shared_ptr<SharedValue> state;
    std::shared_ptr<SharedValue> preferences;
    std::shared_ptr<SharedValue> organization;
    std::shared_ptr<SharedValue> selection;

    WorkspaceValues()
    {
        UserDefaults::setSettingsFile(folder.filePath(QStringLiteral("settings.ini")));
        SharedValue::resetAll();
        std::string stateFile = folder.filePath(QStringLiteral("WorkspaceState.json")).toStdString();
        store = std::make_shared<WorkspaceStateStore>(stateFile, std::nullopt, nullptr);
        state = sharedWorkspaceState(store);
        preferences = sharedWorkspacePreferences(stateFile);
        organization = sharedWorktreeOrganization(stateFile);
        selection = sharedWorkspaceSelection(stateFile, std::nullopt);
        pumpUntil([&] { return !state->isLoading(); });
    }
    ~WorkspaceValues()
    {
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
    }

    // The environment of a window over `services`; panels answer from `panelAnswers`.
    WorkspaceView::Environment environment(LiveServices services)
    {
        WorkspaceView::Environment environment;
        environment.workspaceState = state;
        environment.workspacePreferences = preferences;
        environment.organization = organization;
        environment.selection = selection;
        environment.services = std::move(services);
        environment.openPanel = [this](const OpenPanelRequest& request, std::function<void(std::optional<std::string>)> done) {
            panelRequests.push_back(request);
            std::optional<std::string> answer;
            if (!panelAnswers.empty()) {
                answer = panelAnswers.front();
                panelAnswers.pop_front();
            }
            done(answer);
        };
        environment.now = [this] { return now; };
        // Nothing of this machine's desktop.
        environment.suggestTools = [](const std::vector<WorkspaceTool>&) { return std::vector<ToolSuggestion>{}; };
        return environment;
    }

    std::vector<Repository> repositories() const { return state->get<WorkspaceDatabaseState>().repositories; }
    WorkspaceSelection currentSelection() const { return selection->get<WorkspaceSelection>(); }
    WorkspacePreferences currentPreferences() const { return preferences->get<WorkspacePreferences>(); }
    void storeRepositories(std::vector<Repository> repositories)
    {
        state->withLock([&](std::any& value) { std::any_cast<WorkspaceDatabaseState&>(value).repositories = repositories; });
    }
    void select(std::optional<Uuid> repositoryID, std::optional<std::string> worktreeID)
    {
        selection->set(WorkspaceSelection{repositoryID, worktreeID});
    }

    std::vector<OpenPanelRequest> panelRequests;
    std::deque<std::optional<std::string>> panelAnswers;
    Date now = Date(std::chrono::seconds(1'800'000'000));
};

// A window over real git in a sandbox.
struct WorkspaceWindowFixture : ::testing::Test {
    Dependencies::TestScope scope;
    GitSandbox sandbox;
    WorkspaceValues values;
    FakeWatchers watchers;
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    FakeUpdaters updaters;
    TandrilUpdateManager updates{std::nullopt, &UserDefaults::open, std::nullopt, updaters.factory()};
    TipEngine tips{&UserDefaults::open};
    FocusedWorkspaceCommandActions commandActions;
    ShellServices shell() { return {updates, tips, commandActions}; }

    // The environment by value: git work still running on the pool when a test ends must not
    // read the fixture that is gone.
    std::shared_ptr<const GitService> git = std::make_shared<const GitService>(
        sandbox.path("worktrees"), "{repo}", [environment = sandbox.environment()] { return environment; });

    // The window rebuilds its git service from the preferences: they name the sandbox's root,
    // so new worktrees never go below the real home folder. Written once the preferences have
    // loaded: a load that ends later would replace the write.
    WorkspaceWindowFixture()
    {
        pumpUntil([&] { return !values.preferences->isLoading(); });
        values.preferences->withLock([&](std::any& value) {
            auto& preferences = std::any_cast<WorkspacePreferences&>(value);
            preferences.worktreesRootPath = sandbox.path("worktrees");
            preferences.worktreePathTemplate = "{repo}";
        });
    }

    LiveServices services()
    {
        LiveServices services = LiveServices::make(git);
        services.makeWatcher = watchers.factory();
        services.scheduler = scheduler;
        // Nothing of the real home folder.
        auto data = std::make_shared<WorkspaceDataClient>(*services.dataClient);
        data->repositorySuggestions = [](std::stop_token) { return std::vector<RepositorySuggestion>{}; };
        services.dataClient = data;
        return services;
    }

    std::unique_ptr<WorkspaceView> makeView(std::optional<WorkspaceView::Environment> environment = std::nullopt)
    {
        auto view = std::make_unique<WorkspaceView>(environment ? std::move(*environment) : values.environment(services()),
                                                    shell());
        view->resize(1200, 700);
        view->show();
        return view;
    }

    // Waits for the window's first load and its renders.
    static bool waitForLoad(WorkspaceView& view)
    {
        return pumpUntil([&] { return view.hasLoadedWorkspace() && view.model().refreshingRepositoryIDs().empty(); });
    }

    // A repository as an import would store it.
    Repository resolved(const std::string& folder) const
    {
        auto resolution = git->repositoryLocation(folder);
        return Repository(Uuid::random(), resolution.name, resolution.location);
    }
};

} // namespace tandril::testing
