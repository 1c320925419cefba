#include "app/platform/ResourceLocations.h"
#include "app/settings/GeneralSettingsView.h"
#include "app/shell/AboutView.h"
#include "app/settings/SettingsTestSupport.h"

#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Share of pixels that are not transparent.
double coverage(const QImage& image)
{
    if (image.isNull()) return 0;
    int painted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) painted += image.pixelColor(x, y).alpha() > 0;
    }
    return double(painted) / (image.width() * image.height());
}

// With the program's own bundle, as the live windows are given it, both show the tree stump
// from the application's resources.
struct TreeStumpImageTest : tandril::testing::SettingsFixture {};

TEST_F(TreeStumpImageTest, TheGeneralPaneShowsBothAppearances)
{
    // The application's icon as start-up sets it.
    const QIcon saved = QApplication::windowIcon();
    QApplication::setWindowIcon(ResourceLocations::main().windowIcon());
    GeneralSettingsView::Services services = generalServices();
    services.bundle = BundleInfo::main();
    GeneralSettingsView pane(services);
    pane.resize(900, 640);
    pane.show();
    settle();
    const QImage stump = pane.dockChoice(DockIconAppearance::treeStump)->icon().pixmap(88, 88).toImage();
    EXPECT_GT(coverage(stump), 0.2);
    EXPECT_GT(stump.pixelColor(44, 60).alpha(), 0) << "the trunk";
    EXPECT_GT(coverage(pane.dockChoice(DockIconAppearance::standard)->icon().pixmap(88, 88).toImage()), 0.5);
    QApplication::setWindowIcon(saved);
}

TEST_F(TreeStumpImageTest, TheAboutWindowShowsTheChosenTreeStump)
{
    defaults()->setValue(AboutView::dockIconAppearanceKey, QStringLiteral("treeStump"));
    AboutView about;
    EXPECT_EQ(about.dockIcon(), DockIconAppearance::treeStump);
    EXPECT_GT(coverage(about.iconLabel()->pixmap().toImage()), 0.2);
}

} // namespace
