#include "app/dock/DockTileRenderer.h"

#include "app/platform/DockTile.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>

#include <gtest/gtest.h>

namespace tandril {
namespace {

QStringList texts(const DockJobBadge& badge)
{
    QStringList result;
    for (const auto& segment : DockTileRenderer::segments(badge)) result << segment.text;
    return result;
}

TEST(DockTileRenderer, SegmentTexts)
{
    EXPECT_TRUE(texts({}).isEmpty());
    EXPECT_EQ(texts({0, 0, true}), QStringList{QString(QChar(0x2713))});
    EXPECT_EQ(texts({7, 0, true}), QStringList{"7"}); // the mark only without counts
    EXPECT_EQ(texts({100, 0, false}), QStringList{"99+"});
    EXPECT_EQ(texts({99, 0, false}), QStringList{"99"});
    EXPECT_EQ(texts({0, 1, false}), QStringList{"!"});
    EXPECT_EQ(texts({0, 2, false}), QStringList{"! 2"});
    EXPECT_EQ(texts({0, 100, false}), QStringList{"! 99+"});
    EXPECT_EQ(texts({10, 1, false}), (QStringList{"! 1", "9+"}));
    EXPECT_EQ(texts({3, 12, false}), (QStringList{"! 9+", "3"}));
    EXPECT_EQ(DockTileRenderer::segments({1, 1, false})[0].color, DockTileRenderer::red);
    EXPECT_EQ(DockTileRenderer::segments({1, 1, false})[1].color, DockTileRenderer::blue);
}

// The pill's right part sits in the upper right corner; away from the text its colour shows.
TEST(DockTileRenderer, PixelsOfThePill)
{
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(QColor(10, 20, 30));
    const auto running = DockTileRenderer::render(icon, DockJobBadge{5, 0, false}, 128);
    ASSERT_EQ(running.size(), QSize(128, 128));
    EXPECT_EQ(running.pixelColor(10, 100), QColor(10, 20, 30));   // the icon, scaled
    EXPECT_EQ(running.pixelColor(120, 22), DockTileRenderer::blue); // inside the pill, right of the text
    EXPECT_EQ(running.pixelColor(124, 2), QColor(10, 20, 30));     // above the pill
    EXPECT_EQ(running.pixelColor(60, 22), QColor(10, 20, 30));      // left of a one-digit pill (34 wide)

    const auto both = DockTileRenderer::render(icon, DockJobBadge{2, 3, false}, 256);
    EXPECT_EQ(both.pixelColor(240, 44), DockTileRenderer::blue);
    bool sawRed = false;
    for (int x = 0; x < 256 && !sawRed; ++x) sawRed = both.pixelColor(x, 14) == DockTileRenderer::red;
    EXPECT_TRUE(sawRed);

    const auto success = DockTileRenderer::render(QImage(), DockJobBadge{0, 0, true}, 128);
    EXPECT_EQ(success.pixelColor(120, 22), DockTileRenderer::green);
    EXPECT_EQ(success.pixelColor(10, 100).alpha(), 0); // no icon: empty, badge still drawn

    const auto plain = DockTileRenderer::render(icon, std::nullopt, 128);
    EXPECT_EQ(plain.pixelColor(120, 22), QColor(10, 20, 30));
}

// The left edge of the pill, on a tile without an icon.
int pillLeft(const QImage& tile)
{
    for (int x = 0; x < tile.width(); ++x) {
        if (tile.pixelColor(x, 22).alpha() > 0) return x;
    }
    return -1;
}

// Counts of as many digits make pills of one width, also in a font whose digits are not all
// equally wide: the digits stand in cells of one width.
TEST(DockTileRenderer, DigitsAreTabular)
{
    QString proportional;
    const QStringList families = QFontDatabase::families();
    for (const QString& family : families) {
        QFont font(family);
        font.setPixelSize(26);
        const QFontMetricsF metrics(font);
        if (metrics.horizontalAdvance(QStringLiteral("1")) != metrics.horizontalAdvance(QStringLiteral("8"))) {
            proportional = family;
            break;
        }
    }
    if (proportional.isEmpty()) GTEST_SKIP() << "no font with proportional digits on this machine";
    const QFont before = QGuiApplication::font();
    QGuiApplication::setFont(QFont(proportional));
    const int ones = pillLeft(DockTileRenderer::render(QImage(), DockJobBadge{11, 0, false}, 128));
    const int eights = pillLeft(DockTileRenderer::render(QImage(), DockJobBadge{88, 0, false}, 128));
    const int mixed = pillLeft(DockTileRenderer::render(QImage(), DockJobBadge{18, 0, false}, 128));
    QGuiApplication::setFont(before);
    ASSERT_GT(ones, 0);
    EXPECT_EQ(ones, eights) << proportional.toStdString();
    EXPECT_EQ(ones, mixed) << proportional.toStdString();
}

// The tray icon, the tile assistive technology reads, is labelled with the tile's status.
TEST(DockTile, TheTileIsLabelledWithItsStatus)
{
    DockTile tile(QImage(), QStringLiteral("/nonexistent/TandrilDockTile.png"));
    tile.renderer().display(DockIconAppearance::standard, DockJobBadge{2, 1, false});
    EXPECT_EQ(tile.accessibilityLabel(), "Tandril: 1 failed, 2 running");
    tile.renderer().display(DockIconAppearance::standard, std::nullopt);
    EXPECT_EQ(tile.accessibilityLabel(), "Tandril: No running jobs");
    QGuiApplication::setWindowIcon(QIcon());
}

TEST(DockTile, LauncherEntryCountsRunningAndFailures)
{
    const auto properties = DockTile::launcherEntryProperties(DockJobBadge{2, 1, false});
    EXPECT_EQ(properties.value("count").toLongLong(), 3);
    EXPECT_TRUE(properties.value("count-visible").toBool());
    EXPECT_TRUE(properties.value("urgent").toBool());
    const auto none = DockTile::launcherEntryProperties(std::nullopt);
    EXPECT_FALSE(none.value("count-visible").toBool());
    EXPECT_FALSE(none.value("urgent").toBool());
}

TEST(DockTile, DisplaySetsTheWindowIcon)
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::gray);
    DockTile tile(icon, QStringLiteral("/nonexistent/TandrilDockTile.png"));
    auto renderer = tile.renderer();
    renderer.display(DockIconAppearance::treeStump, DockJobBadge{1, 0, false});
    EXPECT_EQ(tile.lastTile().pixelColor(10, 100).alpha(), 0); // unreadable stump: empty icon
    EXPECT_EQ(tile.lastTile().pixelColor(120, 22), DockTileRenderer::blue);
    renderer.display(DockIconAppearance::standard, std::nullopt);
    EXPECT_EQ(tile.lastTile().pixelColor(10, 100), QColor(Qt::gray));
    EXPECT_FALSE(QGuiApplication::windowIcon().isNull());
    QGuiApplication::setWindowIcon(QIcon());
}

} // namespace
} // namespace tandril
