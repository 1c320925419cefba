#pragma once

#include "app/workspace/commands/CommandRunKey.h"
#include "core/RunnableCommand.h"
#include "core/Uuid.h"

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace tandril {

// The latest known run of one command in one worktree. Only the command run model makes them.
struct CommandRunSnapshot {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Finished {
        bool succeeded = false;
        double duration = 0; // seconds
        bool operator==(const Finished&) const = default;
    };
    struct Cancelled {
        double duration = 0; // seconds
        bool operator==(const Cancelled&) const = default;
    };
    using State = std::variant<Idle, Running, Finished, Cancelled>;

    Uuid id; // new at every start; late results apply only while the stored snapshot has it
    RunnableCommand::ID commandID;
    std::string commandName;
    std::string worktreeID;
    std::optional<Uuid> repositoryID;                          // absent only when console-only
    std::optional<std::chrono::system_clock::time_point> startedAt; // wall clock, for ordering
    State state = Idle{};
    std::string output;
    bool isConsoleOpen = false;

    CommandRunKey key() const { return {commandID, worktreeID}; }
    bool isRunning() const { return std::holds_alternative<Running>(state); }
    bool hasFailed() const
    {
        const auto* finished = std::get_if<Finished>(&state);
        return finished && !finished->succeeded;
    }

    bool operator==(const CommandRunSnapshot&) const = default;
};

} // namespace tandril
