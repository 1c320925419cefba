#include "app/platform/WindowCloser.h"

#include "platform/Subprocess.h"
#include "services/tools/DesktopApplicationSearch.h"

#include <csignal>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> processExecutable(pid_t pid)
{
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error) return std::nullopt;
    return exe.string();
}

bool ownedByUs(pid_t pid)
{
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0 && info.st_uid == ::getuid();
}

class LiveWindowCloser final : public WindowCloser {
public:
    std::vector<RunningProcess> runningProcesses(const std::string& applicationIdentifier) override
    {
        const auto environment = Subprocess::currentEnvironment();
        auto entry = desktopApplicationWithIdentifier(applicationIdentifier, environment);
        if (!entry || entry->executable.empty()) return {};
        auto program = Subprocess::lookUpExecutable(entry->executable, environment);
        if (!program) return {};
        std::error_code error;
        std::string executable = fs::canonical(*program, error).string();
        if (error) return {};

        std::vector<RunningProcess> processes;
        const pid_t self = ::getpid();
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            if (pid == self || !ownedByUs(pid)) continue;
            if (processExecutable(pid) == executable) processes.push_back({pid, executable});
        }
        return processes;
    }

    bool requestWindowsClose(const std::vector<RunningProcess>&) override
    {
        // Neither X11 without a window-manager tool nor Wayland lets another program close an
        // application's windows, so the caller goes on to ask the processes to end.
        return false;
    }

    void terminate(const std::vector<RunningProcess>& processes) override
    {
        for (const auto& process : processes) {
            // A number reused by another program since the scan is left alone.
            if (ownedByUs(process.pid) && processExecutable(process.pid) == process.executable) {
                ::kill(process.pid, SIGTERM);
            }
        }
    }
};

} // namespace

std::shared_ptr<WindowCloser> WindowCloser::live()
{
    static const auto closer = std::make_shared<LiveWindowCloser>();
    return closer;
}

} // namespace tandril
