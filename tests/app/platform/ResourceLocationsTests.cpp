#include "app/Application.h"
#include "app/platform/ResourceLocations.h"
#include "app/shell/AboutView.h"
#include "app/shell/BundleInfo.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

QString real(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

TEST(ResourceLocations, TheLayoutLiesBesideTheProgramsFolder)
{
    const ResourceLocations installed = ResourceLocations::forProgramFolder(QStringLiteral("/opt/tandril/bin"));
    EXPECT_EQ(installed.resourcesFolder, QStringLiteral("/opt/tandril/share/tandril"));
    EXPECT_EQ(installed.pluginsFolder, QStringLiteral("/opt/tandril/lib/tandril/plugins"));
    EXPECT_EQ(installed.dockTileImage(), QStringLiteral("/opt/tandril/share/tandril/TandrilDockTile.png"));
    EXPECT_EQ(installed.helpBook(), QStringLiteral("/opt/tandril/share/tandril/help/index.html"));
    EXPECT_EQ(installed.dockTilePlugin(), QStringLiteral("/opt/tandril/lib/tandril/plugins/TandrilDockTile.so"));
    EXPECT_EQ(installed.applicationIcon, QStringLiteral("/opt/tandril/share/icons/hicolor/scalable/apps/tandril.svg"));
}

// The build folder repeats the install layout, so a program built here (this one too) reads
// what an installed one reads: the plug-in that was built, its image, the help book, the icon.
TEST(ResourceLocations, TheBuildFolderHoldsWhatTheProgramReads)
{
    const ResourceLocations& here = ResourceLocations::main();
    EXPECT_EQ(real(here.dockTilePlugin()), real(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH)));
    EXPECT_FALSE(QImage(here.dockTileImage()).isNull());
    EXPECT_TRUE(QFileInfo(here.helpBook()).isFile());
    EXPECT_FALSE(QImage(here.applicationIcon).isNull());

    // Every reader takes them from there.
    EXPECT_EQ(BundleInfo::main().resourcesFolder, here.resourcesFolder);
    EXPECT_EQ(AboutView::treeStumpImagePath(BundleInfo::main()), here.dockTileImage());
    EXPECT_EQ(Application::Services::live().dockTilePlugin, here.dockTilePlugin());
}

} // namespace
