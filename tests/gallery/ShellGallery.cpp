#include "gallery/Gallery.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/shell/AboutView.h"
#include "app/shell/QuittingWindow.h"
#include "app/ui/AppText.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/Dependencies.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/LegacyImportFailure.h"

namespace tandril::gallery {
namespace {

std::shared_ptr<WorkspaceStateStore> storeIn(Context& context)
{
    auto store = std::make_shared<WorkspaceStateStore>(
        context.path(QStringLiteral("WorkspaceState.json")).toStdString(), std::nullopt, nullptr);
    Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
    return store;
}

std::unique_ptr<QWidget> mainWindow(Context& context)
{
    auto store = storeIn(context);
    auto* updates = new TandrilUpdateManager(std::nullopt, &UserDefaults::open, std::nullopt,
                                             [](UpdaterDelegate&) { return nullptr; });
    auto* tips = new TipEngine(&UserDefaults::open);
    static FocusedWorkspaceCommandActions commandActions;
    auto window = std::make_unique<MainWindow>(sharedWorkspaceState(), store,
                                               ShellServices{*updates, *tips, commandActions}, LiveServices::make());
    updates->setParent(window.get());
    tips->setParent(window.get());
    return window;
}

std::unique_ptr<QWidget> recovery(Context& context, WorkspaceStateRecoveryView::Operation operation)
{
    auto error = std::make_exception_ptr(WorkspaceStateStoreError::invalidWorkspaceState("duplicate tool IDs"));
    return std::make_unique<WorkspaceStateRecoveryView>(operation, error, storeIn(context), [](auto) {});
}

// The legacy import's failure for a file of a newer schema, which runs over three lines, after a
// retry that failed the same way (the red line).
std::unique_ptr<QWidget> longRecovery(Context& context)
{
    auto store = std::make_shared<WorkspaceStateStore>(context.path(QStringLiteral("legacy.json")).toStdString(),
                                                       context.path(QStringLiteral("Workspace.sqlite")).toStdString(),
                                                       nullptr);
    const std::exception_ptr error = testing::legacyImportFailure(*store);
    auto view = std::make_unique<WorkspaceStateRecoveryView>(WorkspaceStateRecoveryView::Operation::load, error, store,
                                                             [error](auto done) { done(error); });
    view->retry();
    return view;
}

// The main window as start-up opens it, with its menus.
std::unique_ptr<QWidget> applicationWindow(Context& context)
{
    storeIn(context);
    Application::Services services;
    services.makeUpdater = [](UpdaterDelegate&) { return nullptr; };
    auto* application = new Application(services);
    application->start();
    application->showMainWindow();
    std::unique_ptr<QWidget> window(application->mainWindow());
    // Once the window is gone, so is the rest (later, when nothing points to the window).
    QObject::connect(window.get(), &QObject::destroyed, application, &QObject::deleteLater);
    return window;
}

Registrar applicationItem("application", [](Context& context) -> Rendering { return applicationWindow(context); },
                          {1120, 700});
// At its smallest: the status bar stays whole below the panes.
Registrar applicationMinimum("application-minimum", [](Context& context) -> Rendering {
    auto window = applicationWindow(context);
    window->resize(window->minimumSize());
    return window;
});
Registrar mainItem("main-window", [](Context& context) -> Rendering { return mainWindow(context); }, {1120, 700});
Registrar loadRecovery("recovery-load", [](Context& context) -> Rendering {
    return recovery(context, WorkspaceStateRecoveryView::Operation::load);
}, {1120, 640});
Registrar longRecoveryItem("recovery-load-long-message", [](Context& context) -> Rendering {
    return longRecovery(context);
}, {1120, 640});
Registrar saveRecovery("recovery-save", [](Context& context) -> Rendering {
    return recovery(context, WorkspaceStateRecoveryView::Operation::save);
}, {1120, 640});
Registrar about("about", [](Context&) -> Rendering { return std::make_unique<AboutView>(); });
// What a quit waits for, once the wait has lasted long enough to offer quitting at once: a
// cleanup cut short, with the chosen worktrees it keeps.
Registrar quitting("quitting", [](Context&) -> Rendering {
    auto window = std::make_unique<QuittingWindow>(
        QStringList{QStringLiteral("Removing the worktree “feature-login-form-with-a-rather-long-name”"),
                    appText("quitKeepsChosenWorktrees", {LocalizedArgument(std::int64_t{3})})});
    window->offerQuitNow();
    return window;
});
Registrar quittingAtFirst("quitting-at-first", [](Context&) -> Rendering {
    return std::make_unique<QuittingWindow>(QStringList{QStringLiteral("Removing the worktree “tidy-first”")});
});
// The last saves, once they have lasted long enough to offer quitting at once.
Registrar quittingSaving("quitting-saving", [](Context&) -> Rendering {
    auto window = std::make_unique<QuittingWindow>(QStringList{});
    window->showSaving();
    window->offerQuitNow();
    return window;
});
// Saves that failed: what was not saved, and the choice.
Registrar quittingUnsaved("quitting-unsaved", [](Context&) -> Rendering {
    auto window = std::make_unique<QuittingWindow>(QStringList{});
    window->showSaving();
    window->showUnsaved(
        {appText("quitUnsavedItem", {appText("quitUnsavedWorkspace").toStdString(), "SQLite error 5: database is locked"}),
         appText("quitUnsavedItem",
                 {appText("quitUnsavedPreferences").toStdString(), appText("settingsLockedError").toStdString()})});
    return window;
});

} // namespace
} // namespace tandril::gallery
