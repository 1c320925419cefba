#pragma once

// A task that the project defines in its own task files (mise, Makefile, justfile, npm
// scripts), as task discovery found it. Lives only in memory.

#include "core/Json.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tandril {

enum class TaskRunner { mise, make, just, npm };
TANDRIL_RAW_ENUM_DECLARE(TaskRunner)

// In the order task discovery consults them.
inline constexpr std::array<TaskRunner, 4> allTaskRunners{TaskRunner::mise, TaskRunner::make, TaskRunner::just,
                                                          TaskRunner::npm};

struct DiscoveredTask {
    // A task's identity within one worktree: the same name under two runners is two tasks.
    struct ID {
        TaskRunner runner = TaskRunner::mise;
        std::string name;
        bool operator==(const ID&) const = default;
    };

    std::string name;
    TaskRunner runner = TaskRunner::mise;
    std::string command; // the shell command line that runs it
    std::optional<std::string> sourceCommand;
    std::optional<std::string> description;

    ID id() const { return {runner, name}; }
    // The card's subtitle: the trimmed description, else the trimmed source command, else the
    // command as stored.
    std::string detail() const;
    bool hasDescription() const;

    bool operator==(const DiscoveredTask&) const = default;
};

} // namespace tandril

template <>
struct std::hash<tandril::DiscoveredTask::ID> {
    std::size_t operator()(const tandril::DiscoveredTask::ID& id) const noexcept;
};
