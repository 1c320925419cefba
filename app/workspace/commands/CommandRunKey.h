#pragma once

#include "core/RunnableCommand.h"

#include <cstddef>
#include <functional>
#include <string>

namespace tandril {

// One command in one worktree: the key of runs, run tasks and Dock jobs.
struct CommandRunKey {
    RunnableCommand::ID commandID;
    std::string worktreeID; // the worktree's path

    bool operator==(const CommandRunKey&) const = default;
};

} // namespace tandril

template <>
struct std::hash<tandril::CommandRunKey> {
    std::size_t operator()(const tandril::CommandRunKey& key) const noexcept;
};
