#pragma once

// Closing an application's windows before a tool is launched again. An application is a
// desktop-file id; its processes are exactly this user's processes whose executable is the
// entry's own program file (resolved), never a match of names. Their windows are asked to
// close as their close buttons would ask (over X11, or XWayland under Wayland); no process is
// ever sent a signal, so windows of other projects keep their unsaved work or ask about it.
// Tests put a fake in its place.

#include "platform/Subprocess.h"

#include <cstddef>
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
    // Asks the processes' top-level windows to close; the application may still ask the user
    // to save. Returns how many windows were asked: none when they have no window this desktop
    // lets another program reach (no X display, or windows on Wayland alone).
    virtual std::size_t requestWindowsClose(const std::vector<RunningProcess>& processes) = 0;
    // How many top-level windows of the processes are still open.
    virtual std::size_t openWindowCount(const std::vector<RunningProcess>& processes) = 0;

    // Our own environment: its desktop entries, its PATH and its display.
    static std::shared_ptr<WindowCloser> live();
    // The same over another environment (XDG folders, PATH, DISPLAY, WAYLAND_DISPLAY).
    static std::shared_ptr<WindowCloser> make(ProcessEnvironment environment);
};

} // namespace tandril
