#pragma once

// Runs "/usr/bin/git" with separate arguments and exactly the environment its operation gives
// (asked anew on every run), in a new session, standard input from /dev/null. A stop token kills
// git at once; the run then ends with SubprocessError of kind `cancelled`.
//
// A "-C" folder that is empty or relative is refused with `repositoryNotFound` before git starts:
// git would take it from our own working folder and answer for whatever repository that is in.

#include "services/git/GitCommand.h"

#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class GitCommandRunner {
public:
    using Environment = std::map<std::string, std::string>;
    // Never fails; may be called from any thread at once.
    using EnvironmentOperation = std::function<Environment()>;

    static constexpr const char* gitPath = "/usr/bin/git";
    // For each of the two captured streams; more fails the run with outputLimitExceeded.
    static constexpr std::size_t outputLimit = 1'048'576;

    explicit GitCommandRunner(EnvironmentOperation environment);

    // Standard output exactly as git printed it; `commandFailed` with standard error (or standard
    // output when standard error is empty) for any other ending than status 0. Launch failures and
    // cancellation come as SubprocessError.
    std::string output(const GitCommand& command, std::stop_token stop = {}) const;
    // True exactly when git exited with status 0; nothing is collected.
    bool succeeds(const GitCommand& command, std::stop_token stop = {}) const;
    // A question whose failure is an answer: the output, or nothing when git failed or could not
    // be started.
    std::optional<std::string> probe(const GitCommand& command) const;

    // The same for arguments put together elsewhere.
    std::string output(const std::vector<std::string>& arguments, std::stop_token stop = {}) const;
    bool succeeds(const std::vector<std::string>& arguments, std::stop_token stop = {}) const;

private:
    EnvironmentOperation environment_;
};

// Ends the operation with the cancellation of a git run when `stop` has fired.
void throwIfGitCancelled(const std::stop_token& stop);

} // namespace tandril
