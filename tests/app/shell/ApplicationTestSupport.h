#pragma once

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/store/WorkspaceStateStore.h"
#include "secrets/Configuration.h"
#include "app/shell/ShellTestSupport.h"
#include "app/updates/FakeUpdater.h"
#include "services/git/GitService.h"
#include "support/GitTestRepository.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <map>

namespace tandril::testing {

class MapProvider final : public secrets::ConfigurationProvider {
public:
    explicit MapProvider(std::map<std::string, std::string> values) : values_(std::move(values)) {}
    std::optional<std::string> value(const std::string& key) override
    {
        auto it = values_.find(key);
        return it == values_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    std::map<std::string, std::string> values_;
};

// The application's live services over a sandbox's git, with stand-in updaters and no secrets.
inline Application::Services sandboxApplicationServices(GitSandbox& sandbox, FakeUpdaters& updaters)
{
    Application::Services made;
    made.makeUpdater = updaters.factory();
    made.makeConfiguration = [] { return std::unique_ptr<secrets::Configuration>(); };
    auto git = std::make_shared<const GitService>(sandbox.path("worktrees"), "{repo}",
                                                  [environment = sandbox.environment()] { return environment; });
    made.makeLiveServices = [git] { return LiveServices::make(git); };
    return made;
}

// Shows a started application's main window and waits for its workspace to load; null if it
// never does.
inline WorkspaceView* shownWorkspace(Application& application)
{
    application.showMainWindow();
    MainWindow* window = application.mainWindow();
    EXPECT_TRUE(pumpUntil([&] { return qobject_cast<WorkspaceView*>(window->contentWidget()) != nullptr; }));
    auto* view = qobject_cast<WorkspaceView*>(window->contentWidget());
    EXPECT_TRUE(view && pumpUntil([&] { return view->hasLoadedWorkspace(); }));
    return view && view->hasLoadedWorkspace() ? view : nullptr;
}

// Opens the menu titled `title` with a click on `bar`, as a user does; null when it has none or
// it does not open.
inline QMenu* clickMenuBarMenu(QMenuBar* bar, const QString& title)
{
    for (QAction* top : bar->actions()) {
        if (top->text() != title || !top->menu()) continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        return pumpUntil([&] { return top->menu()->isVisible(); }) ? top->menu() : nullptr;
    }
    return nullptr;
}

// Clicks the open menu's item titled `title`; false when it has none or the menu stays open.
inline bool clickMenuItem(QMenu* menu, const QString& title)
{
    for (QAction* action : menu->actions()) {
        if (action->text() != title) continue;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        return pumpUntil([&] { return !menu->isVisible(); });
    }
    return false;
}

// Adds a repository folder to the workspace and waits until the import has finished.
inline bool importFolder(WorkspaceView& view, const std::string& folder)
{
    auto imported = view.coordinator().importRepository(folder);
    return pumpUntil([&] { return imported.isFinished(); });
}

struct ApplicationFixture : tandril::testing::ShellFixture {
    tandril::testing::FakeUpdaters updaters;
    std::shared_ptr<RecordingCrashReporter> crashes = std::make_shared<RecordingCrashReporter>();
    std::vector<std::string> analyticsIDs;

    Application::Services services(std::map<std::string, std::string> secrets = {})
    {
        Application::Services made;
        made.makeUpdater = updaters.factory();
        made.makeConfiguration = [secrets] {
            return std::make_unique<secrets::Configuration>(std::make_unique<MapProvider>(secrets));
        };
        made.makeAnalyticsClient = [this](const std::string& appID) {
            analyticsIDs.push_back(appID);
            return std::make_shared<RecordingAnalyticsClient>();
        };
        made.crashReporter = crashes;
        made.makeLiveServices = [] { return tandril::testing::testLiveServices(); };
        return made;
    }

    // The default state file lives in a folder that a plain file blocks until `unblock()`.
    std::shared_ptr<WorkspaceStateStore> blockedStore()
    {
        QFile blocker(folder.filePath(QStringLiteral("blocked")));
        EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
        auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("blocked/WorkspaceState.json")),
                                                           std::nullopt, nullptr);
        Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
        return store;
    }
    void unblock() { ASSERT_TRUE(QFile::remove(folder.filePath(QStringLiteral("blocked")))); }
};

} // namespace tandril::testing
