#pragma once

#include "core/ExecutionPlan.h"
#include "core/TerminalSettings.h"
#include "platform/Subprocess.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class UserShellEnvironment;

// Runs the steps of an execution plan one after the other as child processes, each in its
// folder with the environment a terminal there would have. Reports the whole list of step
// results after every change and every chunk of output; a run can resume from earlier results
// (steps that succeeded are skipped). Cancellation through the stop token ends the running
// step's process group (terminate, kill after 1 s) and turns unfinished steps into cancelled;
// `run` itself never fails.
class ExecutionPlanRunner {
public:
    // The complete environment of a process started in a folder; never fails.
    using EnvironmentFunction = std::function<ProcessEnvironment(const std::string& folder)>;
    using UpdateHandler = std::function<void(const std::vector<ExecutionStepResult>&)>;
    using OutputHandler = std::function<void(const ExecutionOutputEvent&)>;

    static constexpr const char* shellOption = "-c";
    static constexpr std::size_t capturedOutputLimit = 65536;
    static constexpr std::chrono::milliseconds shutdownGrace{1000};

    explicit ExecutionPlanRunner(EnvironmentFunction environment);
    // Each step's environment is the login-shell environment of its folder under a copy of
    // these settings; `shellEnvironment` must outlive the runner (the shared one does).
    ExecutionPlanRunner(const TerminalSettings& settings, UserShellEnvironment& shellEnvironment);

    // Both handlers are called on the calling thread, one call at a time, and awaited.
    ExecutionPlanResult run(const ExecutionPlan& plan,
                            const std::optional<std::vector<ExecutionStepResult>>& previousResults,
                            const UpdateHandler& onUpdate, const OutputHandler& onOutput,
                            std::stop_token stopToken = {}) const;

    EnvironmentFunction environment;
};

} // namespace tandril
