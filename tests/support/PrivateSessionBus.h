#pragma once

// A session bus of the test's own, never the developer's: a dbus-daemon started for the test
// and ended with it.

#include "platform/Subprocess.h"

#include <csignal>
#include <sstream>
#include <string>

namespace tandril::testing {

struct PrivateSessionBus {
    std::string address;
    pid_t pid = 0;

    PrivateSessionBus()
    {
        SubprocessRequest request;
        request.executable = "dbus-daemon";
        request.arguments = {"--session", "--fork", "--print-address=1", "--print-pid=1"};
        request.environment = Subprocess::currentEnvironment();
        request.timeLimit = std::chrono::seconds(30);
        auto result = Subprocess::run(request);
        std::istringstream lines(result.standardOutput);
        std::string pidText;
        std::getline(lines, address);
        std::getline(lines, pidText);
        if (!pidText.empty()) pid = static_cast<pid_t>(std::stol(pidText));
    }
    ~PrivateSessionBus()
    {
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // `executable` started offscreen on this bus, with `home` as every home folder it uses.
    SubprocessRequest start(const std::string& executable, const std::string& home) const
    {
        SubprocessRequest request;
        request.executable = executable;
        request.environment = Subprocess::currentEnvironment();
        request.environment["DBUS_SESSION_BUS_ADDRESS"] = address;
        request.environment["QT_QPA_PLATFORM"] = "offscreen";
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            request.environment[variable] = home;
        }
        return request;
    }
};

} // namespace tandril::testing
