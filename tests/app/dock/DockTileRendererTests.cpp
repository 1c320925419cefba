#include "app/dock/DockTileRenderer.h"

#include "app/platform/DockTile.h"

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
