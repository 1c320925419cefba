/*
 * Checks that a second start of the program defers to one already running. The running instance
 * owns a name on the session bus; a later start finds the name taken, asks the owner to show
 * itself and exits. The first two tests build SingleInstance objects in this process, on a private
 * bus or with none at all. The last runs two real processes on a desktop session and stops one, so
 * that it keeps the name but cannot answer.
 */
#include "app/shell/SingleInstance.h"
#include "app/workspace/AppTestSupport.h"
#include "platform/Subprocess.h"
#include "support/DesktopSession.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnectionInterface>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <future>

using namespace tandril;
using tandril::testing::pumpUntil;

TEST(SingleInstance, ASecondStartHandsOverToTheRunningOneAndExits)
{
    // A bus of its own keeps the name apart from any Tandril running in the user's session.
    tandril::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address.empty());
    ASSERT_GT(bus.pid, 0);
    const QString serviceName = QStringLiteral("io.corvell.mirrowbay");
    {
        // The connection and the instance using it live in this inner block, so both are gone
        // before the named connection is closed below.
        QDBusConnection connection =
            QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("tandril-single-instance"));
        ASSERT_TRUE(connection.isConnected());

        SingleInstance first(serviceName, connection);
        EXPECT_EQ(first.handOverToRunningInstance(), SingleInstance::Start::here);
        EXPECT_TRUE(first.ownsName());
        int shown = 0;
        // Listening starts before the second process does, so its request finds a handler.
        first.listen([&] { ++shown; });

        QTemporaryDir home;
        SubprocessRequest request = bus.start(TANDRIL_EXECUTABLE, home.path().toStdString());
        request.timeLimit = std::chrono::seconds(60);
        // The second process waits for our answer, so our event loop keeps running meanwhile.
        auto second = std::async(std::launch::async, [request] { return Subprocess::run(request); });
        // The zero wait only asks whether the process has ended; blocking on the future here would
        // stop the event loop that must answer it.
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
    EXPECT_EQ(instance.handOverToRunningInstance(), SingleInstance::Start::here);
    // Start::here means only that this start should go on. Without a bus it does so while owning
    // no name, so the two answers must be read separately.
    EXPECT_FALSE(instance.ownsName());
    QDBusConnection::disconnectFromBus(QStringLiteral("tandril-no-bus"));
}

// The first Tandril stopped (kill -STOP) still holds the name and the workspace: a second start
// must not open them beside it. It says so in a dialog of its own, and exits once that is read.
TEST(SingleInstance, ASecondStartBesideAStoppedOneSaysSoAndExits)
{
    tandril::testing::DesktopSession desktop;
    if (!desktop.failure.empty()) GTEST_SKIP() << desktop.failure;
    auto first = desktop.start(TANDRIL_EXECUTABLE);
    const auto firstWindow = desktop.window("^Tandril$");
    ASSERT_TRUE(firstWindow);
    const pid_t stopped = desktop.processOf(*firstWindow);
    ASSERT_GT(stopped, 0);
    // SIGSTOP cannot be caught: the process freezes with its window and its bus connection still
    // open.
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

    auto second = desktop.start(TANDRIL_EXECUTABLE);
    // The second one's window, whatever it is.
    std::string shown;
    ASSERT_TRUE(tandril::testing::within([&] {
        for (const auto& window : desktop.windows(".")) {
            const pid_t owner = desktop.processOf(window);
            // Windows whose process is unknown, or that belong to the stopped one, are passed
            // over; what remains is taken as the second start's.
            if (owner > 0 && owner != stopped) shown = window;
        }
        // Also ends the wait if the second process exits, so that case is reported at once by the
        // check below.
        return !shown.empty() || second->hasEnded();
    })) << "the second start showed nothing";
    ASSERT_FALSE(shown.empty()) << "the second start ended without a word";
    EXPECT_NE(desktop.property(shown, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
        << "the second start opened a window of its own beside the first: " << desktop.property(shown, "WM_NAME");
    EXPECT_FALSE(second->hasEnded()) << "it is gone before the user could read it";
    // The dialog must have the keyboard before Return is sent to it.
    desktop.xdotool({"windowactivate", "--sync", shown});
    desktop.keys("Return");
    const auto ending = second->ending();
    ASSERT_TRUE(ending) << "it did not exit";
    EXPECT_TRUE(ending->exitedNormally());
    // A normal exit with a nonzero status: a script can tell this from a successful hand-over.
    EXPECT_NE(ending->terminationStatus, 0);

    // The first goes on as it was.
    ASSERT_EQ(::kill(stopped, SIGCONT), 0);
    desktop.xdotool({"windowactivate", "--sync", *firstWindow});
    desktop.keys("ctrl+q");
    const auto firstEnding = first->ending();
    ASSERT_TRUE(firstEnding);
    EXPECT_TRUE(firstEnding->succeeded()) << firstEnding->standardError;
}
