#include "app/shell/TandrilProgram.h"

#include "app/concurrency/Background.h"
#include "app/platform/DockTile.h"
#include "app/platform/ResourceLocations.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/SingleInstance.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "secrets/Bundle.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace tandril {

namespace {

int runWindows(const std::function<Application::Services()>& services)
{
    // One process per user writes the workspace: a second start shows the running one's window.
    const BundleInfo& bundle = BundleInfo::main();
    SingleInstance instance(bundle.identifier);
    switch (instance.handOverToRunningInstance()) {
    case SingleInstance::Start::here: break;
    case SingleInstance::Start::handedOver: return 0;
    case SingleInstance::Start::ownerNotResponding:
        SingleInstance::reportOwnerNotResponding();
        return 1;
    }

    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    installApplicationSupportFolder();
    secrets::Bundle::setMain({bundle.identifier.toStdString(), bundle.resourcesFolder.toStdString()});

    Application tandrilApplication(services());
    tandrilApplication.start();
    serveOtherStarts(instance, tandrilApplication);
    tandrilApplication.setReachableByAnotherStart(instance.ownsName());
    tandrilApplication.showMainWindow();
    return QApplication::exec();
}

} // namespace

int runTandril(int argc, char* argv[], const std::function<Application::Services()>& services)
{
    QApplication application(argc, argv);
    // No organization name: the data folder is ~/.local/share/Tandril. User defaults name their
    // organization themselves.
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    QApplication::setApplicationVersion(QStringLiteral(TANDRIL_SHORT_VERSION));
    // The launcher entry: the badge and the tile plug-in's icon override name it.
    QApplication::setDesktopFileName(QString::fromLatin1(DockTile::desktopFileName));

    const int code = runWindows(services);
    // The windows and the workspace are closed. Short work still under way gets a moment; a
    // worker still waiting for a child (a git that hangs, which quitting cancelled or the user
    // chose not to wait for) would hold the end of the process for good: git runs in a session
    // of its own and finishes alone.
    if (!finishWorkerPool(std::chrono::seconds(2))) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

void serveOtherStarts(SingleInstance& instance, Application& application)
{
    instance.listen([&application] { application.showMainWindow(); }, [&application] { return application.isQuitting(); });
}

} // namespace tandril
