#pragma once

// An application or executable configured once for the whole workspace that opens a worktree.

#include "core/Json.h"
#include "core/Uuid.h"

#include <array>
#include <optional>
#include <functional>
#include <string>

namespace tandril {

// WorkspaceTool::LaunchStyle; declared here so that its raw-value coding can be generated.
enum class WorkspaceToolLaunchStyle { application, executable };
TANDRIL_RAW_ENUM_DECLARE(WorkspaceToolLaunchStyle)

// "Application" / "Executable", localized.
std::string displayName(WorkspaceToolLaunchStyle style);

struct WorkspaceTool {
    using LaunchStyle = WorkspaceToolLaunchStyle;
    static constexpr std::array<LaunchStyle, 2> allLaunchStyles{LaunchStyle::application, LaunchStyle::executable};

    Uuid id;
    std::string name;
    std::optional<std::string> commandName; // looked up on the search path when set
    std::string executablePath;
    LaunchStyle launchStyle = LaunchStyle::application;
    std::string arguments; // as typed; expanded and split by the tool launcher
    std::optional<std::string> hostApplicationPath;
    std::optional<std::string> bundleIdentifier;
    bool closeWindowsBeforeLaunch = false;

    // The subtitle in the tool settings: "code -> /usr/local/bin/code", or the path alone when
    // there is no command name (a blank one still counts).
    std::string commandSummary() const;

    bool operator==(const WorkspaceTool&) const = default;
};

void fromJson(const Json& json, WorkspaceTool& value);
Json toJson(const WorkspaceTool& value);

} // namespace tandril

template <>
struct std::hash<tandril::WorkspaceTool> {
    std::size_t operator()(const tandril::WorkspaceTool& value) const noexcept;
};
