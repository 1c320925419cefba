#pragma once

#include "core/TerminalSettings.h"
#include "core/ToolDiscoveryResult.h"
#include "core/WorkspaceTool.h"
#include "platform/Subprocess.h"
#include "services/tools/ToolDiscoveryError.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

class UserShellEnvironment;

// Finds programs on the user's machine under the user's login-shell environment: where a
// command name resolves on the search path, which executable a tool launches, and which
// programs match a typed name (each with the application it belongs to, from the desktop
// entries of the applications folders).
class ToolDiscoveryService {
public:
    // The login-shell environment for a folder (absent: the home folder); never fails.
    using EnvironmentFunction = std::function<ProcessEnvironment(const std::optional<std::string>& folder)>;

    static constexpr const char* lookupProgram = "/usr/bin/which";
    static constexpr const char* allMatchesFlag = "-a";
    static constexpr const char* fallbackSearchPath = "/usr/local/bin:/opt/homebrew/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    static constexpr std::size_t lookupCaptureLimit = 1048576;

    // `processEnvironment` is the application's own environment: the all-matches lookup runs in
    // it (with PATH replaced), and the applications folders are found from its HOME and XDG
    // variables.
    explicit ToolDiscoveryService(EnvironmentFunction environment,
                                  ProcessEnvironment processEnvironment = Subprocess::currentEnvironment());
    // Lookups get the login-shell environment under a copy of these settings;
    // `shellEnvironment` must outlive the service (the shared one does).
    ToolDiscoveryService(const TerminalSettings& settings, UserShellEnvironment& shellEnvironment);

    ProcessEnvironment environment(const std::optional<std::string>& folder = std::nullopt) const;

    // The executable a name resolves to; fails with commandNotFound when the lookup prints
    // nothing, commandFailed with its output otherwise, or the process library's error.
    std::string resolveCommand(const std::string& name, const std::optional<std::string>& folder = std::nullopt) const;

    // The login PATH (even when empty) for the home folder, else the fallback search path.
    std::string searchPath() const;

    // The path to launch for a tool. An executable tool runs the file the user picked for it
    // (`pickedFile`) while that is an executable; else its command name resolved on the folder's
    // search path (a name found nowhere falls back to an absolute executable path, so a program
    // that was never on the path still runs); else a path with "/" as it is, or the bare program
    // name resolved. An application tool's path is returned as it is.
    std::string executablePath(const WorkspaceTool& tool, const std::optional<std::string>& folder = std::nullopt,
                               bool pickedFile = false) const;

    // Programs whose names match the typed name, the exact name first, then in the file
    // browser's order; never fails.
    std::vector<ToolDiscoveryResult> discoverTools(const std::string& typedName) const;

    EnvironmentFunction environmentSource;
    ProcessEnvironment processEnvironment;

private:
    std::string runLookup(const std::vector<std::string>& arguments, const ProcessEnvironment& environment) const;
};

} // namespace tandril
