#include "app/platform/ApplicationOpener.h"

#include "app/platform/DesktopExec.h"
#include "core/PathForm.h"
#include "platform/ChildArguments.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tandril {
namespace {

std::string exitedMessage(const std::string& program)
{
    return program + " exited as soon as it started.";
}

// Whether the program has ended, leaving it unreaped (its pid, and so its process group, stays
// taken); `info` then says how.
bool hasEnded(pid_t pid, siginfo_t& info)
{
    for (;;) {
        info = {};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
        if (errno != EINTR) return true; // not our child any more: nothing to wait for
    }
}

void reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

constexpr std::size_t keptOutput = 64 * 1024;

void readAvailable(int fd, std::string& into)
{
    char buffer[8192];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ssize_t got;
    while (into.size() < keptOutput && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
        into.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), keptOutput - into.size()));
    }
}

// Reads both pipes until the program ends or the watch is over; true when it ended (not yet
// reaped), with how in `info`.
bool watch(pid_t pid, int pidfd, int (&pipes)[2], std::string (&output)[2], siginfo_t& info,
           std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[8192];
    for (;;) {
        if (hasEnded(pid, info)) {
            // What it wrote before it ended is in the pipes; anything later is a descendant's.
            for (int index = 0; index < 2; ++index) {
                if (pipes[index] >= 0) readAvailable(pipes[index], output[index]);
            }
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[3];
        nfds_t count = 0;
        int stream[2];
        for (int index = 0; index < 2; ++index) {
            if (pipes[index] < 0) continue;
            stream[count] = index;
            fds[count++] = {pipes[index], POLLIN, 0};
        }
        const nfds_t streams = count;
        if (pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
        ::poll(fds, count, static_cast<int>(pidfd >= 0 ? left.count() : std::min<long long>(left.count(), 20)));
        for (nfds_t at = 0; at < streams; ++at) {
            if (fds[at].revents == 0) continue;
            const int index = stream[at];
            const ssize_t got = ::read(pipes[index], buffer, sizeof buffer);
            if (got > 0) {
                if (output[index].size() < keptOutput) {
                    output[index].append(buffer, std::min<std::size_t>(static_cast<std::size_t>(got), keptOutput - output[index].size()));
                }
            } else if (got == 0 || errno != EINTR) {
                ::close(pipes[index]);
                pipes[index] = -1;
            }
        }
    }
}

// Leaves a started program to itself: it is reaped as soon as it ends (unless it already was),
// and what it, or a descendant that shares its pipes, writes is read and dropped until nobody
// holds them, so that nothing blocks on a full pipe or dies of a closed one.
void release(pid_t pid, int pidfd, std::array<int, 2> pipes, bool reaped = false)
{
    if (reaped && pidfd >= 0) ::close(pidfd);
    std::thread([pid, pidfd, pipes, reaped]() mutable {
        char buffer[8192];
        for (;;) {
            if (!reaped) {
                siginfo_t info;
                if (hasEnded(pid, info)) {
                    reap(pid);
                    reaped = true;
                    if (pidfd >= 0) ::close(pidfd);
                }
            }
            pollfd fds[3];
            nfds_t count = 0;
            for (int fd : pipes) {
                if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
            }
            const nfds_t streams = count;
            if (streams == 0) break;
            if (!reaped && pidfd >= 0) fds[count++] = {pidfd, POLLIN, 0};
            // Without a pidfd the end is only noticed by looking.
            if (::poll(fds, count, !reaped && pidfd < 0 ? 100 : -1) < 0 && errno == EINTR) continue;
            for (nfds_t at = 0; at < streams; ++at) {
                if (fds[at].revents == 0) continue;
                const ssize_t got = ::read(fds[at].fd, buffer, sizeof buffer);
                if (got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN))) continue;
                ::close(fds[at].fd);
                for (int& fd : pipes) {
                    if (fd == fds[at].fd) fd = -1;
                }
            }
        }
        if (!reaped) {
            reap(pid);
            if (pidfd >= 0) ::close(pidfd);
        }
    }).detach();
}

class LiveApplicationOpener final : public ApplicationOpener {
public:
    void start(const ApplicationLaunchRequest& request) override
    {
        using Kind = SubprocessError::Kind;
        // Resolved here, so that the program the user chose is the one that starts.
        auto program = Subprocess::lookUpExecutable(request.program, request.environment);
        if (!program) throw SubprocessError(Kind::executableNotFound, request.program);
        if (request.workingDirectory && ::access(request.workingDirectory->c_str(), X_OK) != 0) {
            throw SubprocessError(Kind::workingDirectoryNotFound, request.program);
        }

        ChildArguments childArguments(*program, request.arguments, request.environment);

        int outputPipe[2] = {-1, -1};
        int errorPipe[2] = {-1, -1};
        if (::pipe2(outputPipe, O_CLOEXEC) != 0 || ::pipe2(errorPipe, O_CLOEXEC) != 0) {
            for (int fd : {outputPipe[0], outputPipe[1], errorPipe[0], errorPipe[1]}) {
                if (fd >= 0) ::close(fd);
            }
            throw SubprocessError(Kind::launchFailed, request.program, errno);
        }
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
        if (request.workingDirectory) posix_spawn_file_actions_addchdir_np(&actions, request.workingDirectory->c_str());
        // A session of its own: the application outlives us and never shares our terminal.
        resetChildSignals(attributes, POSIX_SPAWN_SETSID);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, program->c_str(), &actions, &attributes, childArguments.argv(), childArguments.envp());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ::close(outputPipe[1]);
        ::close(errorPipe[1]);
        int pipes[2] = {outputPipe[0], errorPipe[0]};
        if (spawned != 0) {
            for (int fd : pipes) ::close(fd);
            throw SubprocessError(spawned == ENOENT ? Kind::executableNotFound : Kind::launchFailed, request.program, spawned);
        }

        // An application that cannot start (no display, an argument it misreads) says so and
        // ends at once; one still running after the watch has started.
        const int pidfd = Subprocess::openProcessDescriptor(pid);
        std::string output[2];
        siginfo_t info{};
        const bool ended = watch(pid, pidfd, pipes, output, info, request.watch);
        // Reaped by someone else: nothing more to learn, and its pid may be another's by now.
        const bool reapedElsewhere = ended && info.si_pid != pid;
        if (ended && !reapedElsewhere && !(info.si_code == CLD_EXITED && info.si_status == 0)) {
            for (int fd : pipes) {
                if (fd >= 0) ::close(fd);
            }
            if (pidfd >= 0) ::close(pidfd);
            // A failed launch leaves nothing behind: what it started in its session goes with
            // it. The unreaped program still holds the group's id, so no stranger is reached.
            ::kill(-pid, SIGTERM);
            reap(pid);
            throw ApplicationExitedError(exitedMessage(lastPathComponent(*program)), output[0], output[1]);
        }
        // Ended or not, what it left running may still hold its pipes: a wrapper that starts the
        // real application in the background and exits must not take that one's output with it.
        release(pid, pidfd, std::to_array(pipes), reapedElsewhere);
    }
};

} // namespace

ApplicationExitedError::ApplicationExitedError(const std::string& message, std::string standardOutput,
                                               std::string standardError)
    : std::runtime_error(message), standardOutput_(std::move(standardOutput)), standardError_(std::move(standardError))
{
}

std::shared_ptr<ApplicationOpener> ApplicationOpener::live()
{
    static const auto opener = std::make_shared<LiveApplicationOpener>();
    return opener;
}

bool openWithDesktop(ApplicationOpener& opener, const std::string& address, const ProcessEnvironment& environment)
{
    ApplicationLaunchRequest request;
    request.program = "xdg-open";
    request.arguments = {address};
    request.environment = environment;
    request.watch = desktopOpenerAnswerLimit;
    try {
        opener.start(request);
        return true;
    } catch (const std::exception&) {
        // Not found, or it answered that it could not.
        return false;
    }
}

ApplicationLaunchRequest applicationOpenRequest(const std::string& applicationPath,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& extraArguments,
                                                const ProcessEnvironment& environment)
{
    ApplicationLaunchRequest request;
    request.environment = environment;
    if (applicationPath.ends_with(".desktop")) {
        auto entry = readDesktopEntry(applicationPath, lastPathComponent(applicationPath));
        // A terminal would take a folder for the program to run in it: it opens in the folder
        // through its working directory instead.
        const bool terminal = entry && std::find(entry->categories.begin(), entry->categories.end(),
                                                 "TerminalEmulator") != entry->categories.end();
        std::vector<std::string> words =
            entry ? desktopExecArguments(*entry, terminal ? std::vector<std::string>{} : files) : std::vector<std::string>{};
        if (words.empty()) throw SubprocessError(SubprocessError::Kind::executableNotFound, applicationPath);
        request.program = words.front();
        request.arguments.assign(words.begin() + 1, words.end());
        request.needsTerminal = entry->terminal;
    } else {
        request.program = applicationPath;
        request.arguments = files;
    }
    request.arguments.insert(request.arguments.end(), extraArguments.begin(), extraArguments.end());
    return request;
}

std::optional<std::string> applicationIdentifierAt(const std::string& path, const ProcessEnvironment& environment)
{
    if (auto identifier = desktopApplicationIdentifier(path, environment)) return identifier;
    if (path.ends_with(".desktop") && readDesktopEntry(path, lastPathComponent(path))) return lastPathComponent(path);
    return std::nullopt;
}

} // namespace tandril
