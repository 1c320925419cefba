#pragma once

// Closing an application's windows before a tool is launched again. An application is a
// desktop-file id; its processes are exactly this user's processes whose executable is the
// entry's own program file (resolved), never a match of names. Tests put a fake in its place.

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tandril {

struct RunningProcess {
    pid_t pid = 0;
    std::string executable; // the program file the process runs, links resolved

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
};

class WindowCloser {
public:
    virtual ~WindowCloser() = default;
    // This user's processes of the application; empty when it is unknown or not running.
    virtual std::vector<RunningProcess> runningProcesses(const std::string& applicationIdentifier) = 0;
    // Asks the processes' windows to close; true when the request was delivered. The
    // application may still ask the user to save.
    virtual bool requestWindowsClose(const std::vector<RunningProcess>& processes) = 0;
    // SIGTERM to each process that still runs the same executable; never SIGKILL.
    virtual void terminate(const std::vector<RunningProcess>& processes) = 0;

    static std::shared_ptr<WindowCloser> live();
};

} // namespace tandril
