#pragma once

// The one way the program starts child processes (git, execution plans, saved commands,
// tool look-ups, the login-shell capture).
//
// A child gets exactly the given environment and separate arguments, /dev/null as standard
// input, and runs in a new session (it can never read a terminal, and it leads its own
// process group, so cancellation reaches everything it started). Both output pipes are read
// at once from the calling thread, by default to their end (see `Completion`); the child is
// always reaped before `run` returns or throws.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tandril {

using ProcessEnvironment = std::map<std::string, std::string>;

// What happens to one output stream of the child.
struct SubprocessOutput {
    enum class Mode { capture, discard, stream };
    using ChunkHandler = std::function<void(std::string_view chunk)>;

    static constexpr std::size_t defaultCaptureLimit = 16 * 1024 * 1024;

    // Collected into the result; more than `limit` bytes fails the run with outputLimitExceeded.
    static SubprocessOutput capture(std::size_t limit = defaultCaptureLimit);
    // Connected to /dev/null.
    static SubprocessOutput discard();
    // Each chunk goes to `handler` as it is read, on the calling thread; the pipe is not read
    // again until the handler returns. An exception from the handler ends the child's group
    // at once and is rethrown from `run`.
    static SubprocessOutput stream(ChunkHandler handler);
    // As `stream`, but the handler runs on a thread of this stream's own, so while it works
    // only this pipe waits: the other stream keeps being read and handed on. `run` returns once
    // the last chunk has been handled.
    static SubprocessOutput streamConcurrently(ChunkHandler handler);

    Mode mode = Mode::capture;
    std::size_t limit = defaultCaptureLimit;
    ChunkHandler handler;
    bool ownThread = false;
};

struct SubprocessRequest {
    // How the child is detached from us. A new session is the rule; tool look-ups only need
    // a process group of their own.
    enum class Grouping { newSession, processGroup };
    // What cancellation does to the child's process group.
    enum class Ending {
        killGroup,          // SIGKILL at once (git)
        terminateThenKill,  // SIGTERM, then SIGKILL once `terminationGrace` has passed
    };

    // An absolute (or relative) path, or a bare name looked up on the PATH of `environment`.
    std::string executable;
    // The arguments after the program name.
    std::vector<std::string> arguments;
    // Exactly the child's environment; nothing of ours is added.
    ProcessEnvironment environment;
    // The child's working folder; our own when absent.
    std::optional<std::string> workingDirectory;
    SubprocessOutput standardOutput = SubprocessOutput::capture();
    SubprocessOutput standardError = SubprocessOutput::capture();
    // What the run waits for.
    enum class Completion {
        // Both pipes at their end: a descendant that keeps one open holds the run (git, plans,
        // commands: all of their output is the result).
        outputEnd,
        // The child's own exit: what it wrote is read, then the run ends. Descendants it left
        // running keep their pipes, which are read and dropped in the background until they
        // close, so they never write into a closed pipe (tools that start a helper and exit).
        childExit,
    };

    Grouping grouping = Grouping::newSession;
    Ending ending = Ending::terminateThenKill;
    Completion completion = Completion::outputEnd;
    std::chrono::milliseconds terminationGrace{1000};
    // When set, the group is killed once this much time has passed and the run fails with
    // timedOut; reading stops then too, so a descendant that keeps a pipe open cannot hold us.
    std::optional<std::chrono::milliseconds> timeLimit;
};

struct SubprocessResult {
    enum class TerminationReason { exit, uncaughtSignal };

    TerminationReason terminationReason = TerminationReason::exit;
    // The exit status, or the number of the signal that ended the child.
    int terminationStatus = 0;
    // Captured bytes (empty for streams that were discarded or streamed).
    std::string standardOutput;
    std::string standardError;

    bool exitedNormally() const { return terminationReason == TerminationReason::exit; }
    bool succeeded() const { return exitedNormally() && terminationStatus == 0; }
};

class SubprocessError : public std::runtime_error {
public:
    enum class Kind {
        executableNotFound,        // no such file, or a bare name not on the child's PATH
        workingDirectoryNotFound,  // the working folder is missing or not a folder
        launchFailed,              // spawning failed otherwise (see `errorNumber`)
        readFailed,                // reading a pipe failed (see `errorNumber`)
        outputLimitExceeded,       // a captured stream passed its limit (see `streamName`)
        timedOut,                  // the time limit passed
        cancelled,                 // the stop token was triggered
    };

    SubprocessError(Kind kind, std::string executable, int errorNumber = 0, std::string streamName = {});

    Kind kind() const { return kind_; }
    const std::string& executable() const { return executable_; }
    int errorNumber() const { return errorNumber_; }
    // "standardOutput" or "standardError" for outputLimitExceeded.
    const std::string& streamName() const { return streamName_; }

private:
    static std::string describe(Kind kind, const std::string& executable, int errorNumber,
                                const std::string& streamName);
    Kind kind_;
    std::string executable_;
    int errorNumber_;
    std::string streamName_;
};

class Subprocess {
public:
    // Starts the child, reads its output as requested, and waits for it. Returns how it ended
    // (a non-zero status or a signal is a result, not an error); throws SubprocessError for
    // launch failures, an exceeded limit or time limit, and cancellation through `stopToken`.
    static SubprocessResult run(const SubprocessRequest& request, std::stop_token stopToken = {});

    // Where a bare name resolves on the PATH of `environment` (absolute entries only); when
    // that has no PATH, on our own PATH, else on the system's default path. A name holding "/"
    // is returned as it is.
    static std::optional<std::string> lookUpExecutable(std::string_view name, const ProcessEnvironment& environment);

    // This process's own environment.
    static ProcessEnvironment currentEnvironment();

    // A pollable handle (close-on-exec) on a child's end that does not reap it; -1 where the
    // kernel has none, and a caller then looks again every few milliseconds.
    static int openProcessDescriptor(pid_t pid);
};

} // namespace tandril
