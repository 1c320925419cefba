/*
 * Works through a list of step results in order, launching each step that still needs to run and
 * writing its outcome back into the same list. The loop in run picks a step, marks it running,
 * lets executeStep build and await the child process, and then records success, failure or
 * cancellation. The list is handed to the update handler after each of these changes, and output
 * chunks go to the output handler as they arrive. A stop request ends the loop through sweep,
 * while a failed step ends it only if its policy says so.
 */
#include "services/plans/ExecutionPlanRunner.h"

#include "services/commands/OutputTail.h"
#include "services/commands/ShellProgram.h"
#include "services/commands/Utf8Repair.h"
#include "services/UserShellEnvironment.h"

#include <utility>

namespace tandril {
namespace {

// Thrown by executeStep and caught in run. It does not derive from std::exception, so the handler
// that records failures cannot take it for one.
struct StepCancelled {};

// What a child process left behind once it ended by itself; exitCode stays empty when it did not
// exit normally.
struct StepOutcome {
    bool succeeded = false;
    std::optional<std::int32_t> exitCode;
    std::string standardOutput;
    std::string standardError;
};

// Decides what a resumed run repeats: failed and cancelled steps run again like pending ones,
// while succeeded steps keep their earlier result.
bool needsRun(const ExecutionStepStatus& status)
{
    return std::holds_alternative<ExecutionStepPending>(status) || std::holds_alternative<ExecutionStepFailed>(status) ||
           std::holds_alternative<ExecutionStepCancelled>(status);
}

// Finds the first index at or after `from` that needs a run. For succeeded, failed, pending it
// gives 1 from 0, 2 from 2, and nothing from 3.
std::optional<std::size_t> nextToRun(const std::vector<ExecutionStepResult>& results, std::size_t from)
{
    for (std::size_t i = from; i < results.size(); ++i) {
        if (needsRun(results[i].status)) return i;
    }
    return std::nullopt;
}

// Uses the steady clock, so a change of the system time during a step does not distort its
// duration.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

ExecutionPlanRunner::ExecutionPlanRunner(EnvironmentFunction environmentFunction)
    : environment(std::move(environmentFunction))
{
}

// The lambda holds its own copy of the settings but only a pointer to the shell environment.
ExecutionPlanRunner::ExecutionPlanRunner(const TerminalSettings& settings, UserShellEnvironment& shellEnvironment)
    : environment([settings, shell = &shellEnvironment](const std::string& folder) {
          return shell->environment(folder, settings);
      })
{
}

ExecutionPlanResult ExecutionPlanRunner::run(const ExecutionPlan& plan,
                                             const std::optional<std::vector<ExecutionStepResult>>& previousResults,
                                             const UpdateHandler& onUpdate, const OutputHandler& onOutput,
                                             std::stop_token stopToken) const
{
    std::vector<ExecutionStepResult> results;
    // Earlier results replace the plan's steps entirely: the steps then come from the results, and
    // the plan contributes only its id.
    if (previousResults) {
        results = *previousResults;
    } else {
        results.reserve(plan.steps.size());
        for (const auto& step : plan.steps) results.push_back(ExecutionStepResult{step, ExecutionStepPending{}, "", ""});
    }
    auto update = [&] {
        if (onUpdate) onUpdate(results);
    };

    auto executeStep = [&](const ExecutionStep& step) -> StepOutcome {
        // Any other kind of working directory makes std::get throw, which the loop below records
        // as a failure of this step.
        const std::string& folder = std::get<ExecutionWorkingDirectoryAbsolute>(step.workingDirectory).path;
        ProcessEnvironment stepEnvironment = environment ? environment(folder) : ProcessEnvironment{};

        SubprocessRequest request;
        if (const auto* executable = std::get_if<ExecutionPayloadExecutable>(&step.payload)) {
            request.executable = executable->program;
            request.arguments = executable->arguments;
        } else {
            const auto& shell = std::get<ExecutionPayloadShell>(step.payload);
            // The shell is looked up in the step's environment, so this has to happen before that
            // environment is moved into the request.
            request.executable = shellProgram(stepEnvironment);
            request.arguments = {shellOption, shell.command};
        }
        request.environment = std::move(stepEnvironment);
        request.workingDirectory = folder;
        request.grouping = SubprocessRequest::Grouping::newSession;
        request.ending = SubprocessRequest::Ending::terminateThenKill;
        request.terminationGrace = shutdownGrace;

        OutputTail standardOutput(capturedOutputLimit);
        OutputTail standardError(capturedOutputLimit);
        auto reader = [&](OutputTail& tail, ExecutionOutputStream stream) {
            // `stream` is captured by value because it is a parameter of `reader` and is gone by
            // the time chunks arrive; the tails and the step outlive the process run.
            return SubprocessOutput::stream([&, stream](std::string_view chunk) {
                // Once cancelled, the process library tears the group down; nothing more is shown.
                if (stopToken.stop_requested()) return;
                tail.append(chunk);
                if (onOutput) onOutput(ExecutionOutputEvent{step.id, stream, decodeUtf8Repairing(chunk)});
            });
        };
        request.standardOutput = reader(standardOutput, ExecutionOutputStream::standardOutput);
        request.standardError = reader(standardError, ExecutionOutputStream::standardError);

        SubprocessResult result = Subprocess::run(request, stopToken);
        // Checked even after a normal end: a step that finishes just as the stop request comes in
        // counts as cancelled, and its result is dropped.
        if (stopToken.stop_requested()) throw StepCancelled{};

        StepOutcome outcome;
        outcome.succeeded = result.succeeded();
        if (result.exitedNormally()) outcome.exitCode = result.terminationStatus;
        outcome.standardOutput = standardOutput.text();
        outcome.standardError = standardError.text();
        return outcome;
    };

    // Closes the list after a stop request: succeeded, running, pending becomes succeeded,
    // cancelled, cancelled. Failed steps keep their status, and a single update reports the whole
    // change.
    auto sweep = [&] {
        for (auto& result : results) {
            if (std::holds_alternative<ExecutionStepPending>(result.status) ||
                std::holds_alternative<ExecutionStepRunning>(result.status)) {
                result.status = ExecutionStepCancelled{};
            }
        }
        update();
    };

    std::optional<std::size_t> current = nextToRun(results, 0);
    while (current) {
        if (stopToken.stop_requested()) {
            sweep();
            break;
        }
        auto& result = results[*current];
        result.status = ExecutionStepRunning{};
        // Removes the output of an earlier attempt, so a resumed step does not show old text while
        // it runs.
        result.standardOutput.clear();
        result.standardError.clear();
        update();

        const ExecutionStep step = result.step;
        const auto start = std::chrono::steady_clock::now();
        bool failed = false;
        bool cancelled = false;
        try {
            StepOutcome outcome = executeStep(step);
            auto& finished = results[*current];
            finished.standardOutput = std::move(outcome.standardOutput);
            finished.standardError = std::move(outcome.standardError);
            if (outcome.succeeded) {
                finished.status = ExecutionStepSucceeded{secondsSince(start)};
            } else {
                finished.status = ExecutionStepFailed{outcome.exitCode, secondsSince(start)};
                failed = true;
            }
        } catch (const StepCancelled&) {
            cancelled = true;
        } catch (const std::exception& error) {
            // A launch failure, or anything else the launch raised (memory, a handler's own
            // failure), fails the step rather than the run.
            const auto* subprocessError = dynamic_cast<const SubprocessError*>(&error);
            // A stop request can also surface as an exception from the launch or a handler; it
            // must lead to cancellation, not to a failed step.
            if (stopToken.stop_requested() ||
                (subprocessError != nullptr && subprocessError->kind() == SubprocessError::Kind::cancelled)) {
                cancelled = true;
            } else {
                auto& finished = results[*current];
                finished.standardOutput.clear();
                // With no process result to show, the exception's text takes the place of the
                // error output, and the exit code stays empty.
                finished.standardError = error.what();
                finished.status = ExecutionStepFailed{std::nullopt, secondsSince(start)};
                failed = true;
            }
        }
        if (cancelled) {
            sweep();
            break;
        }
        update();
        // Stopping on failure does not call sweep, so later steps stay pending: with three steps
        // and a failure in the second, the result is succeeded, failed, pending.
        if (failed && step.failurePolicy == ExecutionFailurePolicy::stop) break;
        // The search goes on behind the current step, so a step that failed under a continuing
        // policy is not tried again in the same run.
        current = nextToRun(results, *current + 1);
    }
    return ExecutionPlanResult{plan.id, std::move(results)};
}

} // namespace tandril
