#pragma once

// Execution plans: ordered commands that run one after the other as child processes, the
// output events of a running step, and the step and plan results.

#include "core/Json.h"
#include "core/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tandril {

// ExecutionPayload: what a step runs.
// A program started directly; `program` is a path (it contains "/") or a bare name looked up
// on the search path.
struct ExecutionPayloadExecutable {
    std::string program;
    std::vector<std::string> arguments;
    bool operator==(const ExecutionPayloadExecutable&) const = default;
};
// A command line handed to the user's shell.
struct ExecutionPayloadShell {
    std::string command;
    bool operator==(const ExecutionPayloadShell&) const = default;
};
using ExecutionPayload = std::variant<ExecutionPayloadExecutable, ExecutionPayloadShell>;

// ExecutionWorkingDirectory: where a step runs.
struct ExecutionWorkingDirectoryAbsolute {
    std::string path;
    bool operator==(const ExecutionWorkingDirectoryAbsolute&) const = default;
};
using ExecutionWorkingDirectory = std::variant<ExecutionWorkingDirectoryAbsolute>;

// Whether the plan goes on when a step fails.
enum class ExecutionFailurePolicy { stop, continueAfterFailure };
TANDRIL_RAW_ENUM_DECLARE(ExecutionFailurePolicy)

enum class ExecutionOutputStream { standardOutput, standardError };
TANDRIL_RAW_ENUM_DECLARE(ExecutionOutputStream)

struct ExecutionStep {
    Uuid id;
    std::string name;
    ExecutionPayload payload;
    ExecutionWorkingDirectory workingDirectory;
    ExecutionFailurePolicy failurePolicy = ExecutionFailurePolicy::stop;
    bool operator==(const ExecutionStep&) const = default;
};

struct ExecutionPlan {
    Uuid id;
    std::vector<ExecutionStep> steps;
    bool operator==(const ExecutionPlan&) const = default;
};

// One piece of a running step's output; it may end in the middle of a line.
struct ExecutionOutputEvent {
    Uuid stepID;
    ExecutionOutputStream stream = ExecutionOutputStream::standardOutput;
    std::string text;
    bool operator==(const ExecutionOutputEvent&) const = default;
};

// ExecutionStepStatus, in declaration order.
struct ExecutionStepPending {
    bool operator==(const ExecutionStepPending&) const = default;
};
struct ExecutionStepRunning {
    bool operator==(const ExecutionStepRunning&) const = default;
};
struct ExecutionStepSucceeded {
    double duration = 0; // seconds, wall-clock
    bool operator==(const ExecutionStepSucceeded&) const = default;
};
// Exited with another status (`exitCode`), or ended by a signal or failed to launch (no exit code).
struct ExecutionStepFailed {
    std::optional<std::int32_t> exitCode;
    double duration = 0;
    bool operator==(const ExecutionStepFailed&) const = default;
};
struct ExecutionStepCancelled {
    bool operator==(const ExecutionStepCancelled&) const = default;
};
using ExecutionStepStatus = std::variant<ExecutionStepPending, ExecutionStepRunning, ExecutionStepSucceeded,
                                         ExecutionStepFailed, ExecutionStepCancelled>;

struct ExecutionStepResult {
    ExecutionStep step; // carried whole, so results can be run again without the plan
    ExecutionStepStatus status;
    std::string standardOutput;
    std::string standardError;

    const Uuid& id() const { return step.id; }
    bool operator==(const ExecutionStepResult&) const = default;
};

struct ExecutionPlanResult {
    Uuid planID;
    std::vector<ExecutionStepResult> steps;
    bool operator==(const ExecutionPlanResult&) const = default;
};

} // namespace tandril

// Every value here hashes over the same fields it compares.
#define TANDRIL_EXECUTION_HASH(Type)                                                \
    template <>                                                                     \
    struct std::hash<tandril::Type> {                                               \
        std::size_t operator()(const tandril::Type& value) const noexcept;          \
    };
TANDRIL_EXECUTION_HASH(ExecutionPayloadExecutable)
TANDRIL_EXECUTION_HASH(ExecutionPayloadShell)
TANDRIL_EXECUTION_HASH(ExecutionWorkingDirectoryAbsolute)
TANDRIL_EXECUTION_HASH(ExecutionStep)
TANDRIL_EXECUTION_HASH(ExecutionPlan)
TANDRIL_EXECUTION_HASH(ExecutionOutputEvent)
TANDRIL_EXECUTION_HASH(ExecutionStepPending)
TANDRIL_EXECUTION_HASH(ExecutionStepRunning)
TANDRIL_EXECUTION_HASH(ExecutionStepSucceeded)
TANDRIL_EXECUTION_HASH(ExecutionStepFailed)
TANDRIL_EXECUTION_HASH(ExecutionStepCancelled)
TANDRIL_EXECUTION_HASH(ExecutionStepResult)
TANDRIL_EXECUTION_HASH(ExecutionPlanResult)
#undef TANDRIL_EXECUTION_HASH
