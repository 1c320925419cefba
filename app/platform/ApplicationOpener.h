#pragma once

// Starting desktop applications: a program is started on its own, detached from us (it
// outlives the request and its output goes nowhere), with an exact environment and an
// argument list. Tests put a recording opener in its place.

#include "platform/Subprocess.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

// How long a started program is watched for an immediate failure: one still running then has
// started.
inline constexpr std::chrono::milliseconds applicationStartupWatch{1000};

struct ApplicationLaunchRequest {
    std::string program; // a path, or a bare name looked up on the PATH of `environment`
    std::vector<std::string> arguments;
    ProcessEnvironment environment;
    std::optional<std::string> workingDirectory;
    // The entry says its program runs in a terminal: started on its own it would run unseen, so
    // the caller starts it in one.
    bool needsTerminal = false;
    // How long the program is watched after its start: longer for an opener that answers by
    // its exit status, which may take a while to find out that nothing can open an address.
    std::chrono::milliseconds watch = applicationStartupWatch;

    friend bool operator==(const ApplicationLaunchRequest&, const ApplicationLaunchRequest&) = default;
};

// The program ended within the watch after its start, with a failure status or a signal.
// what() says so; the output it wrote meanwhile is kept for a better message.
class ApplicationExitedError : public std::runtime_error {
public:
    ApplicationExitedError(const std::string& message, std::string standardOutput, std::string standardError);
    const std::string& standardOutput() const { return standardOutput_; }
    const std::string& standardError() const { return standardError_; }

private:
    std::string standardOutput_;
    std::string standardError_;
};

class ApplicationOpener {
public:
    virtual ~ApplicationOpener() = default;
    // Returns once the program has started; throws SubprocessError when it cannot be, and
    // ApplicationExitedError when it fails at once.
    virtual void start(const ApplicationLaunchRequest& request) = 0;

    // Starts the program in a session of its own, watches it for the request's `watch`, and then
    // leaves it running on its own (it is reaped when it ends, its output dropped, and so is the
    // output of whatever it left running, until nobody holds it). One that fails at once takes
    // what it started in its session with it.
    static std::shared_ptr<ApplicationOpener> live();
};

// How long the desktop's opener is given to answer. One still running by then has handed the
// address to a program that stays in the foreground (xdg-open waits for some handlers).
inline constexpr std::chrono::milliseconds desktopOpenerAnswerLimit{10000};

// Opens `address` (a URL) with the desktop's opener, xdg-open, started through `opener`, and
// waits for its answer; false when there is no opener or it answers that it could not (Debian's
// exits 3 when it has no method for the address). What it writes is never ours to print. Blocks:
// never call it on the main thread.
bool openWithDesktop(ApplicationOpener& opener, const std::string& address, const ProcessEnvironment& environment);

// How an application at `applicationPath` opens `files`: a desktop entry through its Exec line
// (files only where it has a file or URL field code, and none for a terminal, which opens in
// the folder it is started in), any other file as the program itself with the files as its
// arguments; `extraArguments` follow. An entry with Terminal=true gives a request that needs a
// terminal.
// Throws SubprocessError(executableNotFound) for an entry that cannot be read or names no program.
ApplicationLaunchRequest applicationOpenRequest(const std::string& applicationPath,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& extraArguments,
                                                const ProcessEnvironment& environment);

// The desktop-file id of the application whose entry is at `path`: its id in the applications
// folders, else (an entry elsewhere) its file name; none for anything that is not an entry.
std::optional<std::string> applicationIdentifierAt(const std::string& path, const ProcessEnvironment& environment);

} // namespace tandril
