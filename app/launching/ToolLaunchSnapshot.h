#pragma once

#include "core/Uuid.h"

#include <string>
#include <variant>

namespace tandril {

// The state of one tool launch in one worktree; the activity model keeps one per tool and it
// describes the launch only in the worktree whose path is `worktreeID`.
struct ToolLaunchSnapshot {
    struct Running {
        friend bool operator==(const Running&, const Running&) = default;
    };
    struct Succeeded {
        std::string message; // what the launch reports, naming the tool
        friend bool operator==(const Succeeded&, const Succeeded&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using State = std::variant<Running, Succeeded, Failed>;

    Uuid id; // new for each launch
    std::string worktreeID;
    State state;

    friend bool operator==(const ToolLaunchSnapshot&, const ToolLaunchSnapshot&) = default;
};

} // namespace tandril
