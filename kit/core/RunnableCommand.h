#pragma once

// The one shape in which saved commands and discovered tasks are shown and run. Its identity
// keeps the two kinds apart and keys each command's run state.

#include "core/DiscoveredTask.h"
#include "core/RepositoryCommand.h"
#include "core/Uuid.h"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>

namespace tandril {

struct RunnableCommand {
    struct ID {
        // The `id` of a saved RepositoryCommand.
        struct RepositoryCommandCase {
            Uuid id;
            bool operator==(const RepositoryCommandCase&) const = default;
        };
        // The identity of a discovered task.
        struct DiscoveredTaskCase {
            DiscoveredTask::ID id;
            bool operator==(const DiscoveredTaskCase&) const = default;
        };
        using Value = std::variant<RepositoryCommandCase, DiscoveredTaskCase>;

        Value value;

        ID() = default;
        ID(RepositoryCommandCase repositoryCommand) : value(repositoryCommand) {}
        ID(DiscoveredTaskCase discoveredTask) : value(std::move(discoveredTask)) {}
        static ID repositoryCommand(const Uuid& id) { return RepositoryCommandCase{id}; }
        static ID discoveredTask(DiscoveredTask::ID id) { return DiscoveredTaskCase{std::move(id)}; }

        bool operator==(const ID&) const = default;
    };

    ID id;
    std::string name;
    std::string command;

    RunnableCommand() = default;
    RunnableCommand(ID id, std::string name, std::string command)
        : id(std::move(id)), name(std::move(name)), command(std::move(command))
    {
    }
    // Named by the saved name as stored unless it is blank, then by the command text.
    explicit RunnableCommand(const RepositoryCommand& saved);
    explicit RunnableCommand(const DiscoveredTask& task);

    bool operator==(const RunnableCommand&) const = default;
};

} // namespace tandril

// The case takes part in the hash.
template <>
struct std::hash<tandril::RunnableCommand::ID> {
    std::size_t operator()(const tandril::RunnableCommand::ID& id) const noexcept;
};
