#include "platform/Subprocess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tandril;

// `tandril --help` prints its usage and ends at once, successfully, without opening a window.
TEST(CommandLine, HelpPrintsTheUsageAndEnds)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        QTemporaryDir home;
        SubprocessRequest request;
        request.executable = TANDRIL_EXECUTABLE;
        request.arguments = {option};
        request.environment = Subprocess::currentEnvironment();
        // Nothing to show a window on, and no running Tandril to hand over to.
        request.environment.erase("DISPLAY");
        request.environment.erase("WAYLAND_DISPLAY");
        request.environment["QT_QPA_PLATFORM"] = "xcb";
        request.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/bus";
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            request.environment[variable] = home.path().toStdString();
        }
        request.timeLimit = std::chrono::seconds(60);
        SubprocessResult result;
        ASSERT_NO_THROW(result = Subprocess::run(request));
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        EXPECT_EQ(result.standardOutput.rfind("Usage: tandril", 0), 0u) << result.standardOutput;
        EXPECT_EQ(result.standardError, "");
    }
}
