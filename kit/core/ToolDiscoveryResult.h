#pragma once

#include "core/Json.h"

#include <functional>
#include <optional>
#include <string>

namespace tandril {

// A tool found on the machine. Its identity in lists is resolvedExecutablePath, so two finds
// of one file through different links are one tool.
struct ToolDiscoveryResult {
    std::string commandName;
    std::string executablePath;
    std::string resolvedExecutablePath;
    std::optional<std::string> hostApplicationPath;
    std::optional<std::string> bundleIdentifier;

    const std::string& id() const { return resolvedExecutablePath; }
    // The host application's last path component without its extension, else the command name.
    std::string displayName() const;

    bool operator==(const ToolDiscoveryResult&) const = default;
};

void fromJson(const Json& json, ToolDiscoveryResult& value);
Json toJson(const ToolDiscoveryResult& value);

} // namespace tandril

template <>
struct std::hash<tandril::ToolDiscoveryResult> {
    std::size_t operator()(const tandril::ToolDiscoveryResult& value) const noexcept;
};
