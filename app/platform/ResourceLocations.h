#pragma once

// The application's files, found relative to the program itself: the prefix is the parent of
// the program's folder, in an installed prefix and in the build folder alike (see
// docktile/DockTileLayout.h), so `make run` and an installed copy read the same layout.

#include <QIcon>
#include <QString>

namespace tandril {

struct ResourceLocations {
    // <prefix>/share/tandril: the tree-stump image, the help book, the secrets file.
    QString resourcesFolder;
    // <prefix>/lib/tandril/plugins: the Dock-tile plug-in.
    QString pluginsFolder;
    // The scalable application icon.
    QString applicationIcon;

    // The layout around a program that lies in `programFolder`.
    static ResourceLocations forProgramFolder(const QString& programFolder);
    // The running program's; needs the QCoreApplication.
    static const ResourceLocations& main();

    QString dockTileImage() const;
    QString dockTilePlugin() const;
    QString helpBook() const;
    // The application icon as launchers show it; the branch symbol when the layout has none.
    QIcon windowIcon() const;
    // The running program's application icon. Views that show "the application's icon" take
    // this one, never QGuiApplication::windowIcon(): the Dock tile replaces that with its
    // rendered tile, which can be the tree stump and carry a badge.
    static QIcon applicationIconImage();
};

} // namespace tandril
