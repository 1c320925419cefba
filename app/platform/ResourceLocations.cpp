/*
 * Derives the paths of the application's files from the folder the program lies in, and picks the
 * icon from them. Paths are only composed here; of them, only the icon's is checked for existence.
 */
#include "app/platform/ResourceLocations.h"

#include "app/ui/SymbolIcon.h"
#include "docktile/DockTileLayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tandril {

ResourceLocations ResourceLocations::forProgramFolder(const QString& programFolder)
{
    // "/usr/bin" becomes "/usr/bin/.." and is cleaned to "/usr". The cleaning works on the text
    // alone and resolves no symbolic links.
    const QDir prefix(QDir::cleanPath(QDir(programFolder).filePath(QStringLiteral(".."))));
    ResourceLocations locations;
    locations.resourcesFolder = prefix.filePath(QString::fromLatin1(layout::resourcesFolder));
    locations.pluginsFolder = prefix.filePath(QString::fromLatin1(layout::pluginsFolder));
    locations.applicationIcon = prefix.filePath(QString::fromLatin1(layout::applicationIcon));
    return locations;
}

const ResourceLocations& ResourceLocations::main()
{
    // Computed on the first call and kept for the process, so that call must come after the
    // QCoreApplication is created.
    static const ResourceLocations locations = forProgramFolder(QCoreApplication::applicationDirPath());
    return locations;
}

QString ResourceLocations::dockTileImage() const
{
    return QDir(resourcesFolder).filePath(QString::fromLatin1(layout::dockTileImage));
}

QString ResourceLocations::dockTilePlugin() const
{
    return QDir(pluginsFolder).filePath(QString::fromLatin1(layout::dockTilePlugin));
}

QString ResourceLocations::helpBook() const
{
    return QDir(resourcesFolder).filePath(QString::fromLatin1(layout::helpBook));
}

QIcon ResourceLocations::windowIcon() const
{
    // QIcon reports no error for a missing file, hence the check before it is built.
    if (QFileInfo(applicationIcon).isFile()) return QIcon(applicationIcon);
    return symbolIcon(QStringLiteral("arrow.triangle.branch"));
}

QIcon ResourceLocations::applicationIconImage()
{
    return main().windowIcon();
}

} // namespace tandril
