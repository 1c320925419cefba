#include "app/platform/DockTilePluginHost.h"

#include <QMetaObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace tandril {
namespace {

// The plug-in reads the application's settings store; for this program that store lives in a
// temporary folder (kept to the end, so no later test writes to the real home folder either).
struct DockTilePluginTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        static QTemporaryDir folder;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder.path());
    }
    void TearDown() override { store(QVariant()); }
    void store(const QVariant& value)
    {
        QSettings settings(QStringLiteral("io.corvell"), QStringLiteral("Tandril"));
        if (value.isValid()) {
            settings.setValue(QStringLiteral("TandrilDockIconAppearance"), value);
        } else {
            settings.remove(QStringLiteral("TandrilDockIconAppearance"));
        }
        settings.sync();
    }
    static void notify(QObject* plugin, const QVariantMap& userInfo)
    {
        QMetaObject::invokeMethod(plugin, "dockIconPreferenceDidChange", Qt::DirectConnection,
                                  Q_ARG(QString, QStringLiteral("io.corvell.mirrowbay")), Q_ARG(QVariantMap, userInfo));
    }
};

TEST_F(DockTilePluginTest, StoredTreeStumpFillsTheTile)
{
    store(QStringLiteral("treeStump"));
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load()) << host.errorString().toStdString();
    EXPECT_FALSE(host.tile().content().isNull());
    EXPECT_EQ(host.tile().content().size(), QSize(128, 128));
    EXPECT_EQ(host.tile().displayCount(), 1);
    // The stump's trunk is drawn in the lower half.
    EXPECT_GT(host.tile().content().pixelColor(64, 100).alpha(), 0);
    host.unload();
}

TEST_F(DockTilePluginTest, OtherSpellingsShowTheStandardIcon)
{
    for (const QVariant& value : {QVariant(QStringLiteral("TreeStump")), QVariant(QStringLiteral("other")), QVariant()}) {
        store(value);
        DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
        ASSERT_TRUE(host.load());
        EXPECT_TRUE(host.tile().content().isNull());
        EXPECT_EQ(host.tile().displayCount(), 1);
    }
}

TEST_F(DockTilePluginTest, NotificationsApplyTheirAppearance)
{
    store(QVariant());
    DockTilePluginHost host(QStringLiteral(TANDRIL_DOCKTILE_PLUGIN_PATH));
    ASSERT_TRUE(host.load());
    QObject* plugin = host.instance();
    ASSERT_NE(plugin, nullptr);
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_FALSE(host.tile().content().isNull());
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_EQ(host.tile().displayCount(), 3);
    // No text under "appearance": the standard icon, whatever is stored.
    store(QStringLiteral("treeStump"));
    notify(plugin, {{QStringLiteral("appearance"), 7}});
    EXPECT_TRUE(host.tile().content().isNull());

    // Without a tile nothing changes.
    host.removeTile();
    const int displays = host.tile().displayCount();
    notify(plugin, {{QStringLiteral("appearance"), QStringLiteral("treeStump")}});
    EXPECT_EQ(host.tile().displayCount(), displays);
    host.assignTile();
    EXPECT_FALSE(host.tile().content().isNull()); // the stored choice applies again
}

TEST(DockTilePluginHost, AMissingPluginFailsToLoad)
{
    DockTilePluginHost host(QStringLiteral("/nonexistent/libTandrilDockTile.so"));
    EXPECT_FALSE(host.load());
    EXPECT_FALSE(host.isLoaded());
    EXPECT_FALSE(host.errorString().isEmpty());
}

} // namespace
} // namespace tandril
