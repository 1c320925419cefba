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
};

} // namespace tandril::testing
