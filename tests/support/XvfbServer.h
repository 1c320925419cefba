#pragma once

// A virtual X server of the test's own, on a display number the server picks itself (so tests
// running side by side never share one), with one screen of the given size. When Xvfb is missing
// or does not start, `display` is empty and `failure` says why: the test skips with that message.

#include "platform/Subprocess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tandril::testing {

class XvfbServer {
public:
    explicit XvfbServer(const std::string& screen = "1280x1024x24")
    {
        auto program = Subprocess::lookUpExecutable("Xvfb", Subprocess::currentEnvironment());
        if (!program) {
            failure = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            failure = "no pipe for Xvfb";
            return;
        }
        // The server writes its display number to this descriptor once it accepts clients.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> arguments{*program, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* noEnvironment[] = {nullptr};
        const int spawned = ::posix_spawn(&pid_, program->c_str(), &actions, nullptr, argv.data(), noEnvironment);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            pid_ = -1;
            failure = "Xvfb could not be started";
            return;
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd poller{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&poller, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[16];
            const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
            if (count <= 0) break;
            number.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(fds[0]);
        if (number.empty() || number.back() != '\n') {
            failure = "Xvfb did not start";
            return;
        }
        number.pop_back();
        display = ":" + number;
    }
    ~XvfbServer()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    std::string display;
    std::string failure;

private:
    pid_t pid_ = -1;
};

} // namespace tandril::testing
