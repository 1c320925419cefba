#pragma once

// Starting desktop applications: a program is started on its own, detached from us (it
// outlives the request and its output goes nowhere), with an exact environment and an
// argument list. Tests put a recording opener in its place.

#include "platform/Subprocess.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

struct ApplicationLaunchRequest {
    std::string program; // a path, or a bare name looked up on the PATH of `environment`
    std::vector<std::string> arguments;
    ProcessEnvironment environment;
    std::optional<std::string> workingDirectory;

    friend bool operator==(const ApplicationLaunchRequest&, const ApplicationLaunchRequest&) = default;
};

class ApplicationOpener {
public:
    virtual ~ApplicationOpener() = default;
    // Returns once the program was started; throws SubprocessError when it cannot be.
    virtual void start(const ApplicationLaunchRequest& request) = 0;

    // Detaches through "setsid -f", started by the process library, so the application runs
    // in a session of its own and is never waited for.
    static std::shared_ptr<ApplicationOpener> live();
};

// How an application at `applicationPath` opens `files`: a desktop entry through its Exec line,
// any other file as the program itself with the files as its arguments; `extraArguments` follow.
// Throws SubprocessError(executableNotFound) for an entry that cannot be read or names no program.
ApplicationLaunchRequest applicationOpenRequest(const std::string& applicationPath,
                                                const std::vector<std::string>& files,
                                                const std::vector<std::string>& extraArguments,
                                                const ProcessEnvironment& environment);

// The desktop-file id of the application whose entry is at `path`: its id in the applications
// folders, else (an entry elsewhere) its file name; none for anything that is not an entry.
std::optional<std::string> applicationIdentifierAt(const std::string& path, const ProcessEnvironment& environment);

} // namespace tandril
