/*
 * Runs real child processes through `ExecutionPlanRunner` and checks step results, update
 * snapshots, output events and cancellation. Each test builds a plan of shell or executable steps
 * in a fresh temporary folder, runs it, and compares the returned result with what a `Recorder`
 * collected on the way. The fixture's runner takes its environment from a callback that logs the
 * folder asked for, so tests can also see when an environment was requested. Files left in the
 * folder, or missing from it, show which steps really ran.
 */
#include "services/commands/ShellProgram.h"
#include "services/plans/ExecutionPlanRunner.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

// Creates a unique folder and deletes it with its contents on destruction. It should not be
// copied, since each copy would delete the same folder.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tandril-plans-XXXXXX").string();
        // `mkdtemp` fills in the X characters inside `pattern` and returns that same buffer, which
        // is copied into `path_`.
        path_ = ::mkdtemp(pattern.data());
    }
    ~TemporaryFolder()
    {
        std::error_code error;
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        fs::remove_all(path_, error);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A small fixed environment keeps results independent of the account running the tests. `HOME` is
// the test's folder, so a step can print a value the test knows, and `LC_ALL` fixes the locale.
ProcessEnvironment baseEnvironment(const std::string& home)
{
    return {{"PATH", "/usr/bin:/bin"}, {"HOME", home}, {"SHELL", "/bin/sh"}, {"LC_ALL", "C"}};
}

// The random id is what ties output events to this step, so two steps with the same command stay
// distinct.
ExecutionStep shellStep(const std::string& folder, const std::string& command,
                        ExecutionFailurePolicy policy = ExecutionFailurePolicy::stop)
{
    return ExecutionStep{Uuid::random(), command, ExecutionPayloadShell{command},
                         ExecutionWorkingDirectoryAbsolute{folder}, policy};
}

// The program gets its arguments as a list with no shell between, so "$HOME" in an argument stays
// literal.
ExecutionStep executableStep(const std::string& folder, const std::string& program, std::vector<std::string> arguments,
                             ExecutionFailurePolicy policy = ExecutionFailurePolicy::stop)
{
    return ExecutionStep{Uuid::random(), program, ExecutionPayloadExecutable{program, std::move(arguments)},
                         ExecutionWorkingDirectoryAbsolute{folder}, policy};
}

// Both handlers capture `this`, so the recorder must stay in place until the run returns. They
// append without a lock and therefore rely on being called one at a time.
struct Recorder {
    // Each update is a copy of the whole result list: `updates[i][j]` is step j as it stood at
    // update i.
    std::vector<std::vector<ExecutionStepResult>> updates;
    std::vector<ExecutionOutputEvent> events;

    ExecutionPlanRunner::UpdateHandler onUpdate()
    {
        return [this](const std::vector<ExecutionStepResult>& results) { updates.push_back(results); };
    }
    ExecutionPlanRunner::OutputHandler onOutput()
    {
        return [this](const ExecutionOutputEvent& event) { events.push_back(event); };
    }
    // Output may arrive split over several events, so the pieces are joined in arrival order;
    // tests then do not depend on where the splits fall.
    std::string text(const Uuid& step, ExecutionOutputStream stream) const
    {
        std::string out;
        for (const auto& event : events)
            if (event.stepID == step && event.stream == stream) out += event.text;
        return out;
    }
};

bool isSucceeded(const ExecutionStepStatus& status) { return std::holds_alternative<ExecutionStepSucceeded>(status); }
bool isPending(const ExecutionStepStatus& status) { return std::holds_alternative<ExecutionStepPending>(status); }
bool isCancelled(const ExecutionStepStatus& status) { return std::holds_alternative<ExecutionStepCancelled>(status); }
// The outer optional says whether the step failed at all; the exit code inside may be absent as
// well, so tests check the two separately.
std::optional<ExecutionStepFailed> failure(const ExecutionStepStatus& status)
{
    if (const auto* failed = std::get_if<ExecutionStepFailed>(&status)) return *failed;
    return std::nullopt;
}

class ExecutionPlanRunnerTest : public ::testing::Test {
protected:
    // Declaration order matters: the runner's callback uses the two members above it, and reverse
    // destruction removes the runner first and the folder last.
    TemporaryFolder folder;
    std::vector<std::string> environmentRequests;
    ExecutionPlanRunner runner{[this](const std::string& path) {
        environmentRequests.push_back(path);
        return baseEnvironment(folder.path());
    }};
};

} // namespace

TEST_F(ExecutionPlanRunnerTest, RunsStepsInTheirFolderAndReportsEveryChange)
{
    // One step for each way of launching: a shell command, an absolute program path and a bare
    // program name.
    ExecutionPlan plan{Uuid::random(),
                       {shellStep(folder.path(), "pwd; printf 'to error' >&2"),
                        executableStep(folder.path(), "/bin/echo", {"two words", "$HOME"}),
                        executableStep(folder.path(), "printenv", {"HOME"})}};
    Recorder recorder;
    ExecutionPlanResult result = runner.run(plan, std::nullopt, recorder.onUpdate(), recorder.onOutput());

    EXPECT_EQ(result.planID, plan.id);
    ASSERT_EQ(result.steps.size(), 3u);
    for (const auto& step : result.steps) EXPECT_TRUE(isSucceeded(step.status)) << step.standardError;
    EXPECT_EQ(result.steps[0].standardOutput, folder.path() + "\n");
    EXPECT_EQ(result.steps[0].standardError, "to error");
    EXPECT_EQ(result.steps[1].standardOutput, "two words $HOME\n"); // arguments pass unchanged
    EXPECT_EQ(result.steps[2].standardOutput, folder.path() + "\n"); // bare name found on the child's PATH
    EXPECT_EQ(recorder.text(plan.steps[0].id, ExecutionOutputStream::standardError), "to error");
    // Three equal entries mean the environment was asked for once per step, each time with that
    // step's folder.
    EXPECT_EQ(environmentRequests, std::vector<std::string>(3, folder.path()));

    // Two updates per step: running (outputs emptied), then the outcome.
    ASSERT_EQ(recorder.updates.size(), 6u);
    EXPECT_TRUE(std::holds_alternative<ExecutionStepRunning>(recorder.updates[0][0].status));
    // The first snapshot already holds the later steps, still pending, while the first is running.
    EXPECT_TRUE(isPending(recorder.updates[0][1].status));
    EXPECT_TRUE(isSucceeded(recorder.updates[1][0].status));
    // The last update must match the returned result in full, outputs included.
    EXPECT_EQ(recorder.updates.back(), result.steps);
}

TEST_F(ExecutionPlanRunnerTest, FailurePolicyDecidesWhetherLaterStepsRun)
{
    // Only the middle step's policy varies. It exits with 2 both times, so the third step's fate
    // depends on the policy alone.
    for (auto policy : {ExecutionFailurePolicy::stop, ExecutionFailurePolicy::continueAfterFailure}) {
        ExecutionPlan plan{Uuid::random(),
                           {shellStep(folder.path(), "echo one"), shellStep(folder.path(), "echo bad >&2; exit 2", policy),
                            shellStep(folder.path(), "echo three")}};
        Recorder recorder;
        auto result = runner.run(plan, std::nullopt, recorder.onUpdate(), recorder.onOutput());
        auto failed = failure(result.steps[1].status);
        ASSERT_TRUE(failed) << rawValue(policy);
        EXPECT_EQ(failed->exitCode, 2);
        EXPECT_EQ(result.steps[1].standardError, "bad\n");
        if (policy == ExecutionFailurePolicy::stop) {
            EXPECT_TRUE(isPending(result.steps[2].status));
            // Two updates each for the first and second steps; the third, never started, adds none
            // and stays pending.
            EXPECT_EQ(recorder.updates.size(), 4u);
            EXPECT_TRUE(failure(recorder.updates.back()[1].status));
        } else {
            EXPECT_TRUE(isSucceeded(result.steps[2].status));
            EXPECT_EQ(result.steps[2].standardOutput, "three\n");
        }
    }
}

TEST_F(ExecutionPlanRunnerTest, LaunchFailuresAndSignalsFailWithoutExitCode)
{
    // The temporary stream closes at the end of this statement, so the script is complete and no
    // longer open for writing when it is run.
    std::ofstream(folder.path() + "/script.sh") << "#!/bin/sh\necho from script\n";
    fs::permissions(folder.path() + "/script.sh", fs::perms::owner_all);
    // Every step continues after failure; otherwise the first one would keep the other three from
    // running.
    ExecutionPlan plan{
        Uuid::random(),
        {executableStep(folder.path(), "tandril-no-such-program", {}, ExecutionFailurePolicy::continueAfterFailure),
         executableStep(folder.path(), "./script.sh", {}, ExecutionFailurePolicy::continueAfterFailure),
         shellStep(folder.path(), "echo before; kill -9 $$", ExecutionFailurePolicy::continueAfterFailure),
         shellStep(folder.path() + "/missing", "true", ExecutionFailurePolicy::continueAfterFailure)}};
    Recorder recorder;
    auto result = runner.run(plan, std::nullopt, recorder.onUpdate(), recorder.onOutput());

    auto notFound = failure(result.steps[0].status);
    // The `ASSERT` guards the dereference below: without a failure there is no value to read.
    ASSERT_TRUE(notFound);
    EXPECT_FALSE(notFound->exitCode);
    // The launch error must reach the user as text in the step's standard error, since the program
    // itself never ran.
    EXPECT_FALSE(result.steps[0].standardError.empty());
    EXPECT_TRUE(result.steps[0].standardOutput.empty());

    EXPECT_TRUE(isSucceeded(result.steps[1].status)) << result.steps[1].standardError;
    // The relative path is resolved in the step's folder, where the script was written.
    EXPECT_EQ(result.steps[1].standardOutput, "from script\n");

    auto killed = failure(result.steps[2].status);
    ASSERT_TRUE(killed);
    // The shell kills itself with signal 9, so there is no exit code to report, yet the output
    // printed before that must be kept.
    EXPECT_FALSE(killed->exitCode);
    EXPECT_EQ(result.steps[2].standardOutput, "before\n");

    auto missingFolder = failure(result.steps[3].status);
    ASSERT_TRUE(missingFolder);
    // A missing working folder is reported like a missing program: no exit code, but an
    // explanation in standard error.
    EXPECT_FALSE(missingFolder->exitCode);
    EXPECT_FALSE(result.steps[3].standardError.empty());
}

TEST_F(ExecutionPlanRunnerTest, EmptyShellVariableFallsBackToTheAccountsLoginShell)
{
    ExecutionPlanRunner emptyShell([this](const std::string&) {
        auto environment = baseEnvironment(folder.path());
        environment["SHELL"] = "";
        return environment;
    });
    // `$0` names the shell that runs the command, so the output reveals which one the runner
    // picked.
    ExecutionPlan plan{Uuid::random(), {shellStep(folder.path(), "echo \"$0\"")}};
    // Both handlers are left empty here; a run has to work without them.
    auto result = emptyShell.run(plan, std::nullopt, {}, {});
    ASSERT_TRUE(isSucceeded(result.steps[0].status)) << result.steps[0].standardError;
    EXPECT_EQ(result.steps[0].standardOutput, accountLoginShell() + "\n");
}

TEST_F(ExecutionPlanRunnerTest, EventsCarryEveryByteWhileTheResultKeepsTheLast65536)
{
    // The doubled backslash is for C++; `tr` receives `\0` and turns zero bytes into letters.
    // "END" marks the tail, so keeping the beginning instead of the end would show.
    ExecutionPlan plan{Uuid::random(), {shellStep(folder.path(), "head -c 100000 /dev/zero | tr '\\0' 'a'; printf 'END'")}};
    Recorder recorder;
    auto result = runner.run(plan, std::nullopt, {}, recorder.onOutput());
    std::string all = recorder.text(plan.steps[0].id, ExecutionOutputStream::standardOutput);
    EXPECT_EQ(all.size(), 100003u);
    ASSERT_EQ(result.steps[0].standardOutput.size(), 65536u);
    // 100000 letters plus "END" make 100003 bytes, so the result drops the first 34467 while the
    // events hold them all.
    EXPECT_EQ(result.steps[0].standardOutput, all.substr(all.size() - 65536));
}

TEST_F(ExecutionPlanRunnerTest, ResumesFromEarlierResults)
{
    auto first = shellStep(folder.path(), "echo again-1");
    auto second = shellStep(folder.path(), "echo run-2");
    auto third = shellStep(folder.path(), "echo run-3");
    ExecutionPlan plan{Uuid::random(), {first, second, third}};
    std::vector<ExecutionStepResult> earlier = {
        {first, ExecutionStepSucceeded{0.5}, "kept", ""},
        {second, ExecutionStepFailed{1, 0.1}, "", "old error"},
        {third, ExecutionStepPending{}, "", ""},
    };
    Recorder recorder;
    auto result = runner.run(plan, earlier, recorder.onUpdate(), {});
    EXPECT_EQ(result.steps[0], earlier[0]);
    EXPECT_EQ(result.steps[1].standardOutput, "run-2\n");
    // The rerun must replace the old result completely, including the "old error" text.
    EXPECT_TRUE(result.steps[1].standardError.empty());
    EXPECT_EQ(result.steps[2].standardOutput, "run-3\n");
    // Two updates for each of the two steps that ran; the step carried over adds none.
    EXPECT_EQ(recorder.updates.size(), 4u);

    // Nothing to do: all succeeded, an empty list, or an empty plan.
    struct Case {
        ExecutionPlan plan;
        std::optional<std::vector<ExecutionStepResult>> previous;
        std::size_t steps;
    };
    // In the first case the plan has three steps but the earlier list has one, and one result is
    // expected: a given list decides what is resumed, not the plan. An empty list likewise means
    // no work, unlike no list at all, which starts the plan fresh.
    std::vector<Case> idle = {
        {plan, std::vector<ExecutionStepResult>{{first, ExecutionStepSucceeded{1}, "a", "b"}}, 1},
        {plan, std::vector<ExecutionStepResult>{}, 0},
        {ExecutionPlan{Uuid::random(), {}}, std::nullopt, 0},
    };
    for (const auto& c : idle) {
        Recorder quiet;
        auto outcome = runner.run(c.plan, c.previous, quiet.onUpdate(), quiet.onOutput());
        EXPECT_EQ(outcome.planID, c.plan.id);
        EXPECT_EQ(outcome.steps.size(), c.steps);
        // Without an earlier list there is nothing to compare, and dereferencing the empty
        // optional would be undefined.
        if (c.previous) {
            EXPECT_EQ(outcome.steps, *c.previous);
        }
        EXPECT_TRUE(quiet.updates.empty());
    }
}

TEST_F(ExecutionPlanRunnerTest, CancelledBeforeTheRunStartsNothing)
{
    std::stop_source stop;
    // Requested before `run` is called, so the runner sees the stop before its first step.
    stop.request_stop();
    ExecutionPlan plan{Uuid::random(), {shellStep(folder.path(), "touch ran"), shellStep(folder.path(), "touch ran")}};
    Recorder recorder;
    auto result = runner.run(plan, std::nullopt, recorder.onUpdate(), {}, stop.get_token());
    // A single update covers both steps, rather than one for each.
    ASSERT_EQ(recorder.updates.size(), 1u);
    for (const auto& step : result.steps) EXPECT_TRUE(isCancelled(step.status));
    EXPECT_FALSE(fs::exists(folder.path() + "/ran"));
    // Cancellation has to be noticed before the environment is even looked up.
    EXPECT_TRUE(environmentRequests.empty());
}

TEST_F(ExecutionPlanRunnerTest, CancellingMidOutputTerminatesTheGroupThenKillsIt)
{
    // The second step ignores the termination request (as do its children, which inherit the
    // ignored signal), so only the kill after the grace period ends it.
    const std::string stubborn =
        "trap '' TERM; sleep 30 & echo \"child $!\"; while :; do sleep 0.05; done";
    ExecutionPlan plan{Uuid::random(),
                       {shellStep(folder.path(), "echo first"), shellStep(folder.path(), stubborn),
                        shellStep(folder.path(), "touch third-ran")}};
    std::stop_source stop;
    std::chrono::steady_clock::time_point requested;
    pid_t grandchild = 0;
    Recorder recorder;
    auto result = runner.run(
        plan, std::nullopt, recorder.onUpdate(),
        [&](const ExecutionOutputEvent& event) {
            recorder.events.push_back(event);
            if (event.stepID == plan.steps[1].id && event.text.starts_with("child ")) {
                // "child " is six characters long, so for "child 4321" the number starts at index
                // 6; `stoi` stops at the newline. The pid belongs to the background `sleep`, a
                // grandchild of the test.
                grandchild = std::stoi(event.text.substr(6));
                requested = std::chrono::steady_clock::now();
                // Stopping from inside the output handler guarantees that the step is running,
                // with its signal trap set, when the cancellation arrives.
                stop.request_stop();
            }
        },
        stop.get_token());
    auto waited = std::chrono::steady_clock::now() - requested;

    // If the line was never seen, `requested` was not set either, and the timings and process
    // checks below would mean nothing.
    ASSERT_GT(grandchild, 0);
    // The lower bound shows that the kill waited for a grace period. The upper bound is well under
    // the 30 seconds of the background `sleep`, so the run did not simply wait for it to finish.
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(isSucceeded(result.steps[0].status));
    EXPECT_EQ(result.steps[0].standardOutput, "first\n");
    // Both the interrupted step and the one never started end as cancelled. The interrupted one
    // had printed its "child" line, so empty output shows that partial output is discarded.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(isCancelled(result.steps[i].status)) << i;
        EXPECT_TRUE(result.steps[i].standardOutput.empty());
        EXPECT_TRUE(result.steps[i].standardError.empty());
    }
    EXPECT_FALSE(fs::exists(folder.path() + "/third-ran"));
    EXPECT_EQ(recorder.updates.size(), 4u); // running, succeeded, running, sweep

    // Our child was reaped, and the group's background child is gone (at most a zombie that
    // the system reaps).
    int status = 0;
    // With no children left `waitpid` fails with `ECHILD`; it would return 0 for one still
    // running, or its pid for one not yet reaped. The grandchild is not counted, as it is no
    // direct child of this process.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // A killed process can still show as running for a moment while the kill takes effect.
    auto state = [&]() -> std::string {
        std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return "gone";
        // The line looks like "4321 (sleep) S 1". The name in parentheses may itself contain a
        // parenthesis, so the search goes from the end; the state letter stands two characters
        // after the last one.
        auto close = line.rfind(')');
        return close == std::string::npos ? line : line.substr(close + 2, 1);
    };
    // The deadline bounds the polling, so a surviving process makes the test fail instead of hang.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (state() != "gone" && state() != "Z" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Read once more after the loop, so that the check and its failure message use the same value.
    auto last = state();
    EXPECT_TRUE(last == "gone" || last == "Z") << last;
}
