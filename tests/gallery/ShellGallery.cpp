#include "gallery/Gallery.h"

#include "app/MainWindow.h"
#include "app/settings/SettingsWindow.h"
#include "app/shell/AboutView.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateRecoveryView.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/Dependencies.h"
#include "core/store/WorkspaceStateStore.h"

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
    auto window = std::make_unique<MainWindow>(sharedWorkspaceState(), store, *updates);
    updates->setParent(window.get());
    return window;
}

std::unique_ptr<QWidget> recovery(Context& context, WorkspaceStateRecoveryView::Operation operation)
{
    auto error = std::make_exception_ptr(WorkspaceStateStoreError::invalidWorkspaceState("duplicate tool IDs"));
    return std::make_unique<WorkspaceStateRecoveryView>(operation, error, storeIn(context), [](auto) {});
}

Registrar mainItem("main-window", [](Context& context) -> Rendering { return mainWindow(context); }, {1120, 700});
Registrar loadRecovery("recovery-load", [](Context& context) -> Rendering {
    return recovery(context, WorkspaceStateRecoveryView::Operation::load);
}, {1120, 640});
Registrar saveRecovery("recovery-save", [](Context& context) -> Rendering {
    return recovery(context, WorkspaceStateRecoveryView::Operation::save);
}, {1120, 640});
Registrar about("about", [](Context&) -> Rendering { return std::make_unique<AboutView>(); });
Registrar settings("settings-window", [](Context&) -> Rendering { return std::make_unique<SettingsWindow>(); });

} // namespace
} // namespace tandril::gallery
