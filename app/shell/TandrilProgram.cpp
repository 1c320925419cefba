#include "app/shell/TandrilProgram.h"

#include "app/platform/DockTile.h"
#include "app/platform/ResourceLocations.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/SingleInstance.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "secrets/Bundle.h"

#include <QApplication>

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
    instance.listen([&tandrilApplication] { tandrilApplication.showMainWindow(); });
    tandrilApplication.setReachableByAnotherStart(instance.ownsName());
    tandrilApplication.showMainWindow();
    return QApplication::exec();
}

} // namespace tandril
