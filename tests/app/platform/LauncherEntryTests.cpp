#include "app/platform/DockTile.h"
#include "app/platform/LauncherEntry.h"
#include "support/PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// What a dock on the same bus learns by asking `application` with Query: its entry's URI and
// its properties.
std::pair<QString, QVariantMap> query(QDBusConnection& dock, const QString& application)
{
    auto call = QDBusMessage::createMethodCall(application, QString::fromLatin1(LauncherEntry::objectPath),
                                               QString::fromLatin1(LauncherEntry::interfaceName), QStringLiteral("Query"));
    // The application answers on this thread: its events must run meanwhile.
    QDBusMessage reply = dock.call(call, QDBus::BlockWithGui, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) return {};
    QVariantMap properties;
    reply.arguments().at(1).value<QDBusArgument>() >> properties;
    return {reply.arguments().at(0).toString(), properties};
}

QVariantMap badge(qint64 count, bool urgent)
{
    return {{QStringLiteral("count"), count}, {QStringLiteral("count-visible"), count > 0}, {QStringLiteral("urgent"), urgent}};
}

TEST(LauncherEntry, TheTilesBadgeIsAnsweredToQueryForTheInstalledEntry)
{
    tandril::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    const QString address = QString::fromStdString(bus.address);
    {
        QDBusConnection application = QDBusConnection::connectToBus(address, QStringLiteral("launcher-application"));
        QDBusConnection dock = QDBusConnection::connectToBus(address, QStringLiteral("launcher-dock"));
        ASSERT_TRUE(application.isConnected() && dock.isConnected());
        DockTile tile(QImage(), QString(), nullptr, application);
        // The Update signals name the same entry.
        EXPECT_EQ(tile.launcherEntry().applicationURI(), QStringLiteral("application://tandril.desktop"));

        // A dock that starts before any job ran learns that there is nothing to show.
        const auto before = query(dock, application.baseService());
        EXPECT_EQ(before.first, QStringLiteral("application://tandril.desktop"));
        EXPECT_EQ(before.second, badge(0, false));

        // One that starts while jobs run or failed gets the badge by asking.
        tile.display(DockIconAppearance::standard, DockJobBadge{2, 1, false});
        EXPECT_EQ(query(dock, application.baseService()).second, badge(3, true));
        tile.display(DockIconAppearance::treeStump, std::nullopt);
        EXPECT_EQ(query(dock, application.baseService()).second, badge(0, false));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher-application"));
    QDBusConnection::disconnectFromBus(QStringLiteral("launcher-dock"));
}

} // namespace
