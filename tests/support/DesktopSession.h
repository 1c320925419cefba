#pragma once

// A desktop of the test's own for the real program: a virtual X server, the openbox window
// manager on it (with the system's configuration, as a user runs it), a private session bus
// and an empty home folder. Programs started in it are driven with xdotool and read with
// xprop and xwininfo, the way a user's window manager and input reach them. Without one of
// those tools `failure` says which, and the test skips.

#include "platform/Subprocess.h"
#include "support/PrivateSessionBus.h"
#include "support/XvfbServer.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace tandril::testing {

// Polls `condition` until it holds or `limit` has passed (generous: tests run side by side).
inline bool within(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(40))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class DesktopSession {
public:
    // A window's place on the screen: its own area and the frame the window manager put around
    // it.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
        int frameLeft = 0, frameRight = 0, frameTop = 0, frameBottom = 0;
        int outerLeft() const { return x - frameLeft; }
        int outerTop() const { return y - frameTop; }
        int outerRight() const { return x + width + frameRight; }
        int outerBottom() const { return y + height + frameBottom; }
    };

    // A program running in the session until it ends or the test ends it.
    class Program {
    public:
        Program(SubprocessRequest request)
        {
            result_ = std::async(std::launch::async, [request = std::move(request), token = stop_.get_token()] {
                try {
                    return Subprocess::run(request, token);
                } catch (const SubprocessError&) {
                    return SubprocessResult{SubprocessResult::TerminationReason::uncaughtSignal, -1, {}, {}};
                }
            });
        }
        ~Program()
        {
            stop_.request_stop();
            if (result_.valid()) result_.wait();
        }
        bool hasEnded() const { return result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
        // How it ended, once it has (within `limit`); none while it still runs.
        std::optional<SubprocessResult> ending(std::chrono::milliseconds limit = std::chrono::seconds(40))
        {
            if (!ended_ && result_.wait_for(limit) == std::future_status::ready) ended_ = result_.get();
            return ended_;
        }

    private:
        std::stop_source stop_;
        std::future<SubprocessResult> result_;
        std::optional<SubprocessResult> ended_;
    };

    explicit DesktopSession(const std::string& screen = "1280x1024x24") : server_(screen)
    {
        if (server_.display.empty()) {
            failure = server_.failure;
            return;
        }
        for (const char* tool : {"openbox", "xdotool", "xprop", "xwininfo"}) {
            if (!Subprocess::lookUpExecutable(tool, Subprocess::currentEnvironment())) {
                failure = std::string(tool) + " is not installed";
                return;
            }
        }
        if (bus_.address.empty()) {
            failure = "no session bus could be started";
            return;
        }
        home = std::filesystem::temp_directory_path() / ("tandril-desktop-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(++counter()));
        std::filesystem::create_directories(home);
        windowManager_ = start("openbox");
        if (!within([&] { return tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; })) {
            failure = "openbox did not start";
        }
    }
    ~DesktopSession()
    {
        windowManager_.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    std::string failure;
    std::filesystem::path home;

    // What a program of this desktop's user sees.
    ProcessEnvironment environment() const
    {
        ProcessEnvironment environment = Subprocess::currentEnvironment();
        environment["DISPLAY"] = server_.display;
        environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address;
        environment["QT_QPA_PLATFORM"] = "xcb";
        environment["HOME"] = home.string();
        environment["XDG_CONFIG_HOME"] = (home / ".config").string();
        environment["XDG_DATA_HOME"] = (home / ".local/share").string();
        environment["XDG_CACHE_HOME"] = (home / ".cache").string();
        environment["XDG_STATE_HOME"] = (home / ".local/state").string();
        environment.erase("XDG_RUNTIME_DIR");
        environment.erase("WAYLAND_DISPLAY");
        // A sanitized program still stops at a memory error, but what it holds when it quits is
        // not what these tests look at.
        if (auto asan = environment.find("ASAN_OPTIONS"); asan != environment.end()) asan->second += ":detect_leaks=0";
        return environment;
    }
    const std::string& busAddress() const { return bus_.address; }

    std::unique_ptr<Program> start(const std::string& executable, std::vector<std::string> arguments = {}) const
    {
        SubprocessRequest request;
        request.executable = executable;
        request.arguments = std::move(arguments);
        request.environment = environment();
        return std::make_unique<Program>(std::move(request));
    }

    // Runs an X tool on this display; its standard output.
    std::string tool(const std::string& name, std::vector<std::string> arguments) const
    {
        SubprocessRequest request;
        request.executable = name;
        request.arguments = std::move(arguments);
        request.environment = environment();
        request.timeLimit = std::chrono::seconds(20);
        try {
            return Subprocess::run(request).standardOutput;
        } catch (const SubprocessError&) {
            return {};
        }
    }
    std::string xdotool(std::vector<std::string> arguments) const { return tool("xdotool", std::move(arguments)); }

    // The mapped windows whose title matches `title` (a regular expression), oldest first.
    std::vector<std::string> windows(const std::string& title) const
    {
        std::vector<std::string> found;
        std::istringstream lines(xdotool({"search", "--onlyvisible", "--name", title}));
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) found.push_back(line);
        }
        return found;
    }
    // The one mapped window with that title, once there is exactly one.
    std::optional<std::string> window(const std::string& title, std::chrono::milliseconds limit = std::chrono::seconds(40)) const
    {
        std::optional<std::string> one;
        within(
            [&] {
                auto all = windows(title);
                if (all.size() == 1) one = all.front();
                return one.has_value();
            },
            limit);
        return one;
    }
    // The mapped windows straight on the screen that the window manager does not frame (popup
    // menus, which xdotool does not find) titled exactly `title`.
    std::vector<std::string> popups(const std::string& title) const
    {
        std::vector<std::string> found;
        std::istringstream lines(tool("xwininfo", {"-root", "-children"}));
        const std::string quoted = " \"" + title + "\":";
        for (std::string line; std::getline(lines, line);) {
            const auto id = line.find("0x");
            if (id == std::string::npos || line.find(quoted, id) != line.find(' ', id)) continue;
            const std::string window = std::to_string(std::stoul(line.substr(id), nullptr, 16));
            if (isViewable(window) && tool("xwininfo", {"-id", window}).find("Override Redirect State: yes") != std::string::npos) {
                found.push_back(window);
            }
        }
        return found;
    }
    bool isViewable(const std::string& window) const
    {
        return tool("xwininfo", {"-id", window}).find("Map State: IsViewable") != std::string::npos;
    }
    std::string property(const std::string& window, const std::string& name) const
    {
        return tool("xprop", {"-id", window, name});
    }
    Geometry geometry(const std::string& window) const
    {
        Geometry geometry;
        const std::string info = tool("xwininfo", {"-id", window});
        auto number = [&](const std::string& label) {
            const auto at = info.find(label + ":");
            return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + label.size() + 1);
        };
        geometry.x = number("Absolute upper-left X");
        geometry.y = number("Absolute upper-left Y");
        geometry.width = number("Width");
        geometry.height = number("Height");
        // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
        const std::vector<int> extents = numbersAfterEquals(property(window, "_NET_FRAME_EXTENTS"));
        if (extents.size() == 4) {
            geometry.frameLeft = extents[0];
            geometry.frameRight = extents[1];
            geometry.frameTop = extents[2];
            geometry.frameBottom = extents[3];
        }
        return geometry;
    }
    // The process that owns `window`.
    pid_t processOf(const std::string& window) const
    {
        const std::vector<int> pid = numbersAfterEquals(property(window, "_NET_WM_PID"));
        return pid.size() == 1 ? static_cast<pid_t>(pid.front()) : 0;
    }
    // The mouse pressed and released at a place of the screen.
    void click(int x, int y) const { xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }
    // The close button in the window manager's title bar (the right-most button of openbox's).
    void clickCloseButton(const std::string& window) const
    {
        const Geometry frame = geometry(window);
        click(frame.x + frame.width - frame.frameTop / 2, frame.y - frame.frameTop / 2);
    }
    // Keys typed as a user types them, to whichever window has the keyboard.
    void keys(const std::string& sequence) const { xdotool({"key", "--clearmodifiers", sequence}); }

private:
    // The numbers of an xprop line after its "=", in order.
    static std::vector<int> numbersAfterEquals(const std::string& line)
    {
        std::vector<int> numbers;
        const auto equals = line.find('=');
        if (equals == std::string::npos) return numbers;
        std::istringstream values(line.substr(equals + 1));
        for (std::string value; std::getline(values, value, ',');) {
            try {
                numbers.push_back(std::stoi(value));
            } catch (const std::exception&) {
                return {};
            }
        }
        return numbers;
    }
    static int& counter()
    {
        static int count = 0;
        return count;
    }

    XvfbServer server_;
    PrivateSessionBus bus_;
    std::unique_ptr<Program> windowManager_;
};

} // namespace tandril::testing
