/*
 * Finds the running processes of a desktop application and asks their X11 windows to close.
 * runningProcesses turns the application's identifier into an executable path and compares it with
 * what /proc reports; the other two methods take those processes and look up their windows by pid.
 * Each of these two opens its own display connection, which is released on return. Without a
 * reachable display both give zero.
 */
#include "app/platform/WindowCloser.h"

#include "app/platform/X11Windows.h"
#include "platform/Logger.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <filesystem>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

namespace fs = std::filesystem;

const Logger& closerLogger()
{
    static const Logger logger(LogSubsystem::application, "WindowCloser");
    return logger;
}

std::optional<std::string> processExecutable(pid_t pid)
{
    std::error_code error;
    // Reading the link fails for a process that has ended meanwhile or that we may not inspect;
    // such a process simply does not match.
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    return exe.string();
}

bool ownedByUs(pid_t pid)
{
    struct stat info {};
    // A process that ended since the folder was listed fails the stat and counts as not ours.
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

std::set<pid_t> pidsOf(const std::vector<RunningProcess>& processes)
{
    std::set<pid_t> pids;
    for (const auto& process : processes) pids.insert(process.pid);
    return pids;
}

class LiveWindowCloser final : public WindowCloser {
public:
    explicit LiveWindowCloser(ProcessEnvironment environment) : environment_(std::move(environment)) {}

    std::vector<RunningProcess> runningProcesses(const std::string& applicationIdentifier) override
    {
        auto entry = desktopApplicationWithIdentifier(applicationIdentifier, environment_);
        if (!entry || entry->executable.empty()) return {};
        auto program = Subprocess::lookUpExecutable(entry->executable, environment_);
        if (!program) return {};
        std::error_code error;
        // /proc's exe link names the real file, so symbolic links have to be resolved here as
        // well, or a program started through a link in /usr/bin would never match.
        std::string executable = fs::canonical(*program, error).string();
        if (error) return {};

        // The pids serve only to find the processes' windows.
        std::vector<RunningProcess> processes;
        const pid_t self = ::getpid();
        // An error while listing ends the walk, and the processes found up to then are returned.
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // Only the all-digit names in /proc are processes; the test also makes sure that stol
            // gets a number.
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            // This process is left out, so its own windows are not among those asked to close.
            if (pid == self || !ownedByUs(pid)) continue;
            if (processExecutable(pid) == executable) processes.push_back({pid, executable});
        }
        return processes;
    }

    std::size_t requestWindowsClose(const std::vector<RunningProcess>& processes) override
    {
        auto display = connect();
        if (!display) {
            // The two cases return the same zero, so the log is where they can be told apart.
            closerLogger().notice(isWayland() ? "Windows not closed: Wayland lets no program close another's windows"
                                              : "Windows not closed: no X display",
                                  {{"processes", std::to_string(processes.size())}});
            return 0;
        }
        const auto windows = display->windowsOf(pidsOf(processes));
        if (windows.empty()) {
            // Under Wayland the application's windows may be its own, out of XWayland's reach.
            if (isWayland()) {
                closerLogger().notice("Windows not closed: the application has no X11 windows; Wayland lets no "
                                      "program close another's windows",
                                      {{"processes", std::to_string(processes.size())}});
            }
            return 0;
        }
        const std::size_t asked = display->requestClose(windows);
        closerLogger().info("Asked windows to close",
                            {{"windows", std::to_string(windows.size())}, {"asked", std::to_string(asked)}});
        // This counts requests, not closed windows: an application may still ask the user or
        // refuse. openWindowCount tells what remains.
        return asked;
    }

    std::size_t openWindowCount(const std::vector<RunningProcess>& processes) override
    {
        auto display = connect();
        // Zero also stands for a missing display, so by itself it does not prove that the windows
        // are gone.
        return display ? display->windowsOf(pidsOf(processes)).size() : 0;
    }

private:
    std::unique_ptr<X11Windows> connect() const
    {
        auto found = environment_.find("DISPLAY");
        // Without DISPLAY no connection is tried at all.
        return found == environment_.end() ? nullptr : X11Windows::connect(found->second);
    }

    bool isWayland() const
    {
        auto display = environment_.find("WAYLAND_DISPLAY");
        auto session = environment_.find("XDG_SESSION_TYPE");
        // Either sign is enough: a non-empty WAYLAND_DISPLAY, or a session type of exactly
        // "wayland".
        return (display != environment_.end() && !display->second.empty()) ||
               (session != environment_.end() && session->second == "wayland");
    }

    ProcessEnvironment environment_;
};

} // namespace

std::shared_ptr<WindowCloser> WindowCloser::live()
{
    // The environment is captured on the first call, and all callers share this closer; later
    // changes to the variables do not reach it.
    static const auto closer = make(Subprocess::currentEnvironment());
    return closer;
}

std::shared_ptr<WindowCloser> WindowCloser::make(ProcessEnvironment environment)
{
    return std::make_shared<LiveWindowCloser>(std::move(environment));
}

} // namespace tandril
