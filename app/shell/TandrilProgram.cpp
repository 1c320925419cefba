#include "app/shell/TandrilProgram.h"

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

int runTandril(int argc, char* argv[], const std::function<Application::Services()>& services)
{
    QApplication application(argc, argv);
    // No organization name: the data folder is ~/.local/share/Tandril. User defaults name their
    // organization themselves.
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    QApplication::setApplicationVersion(QStringLiteral(TANDRIL_SHORT_VERSION));
    // The launcher entry: the badge and the tile plug-in's icon override name it.
    QApplication::setDesktopFileName(QString::fromLatin1(DockTile::desktopFileName));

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
    const int code = QApplication::exec();
    if (tandrilApplication.leftWorkUnderWay()) {
        // The user chose not to wait for git, which runs in a session of its own and finishes
        // alone. The worker thread that waits for it would hold the process's end.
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
