#include "app/Application.h"
#include "app/platform/DockTile.h"
#include "app/platform/ResourceLocations.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/SingleInstance.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "secrets/Bundle.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    // Asked for its usage, the program answers and ends, before any window system is touched.
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--help") == 0 || std::strcmp(argv[index], "-h") == 0) {
            std::fputs("Usage: tandril [--help]\n"
                       "Opens Tandril's window, or brings forward the one of Tandril already running.\n",
                       stdout);
            return 0;
        }
    }
    QApplication application(argc, argv);
    // No organization name: the data folder is ~/.local/share/Tandril. User defaults name their
    // organization themselves.
    QApplication::setApplicationName(QStringLiteral("Tandril"));
    QApplication::setApplicationVersion(QStringLiteral(TANDRIL_SHORT_VERSION));
    // The launcher entry: the badge and the tile plug-in's icon override name it.
    QApplication::setDesktopFileName(QString::fromLatin1(tandril::DockTile::desktopFileName));

    // One process per user writes the workspace: a second start shows the running one's window.
    const tandril::BundleInfo& bundle = tandril::BundleInfo::main();
    tandril::SingleInstance instance(bundle.identifier);
    if (instance.handOverToRunningInstance()) return 0;

    QApplication::setWindowIcon(tandril::ResourceLocations::main().windowIcon());
    tandril::installApplicationSupportFolder();
    tandril::secrets::Bundle::setMain({bundle.identifier.toStdString(), bundle.resourcesFolder.toStdString()});

    tandril::Application tandrilApplication;
    tandrilApplication.start();
    instance.listen([&tandrilApplication] { tandrilApplication.showMainWindow(); });
    tandrilApplication.setReachableByAnotherStart(instance.ownsName());
    tandrilApplication.showMainWindow();
    return QApplication::exec();
}
