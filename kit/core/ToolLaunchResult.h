#pragma once

#include "core/Uuid.h"

#include <optional>
#include <string>

namespace tandril {

// The outcome of launching one tool for a worktree. Not coded.
struct ToolLaunchResult {
    enum class Kind { success, failure };

    Uuid id; // identity in lists; random unless the creator gives one
    std::string toolName;
    Kind kind = Kind::success;
    std::string message; // a confirmation or the reason of the failure

    ToolLaunchResult(std::string toolName, Kind kind, std::string message, std::optional<Uuid> id = std::nullopt)
        : id(id ? *id : Uuid::random()), toolName(std::move(toolName)), kind(kind), message(std::move(message))
    {
    }

    bool operator==(const ToolLaunchResult&) const = default;
};

} // namespace tandril
