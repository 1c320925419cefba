#pragma once

// The top-level windows of an X display (an X11 session, or XWayland under Wayland) and the
// polite ways another program may ask one to close: through the window manager, as a pager
// does, or with the window's own WM_DELETE_WINDOW protocol. Nothing here ever ends a process.
// One connection per instance; use an instance from one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace tandril {

class X11Windows {
public:
    using Window = std::uint32_t;

    // Connects to `display` (as DISPLAY names it); none when no X server answers there.
    static std::unique_ptr<X11Windows> connect(const std::string& display);
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    // The mapped top-level windows whose _NET_WM_PID is one of `pids`, whose WM_CLIENT_MACHINE
    // is this host, and whose maker the server (through X-Resource, where it knows it) names as
    // that same process: from the window manager's _NET_CLIENT_LIST when it keeps one, else the
    // root window's mapped children.
    std::vector<Window> windowsOf(const std::set<pid_t>& pids);

    // Asks each window to close, as its close button would: a _NET_CLOSE_WINDOW request to the
    // window manager when it supports one, else WM_DELETE_WINDOW to the windows that take it.
    // Returns how many windows were asked.
    std::size_t requestClose(const std::vector<Window>& windows);

private:
    struct Connection;
    explicit X11Windows(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

} // namespace tandril
