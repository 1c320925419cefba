/*
 * Checks the About window: the version line made from a bundle's dictionary, the picture picked by
 * the stored dock icon setting, and the fixed window size. A window settles on its picture while
 * it is constructed, so each test arranges the setting, the image file or the window icon first
 * and then builds a new AboutView.
 */
#include "app/shell/AboutView.h"
#include "app/shell/ShellTestSupport.h"
#include "app/platform/ResourceLocations.h"

#include <QGuiApplication>
#include <QLayout>
#include <QTest>

#include <QDir>
#include <QImage>
#include <QLabel>

using namespace tandril;

namespace {

BundleInfo bundle(QVariantMap dictionary, QString resources = {})
{
    BundleInfo info;
    info.dictionary = std::move(dictionary);
    info.resourcesFolder = std::move(resources);
    return info;
}

using AboutFixture = tandril::testing::ShellFixture;

} // namespace

TEST(AboutView, VersionLineShowsNotAvailableForEachMissingValue)
{
    EXPECT_EQ(AboutView::versionLine(bundle({{"CFBundleShortVersionString", "1.4"}, {"CFBundleVersion", "77"}})),
              "1.4 (77)");
    EXPECT_EQ(AboutView::versionLine(bundle({{"CFBundleShortVersionString", "1.4"}})), "1.4 (N/A)");
    EXPECT_EQ(AboutView::versionLine(bundle({})), "N/A (N/A)");
    // The short version is the number 2, not a string, and counts as missing: numbers are not
    // turned into text.
    EXPECT_EQ(AboutView::versionLine(bundle({{"CFBundleShortVersionString", 2}, {"CFBundleVersion", "9"}})), "N/A (9)");
}

TEST_F(AboutFixture, ShowsTheChosenDockIcon)
{
    AboutView standard(bundle({{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}}, folder.path()));
    EXPECT_EQ(standard.dockIcon(), DockIconAppearance::standard);
    EXPECT_EQ(standard.versionLabel()->text(), "1.0 (1)");
    EXPECT_EQ(standard.minimumSize(), QSize(400, 260));

    // The tree stump without its image: the window opens with no picture.
    defaults()->setValue(AboutView::dockIconAppearanceKey, QStringLiteral("treeStump"));
    AboutView missing(bundle({}, folder.path()));
    EXPECT_EQ(missing.dockIcon(), DockIconAppearance::treeStump);
    EXPECT_TRUE(missing.iconLabel()->pixmap().isNull());

    // Asking the view for the path puts the image where the next window looks. The folder has to
    // exist first, because QImage::save creates none.
    QString imagePath = AboutView::treeStumpImagePath(bundle({}, folder.path()));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(imagePath).absolutePath()));
    QImage image(160, 120, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    ASSERT_TRUE(image.save(imagePath));
    AboutView stump(bundle({}, folder.path()));
    ASSERT_FALSE(stump.iconLabel()->pixmap().isNull());
    // The image is 160 pixels wide and shown 80 wide. Measuring in device-independent units keeps
    // this true on a scaled screen, and the tolerance covers rounding.
    EXPECT_NEAR(stump.iconLabel()->pixmap().deviceIndependentSize().width(), 80, 1);

    // The stored value is treeStump at this point, so the change comes from the direct call on an
    // open window.
    stump.setDockIcon(DockIconAppearance::standard);
    EXPECT_EQ(stump.dockIcon(), DockIconAppearance::standard);
}

// The Dock tile replaces the window icon with its rendered tile; the About window still shows
// the application's own icon, and keeps the size of its content.
TEST_F(AboutFixture, TheStandardIconIsTheApplicationIconAndTheWindowFitsItsContent)
{
    // The window icon is shared by the whole application. It is red only while the view is
    // constructed and is put back before any check can end the test.
    const QIcon before = QGuiApplication::windowIcon();
    QPixmap tile(128, 128);
    tile.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(tile));
    AboutView about(bundle({{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}}, folder.path()));
    QGuiApplication::setWindowIcon(before);
    const QImage shown = about.iconLabel()->pixmap().toImage();
    // Rendered at the window's own pixel ratio, so both images have the same number of pixels.
    const QImage application =
        ResourceLocations::applicationIconImage().pixmap(QSize(80, 80), about.devicePixelRatioF()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_NE(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(Qt::red));
    // QImage equality also compares the pixel format, hence the conversion on both sides.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), application.convertToFormat(QImage::Format_ARGB32));

    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    EXPECT_EQ(about.minimumSize(), about.maximumSize()) << "not resizable";
    EXPECT_GE(about.width(), 400);
    EXPECT_GE(about.height(), 260);
    EXPECT_GE(about.height(), about.layout()->totalSizeHint().height()) << "nothing is cut off";
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
}
