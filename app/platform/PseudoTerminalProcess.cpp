#include "app/platform/PseudoTerminalProcess.h"

#include "platform/ChildArguments.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tandril {
namespace {

using Kind = SubprocessError::Kind;

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

SubprocessResult resultOf(int status)
{
    SubprocessResult result;
    if (WIFSIGNALED(status)) {
        result.terminationReason = SubprocessResult::TerminationReason::uncaughtSignal;
        result.terminationStatus = WTERMSIG(status);
    } else {
        result.terminationStatus = WEXITSTATUS(status);
    }
    return result;
}

// The child's status once it has ended, reaping it; none while it runs.
std::optional<int> reapIfEnded(pid_t pid)
{
    int status = 0;
    for (;;) {
        pid_t rc = ::waitpid(pid, &status, WNOHANG);
        if (rc == pid) return status;
        if (rc < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

} // namespace

SubprocessResult PseudoTerminalProcess::run(const SubprocessRequest& request, std::stop_token stopToken)
{
    const std::string& executable = request.executable;
    if (executable.find('/') == std::string::npos || !isExecutableFile(executable)) {
        throw SubprocessError(Kind::executableNotFound, executable);
    }
    if (request.workingDirectory) {
        struct stat info {};
        if (::stat(request.workingDirectory->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            throw SubprocessError(Kind::workingDirectoryNotFound, executable);
        }
    }

    // Everything the child needs is built before the fork: after it only exec-safe calls run.
    ChildArguments childArguments(executable, request.arguments, request.environment);
    const char* folder = request.workingDirectory ? request.workingDirectory->c_str() : nullptr;

    struct termios settings {};
    ::cfmakeraw(&settings);
    settings.c_lflag = ICANON; // line discipline on, echo off: our end-of-file reads as one
    settings.c_oflag = OPOST | ONLCR;
    settings.c_cc[VEOF] = 4;
    settings.c_cc[VMIN] = 1;

    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &settings, nullptr);
    if (pid < 0) throw SubprocessError(Kind::launchFailed, executable, errno);
    if (pid == 0) {
        // forkpty made the child a session leader with the terminal as its standard streams.
        if (folder && ::chdir(folder) != 0) ::_exit(127);
        ::execve(childArguments.argv()[0], childArguments.argv(), childArguments.envp());
        ::_exit(127);
    }
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    // Input at its end: a program that reads the terminal sees end of file, not a wait.
    const char endOfFile = 4;
    (void)::write(master, &endOfFile, 1);

    std::string output;
    const std::size_t limit = request.standardOutput.limit;
    auto keep = [&](const char* bytes, std::size_t count) {
        std::size_t room = output.size() < limit ? limit - output.size() : 0;
        output.append(bytes, std::min(room, count));
    };
    bool cancelled = false;
    std::optional<std::chrono::steady_clock::time_point> killAt;
    std::optional<int> status;
    bool terminalClosed = false;
    char buffer[8192];
    // The child is reaped as soon as it ends, even while output keeps coming: a program it
    // left behind (in a session of its own, or deaf to hangups) may write to the terminal for
    // ever and must not hold the run.
    while (!status) {
        if (!cancelled && stopToken.stop_requested()) {
            cancelled = true;
            ::kill(-pid, SIGTERM);
            killAt = std::chrono::steady_clock::now() + request.terminationGrace;
        }
        if (killAt && std::chrono::steady_clock::now() >= *killAt) {
            ::kill(-pid, SIGKILL);
            killAt.reset();
        }
        if (terminalClosed) {
            ::poll(nullptr, 0, 20);
        } else {
            struct pollfd poller {master, POLLIN, 0};
            if (::poll(&poller, 1, 50) > 0) {
                ssize_t count = ::read(master, buffer, sizeof buffer);
                if (count > 0) {
                    keep(buffer, static_cast<std::size_t>(count));
                } else if (count == 0 || errno != EINTR) {
                    // EIO: no one holds the terminal any more; only the child's end is left.
                    terminalClosed = true;
                }
            }
        }
        status = reapIfEnded(pid);
    }
    if (!terminalClosed) {
        // What the child wrote before it ended is still buffered: read it, but for a bounded
        // time and up to the capture limit, since anything after it belongs to what it left.
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        const auto drainUntil = std::chrono::steady_clock::now() + drainLimit;
        while (output.size() < limit && std::chrono::steady_clock::now() < drainUntil) {
            ssize_t count = ::read(master, buffer, sizeof buffer);
            if (count > 0) {
                keep(buffer, static_cast<std::size_t>(count));
            } else if (count < 0 && errno == EINTR) {
                continue;
            } else {
                break; // nothing buffered (EAGAIN), or the terminal is gone (EIO)
            }
        }
    }
    ::close(master);
    if (cancelled) throw SubprocessError(Kind::cancelled, executable);
    SubprocessResult result = resultOf(*status);
    result.standardOutput = std::move(output);
    return result;
}

} // namespace tandril
