/*
 * Runs git and turns its ending into text, a yes or no, or an optional answer. The public calls
 * lead to runGit, which checks the folder, builds the request and waits for the process. They
 * differ in whether output is captured and in how failure is told: output throws, succeeds returns
 * false for an unsuccessful exit, and probe returns nothing.
 */
#include "services/git/GitCommandRunner.h"

#include "platform/Subprocess.h"
#include "services/git/GitError.h"

namespace tandril {
namespace {

void refuseUnusableFolder(const std::vector<std::string>& arguments)
{
    // Global options come before "-C"; the subcommand ends them.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "-C") {
            const std::string& folder = arguments[i + 1];
            // Thrown before a request exists, so neither the environment function nor git is
            // called.
            if (folder.empty() || folder.front() != '/') throw GitError::repositoryNotFound(folder);
            return;
        }
        // The first word without a dash is taken as the subcommand. A later "-C" is then that
        // subcommand's own option, as in "commit -C HEAD", and is not checked as a folder.
        if (!arguments[i].starts_with("-")) return;
    }
}

} // namespace

GitCommandRunner::GitCommandRunner(EnvironmentOperation environment) : environment_(std::move(environment)) {}

namespace {

SubprocessResult runGit(const GitCommandRunner::EnvironmentOperation& environment,
                        const std::vector<std::string>& arguments, bool capture, std::stop_token stop)
{
    refuseUnusableFolder(arguments);
    SubprocessRequest request;
    request.executable = GitCommandRunner::gitPath;
    request.arguments = arguments;
    request.environment = environment ? environment() : ProcessEnvironment{};
    request.standardOutput =
        capture ? SubprocessOutput::capture(GitCommandRunner::outputLimit) : SubprocessOutput::discard();
    request.standardError =
        capture ? SubprocessOutput::capture(GitCommandRunner::outputLimit) : SubprocessOutput::discard();
    // A new session gives git its own process group, so ending the group can reach helpers git
    // started without touching ours.
    request.grouping = SubprocessRequest::Grouping::newSession;
    request.ending = SubprocessRequest::Ending::killGroup;
    return Subprocess::run(request, std::move(stop));
}

} // namespace

std::string GitCommandRunner::output(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    SubprocessResult result = runGit(environment_, arguments, true, std::move(stop));
    if (result.succeeded()) return std::move(result.standardOutput);
    // Standard error, even one that holds only a newline, wins over standard output.
    throw GitError::commandFailed(result.standardError.empty() ? std::move(result.standardOutput)
                                                               : std::move(result.standardError));
}

bool GitCommandRunner::succeeds(const std::vector<std::string>& arguments, std::stop_token stop) const
{
    return runGit(environment_, arguments, false, std::move(stop)).succeeded();
}

std::string GitCommandRunner::output(const GitCommand& command, std::stop_token stop) const
{
    return output(command.arguments(), std::move(stop));
}

bool GitCommandRunner::succeeds(const GitCommand& command, std::stop_token stop) const
{
    return succeeds(command.arguments(), std::move(stop));
}

std::optional<std::string> GitCommandRunner::probe(const GitCommand& command) const
{
    try {
        // No stop token is passed, so a probe cannot be cancelled by its caller. Exceptions other
        // than the two caught here still pass through.
        return output(command);
    } catch (const GitError&) {
        return std::nullopt;
    } catch (const SubprocessError&) {
        return std::nullopt;
    }
}

void throwIfGitCancelled(const std::stop_token& stop)
{
    // Uses the same error kind as a cancelled git run, so callers can check between runs and
    // handle both in one place.
    if (stop.stop_requested()) throw SubprocessError(SubprocessError::Kind::cancelled, GitCommandRunner::gitPath);
}

} // namespace tandril
