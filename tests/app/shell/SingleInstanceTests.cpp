#include "app/shell/SingleInstance.h"
#include "app/workspace/AppTestSupport.h"
#include "platform/Subprocess.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace tandril;
using tandril::testing::pumpUntil;

TEST(SingleInstance, ASecondStartHandsOverToTheRunningOneAndExits)
{
    tandril::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    ASSERT_GT(bus.pid, 0);
    const QString serviceName = QStringLiteral("io.corvell.mirrowbay");
    {
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("tandril-single-instance"));
        ASSERT_TRUE(connection.isConnected());

        SingleInstance first(serviceName, connection);
        EXPECT_FALSE(first.handOverToRunningInstance());
        EXPECT_TRUE(first.ownsName());
        int shown = 0;
        first.listen([&] { ++shown; });

        QTemporaryDir home;
        SubprocessRequest request;
        request.executable = TANDRIL_EXECUTABLE;
        request.environment = Subprocess::currentEnvironment();
        request.environment["DBUS_SESSION_BUS_ADDRESS"] = bus.address;
        request.environment["QT_QPA_PLATFORM"] = "offscreen";
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            request.environment[variable] = home.path().toStdString();
        }
        request.timeLimit = std::chrono::seconds(60);
        // The second process waits for our answer, so our event loop keeps running meanwhile.
        auto second = std::async(std::launch::async, [request] { return Subprocess::run(request); });
        ASSERT_TRUE(pumpUntil([&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                              std::chrono::seconds(60)));
        SubprocessResult result = second.get();
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        ASSERT_TRUE(pumpUntil([&] { return shown == 1; }));
        EXPECT_TRUE(connection.interface()->isServiceRegistered(serviceName).value()) << "the first keeps its name";
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("tandril-single-instance"));
}

TEST(SingleInstance, WithoutABusEveryStartRunsOnItsOwn)
{
    QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                         QStringLiteral("tandril-no-bus"));
    ASSERT_FALSE(none.isConnected());
    SingleInstance instance(QStringLiteral("io.corvell.mirrowbay"), none);
    EXPECT_FALSE(instance.handOverToRunningInstance());
    EXPECT_FALSE(instance.ownsName());
    QDBusConnection::disconnectFromBus(QStringLiteral("tandril-no-bus"));
}
