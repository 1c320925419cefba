/*
 * Starts a configured tool on a worktree, either as a desktop application or as a program, after
 * closing its open windows if the tool asks for that. Applications go through the opener, or
 * through a terminal script when their entry needs a terminal; programs run here until they exit,
 * with a bounded part of their output kept. When a started tool fails, its own output becomes the
 * error text where there is any. The services are injected as a bundle, which `live` fills with
 * the real ones, and the launch methods are const and pass their state along as arguments.
 */
#include "app/launching/ToolLauncher.h"

#include "app/launching/ChosenExecutables.h"
#include "app/launching/TerminalCommandLauncher.h"
#include "app/platform/PseudoTerminalProcess.h"
#include "app/ui/AppText.h"
#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "services/UserShellEnvironment.h"
#include "services/tools/DesktopApplicationSearch.h"
#include "services/tools/ToolDiscoveryService.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace tandril {
namespace {

// The text's user-perceived characters (extended grapheme clusters) as slices of the text itself,
// so malformed bytes pass through unchanged.
std::vector<std::string_view> userPerceivedCharacters(std::string_view text)
{
    // The slices point into `text`, so the caller must keep it alive while using them.
    std::vector<std::string_view> characters;
    if (text.empty()) return characters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && breaks) breaks->setText(utf8.get(), status);
    if (U_FAILURE(status) || !breaks) {
        // Without the break rules, one scalar per character is the closest reading.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t length = nextUtf8Step(text, at).length;
            characters.push_back(text.substr(at, length));
            at += length;
        }
        return characters;
    }
    // With UTF-8 text the boundaries are byte offsets.
    auto start = static_cast<std::size_t>(breaks->first());
    // Each boundary ends one slice and starts the next. For "e" with a combining acute accent
    // followed by "x", the boundaries 0, 3 and 4 give a slice of three bytes and one of one byte.
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) {
        characters.push_back(text.substr(start, static_cast<std::size_t>(end) - start));
        start = static_cast<std::size_t>(end);
    }
    return characters;
}

// White space as a character property: its first scalar decides, so a blank that carries a
// combining mark still separates.
bool isWhitespaceCharacter(std::string_view character)
{
    const Utf8Step step = nextUtf8Step(character, 0);
    // Bytes that do not decode have no scalar and count as ordinary text, not as a separator.
    return step.scalar && isWhitespaceOrNewline(*step.scalar);
}

void interruptiblePause(std::chrono::milliseconds duration, std::stop_token stopToken)
{
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // The predicate stays false, so a spurious wake-up goes back to waiting; the pause ends when
    // the time is up or a stop is requested.
    wakeUp.wait_for(lock, stopToken, duration, [] { return false; });
}

// The returned sink holds a reference to `into`, which must outlive the run that feeds it.
SubprocessOutput boundedCapture(std::string& into)
{
    // Read to the end whatever the size, keeping the first part: a chatty tool that exits 0
    // still launched.
    return SubprocessOutput::stream([&into](std::string_view chunk) {
        if (into.size() < ToolLauncher::captureLimit) {
            // With 10 bytes of room left, a chunk of 25 adds its first 10; later chunks are read
            // and dropped.
            into.append(chunk.substr(0, ToolLauncher::captureLimit - into.size()));
        }
    });
}

} // namespace

ToolLaunchError::ToolLaunchError(std::string payload, const std::string& description)
    : std::runtime_error(description), payload_(std::move(payload))
{
}

ToolLaunchError ToolLaunchError::executableFailed(std::string message)
{
    // The payload keeps the message as received, while `what()` gets the trimmed text, or a
    // general sentence when nothing but white space is left.
    std::string description = trimmingWhitespaceAndNewlines(message);
    if (description.empty()) {
        description = appText("toolExitedWithoutLaunching").toStdString();
    }
    return ToolLaunchError(std::move(message), description);
}

ToolLauncher::ToolLauncher(Services services) : services_(std::move(services)) {}

ToolLauncher ToolLauncher::live()
{
    Services services;
    services.opener = ApplicationOpener::live();
    services.windowCloser = WindowCloser::live();
    services.pause = interruptiblePause;
    services.shellEnvironment = [](const std::string& folder, const TerminalSettings& settings) {
        return UserShellEnvironment::shared().environment(folder, settings);
    };
    services.executablePath = [](const WorkspaceTool& tool, const std::string& folder, const TerminalSettings& settings) {
        return ToolDiscoveryService(settings, UserShellEnvironment::shared())
            .executablePath(tool, folder, ChosenExecutables::isChosen(tool));
    };
    services.processEnvironment = Subprocess::currentEnvironment();
    return ToolLauncher(std::move(services));
}

void ToolLauncher::launch(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                          const std::string& repositoryName, const TerminalSettings& settings,
                          std::stop_token stopToken) const
{
    // Blocks until the windows are gone or the waiting time runs out; the launch goes ahead in
    // both cases.
    if (tool.closeWindowsBeforeLaunch) closeWindows(tool, stopToken);
    if (tool.launchStyle == WorkspaceTool::LaunchStyle::application) {
        launchApplication(tool, worktree, repositoryName, settings);
    } else {
        launchExecutable(tool, worktree, repositoryName, settings, stopToken);
    }
}

std::optional<std::string> ToolLauncher::bundleIdentifier(const WorkspaceTool& tool) const
{
    // An empty identifier counts as absent; the desktop is then asked about the host application,
    // or about the executable if there is no host.
    if (tool.bundleIdentifier && !tool.bundleIdentifier->empty()) return tool.bundleIdentifier;
    return applicationIdentifierAt(tool.hostApplicationPath.value_or(tool.executablePath), services_.processEnvironment);
}

std::vector<std::string> ToolLauncher::tokenize(std::string_view text)
{
    enum class Quote { none, single, twofold };
    std::vector<std::string> tokens;
    std::string current;
    Quote quote = Quote::none;
    bool escaping = false;
    // A quote or backslash that carries a combining mark is another character, not syntax.
    for (const std::string_view c : userPerceivedCharacters(text)) {
        if (escaping) {
            current += c;
            escaping = false;
        } else if (c == "\\" && quote != Quote::single) {
            escaping = true;
        } else if (c == "'" && quote != Quote::twofold) {
            quote = quote == Quote::single ? Quote::none : Quote::single;
        } else if (c == "\"" && quote != Quote::single) {
            quote = quote == Quote::twofold ? Quote::none : Quote::twofold;
        } else if (quote == Quote::none && isWhitespaceCharacter(c)) {
            // Runs of white space, and an empty pair of quotes standing alone, add no token. The
            // `clear` is needed because a moved-from string has no guaranteed content.
            if (!current.empty()) tokens.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // A backslash at the very end has nothing to escape and is kept as text. A quote left open
    // simply ends with the input.
    if (escaping) current.push_back('\\');
    if (!current.empty()) tokens.push_back(std::move(current));
    return tokens;
}

std::vector<std::string> ToolLauncher::expandedArguments(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                                                         const std::string& repositoryName)
{
    const std::pair<std::string_view, const std::string*> placeholders[] = {
        {"{worktree}", &worktree.path}, {"{branch}", &worktree.branch}, {"{repoName}", &repositoryName}};
    std::vector<std::string> arguments;
    // Splitting comes before replacement, so a value containing blanks stays inside one argument:
    // `{worktree}` with the path `/w/my repo` is a single argument, not two.
    for (const auto& token : tokenize(tool.arguments)) {
        std::string expanded;
        // One pass from left to right, in which inserted values are not scanned again: a branch
        // named `{repoName}` is passed on under that name.
        for (std::size_t at = 0; at < token.size();) {
            bool replaced = false;
            for (const auto& [placeholder, value] : placeholders) {
                if (std::string_view(token).substr(at).starts_with(placeholder)) {
                    expanded += *value;
                    at += placeholder.size();
                    replaced = true;
                    break;
                }
            }
            if (!replaced) expanded.push_back(token[at++]);
        }
        arguments.push_back(std::move(expanded));
    }
    return arguments;
}

std::string ToolLauncher::sanitizedOutput(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        // Without the cast, bytes of 128 and above would be negative where `char` is signed, and
        // non-ASCII text would be dropped. Carriage returns are removed, so a CRLF line end
        // becomes a plain newline.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 || c == '\t' || c == '\n') clean.push_back(c);
    }
    return clean;
}

std::string ToolLauncher::failureMessage(const std::string& standardError, const std::string& standardOutput)
{
    // Standard error is preferred; standard output is used when the former has nothing readable
    // left after cleaning and trimming. An empty result means neither stream had any.
    for (const std::string* stream : {&standardError, &standardOutput}) {
        if (stream->empty()) continue;
        std::string message = trimmingWhitespaceAndNewlines(sanitizedOutput(*stream));
        if (!message.empty()) return message;
    }
    return {};
}

void ToolLauncher::launchApplication(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                                     const std::string& repositoryName, const TerminalSettings& settings) const
{
    std::vector<std::string> launchArguments = expandedArguments(tool, worktree, repositoryName);
    // The folder is already the document being opened.
    std::erase(launchArguments, worktree.path);
    ApplicationLaunchRequest request =
        applicationOpenRequest(tool.executablePath, {worktree.path}, launchArguments, services_.processEnvironment);
    request.workingDirectory = worktree.path;
    // Only an early exit is translated here; other errors from the opener or the terminal path
    // reach the caller as they are.
    try {
        if (request.needsTerminal) {
            openInTerminal(tool, request, settings.chatTerminalApplication);
        } else {
            services_.opener->start(request);
        }
    } catch (const ApplicationExitedError& exited) {
        throw ToolLaunchError::executableFailed(failureMessage(exited.standardError(), exited.standardOutput()));
    }
}

void ToolLauncher::openInTerminal(const WorkspaceTool& tool, const ApplicationLaunchRequest& request,
                                  ChatTerminalApplication terminal) const
{
    // Found before any terminal opens, so that a missing program is not a window that closes.
    auto program = Subprocess::lookUpExecutable(request.program, request.environment);
    if (!program) throw SubprocessError(SubprocessError::Kind::executableNotFound, request.program);
    // Each part is quoted on its own, so blanks and shell characters in arguments reach the
    // program unchanged. `exec` lets the program take the shell's place in the terminal.
    std::string command = "cd -- " + shellQuoted(request.workingDirectory.value_or("/")) + " && exec " + shellQuoted(*program);
    for (const auto& argument : request.arguments) command += " " + shellQuoted(argument);
    try {
        // Uses the request's environment, the same one the program was looked up in above.
        TerminalCommandLauncher(services_.opener, request.environment).open(command, terminal);
    } catch (const ApplicationExitedError& exited) {
        throw ToolLaunchError::executableFailed(exited.what()); // already the terminal's own words
    } catch (const TerminalCommandLauncher::LaunchError& error) {
        // A missing terminal is reported together with the tool that needed it; a script that
        // could not be written keeps its own message.
        if (error.kind() != TerminalCommandLauncher::LaunchError::Kind::applicationNotFound) throw;
        throw std::runtime_error(appText("toolTerminalMissing",
                                         {tool.name, error.terminalName()})
                                     .toStdString());
    }
}

void ToolLauncher::launchExecutable(const WorkspaceTool& tool, const WorktreeSnapshot& worktree,
                                    const std::string& repositoryName, const TerminalSettings& settings,
                                    std::stop_token stopToken) const
{
    std::string executable = services_.executablePath(tool, worktree.path, settings);
    // A relative path means the worktree's file, not one beside our own working folder.
    if (!executable.starts_with('/')) executable = appendingPath(worktree.path, executable);

    SubprocessRequest request;
    request.executable = executable;
    request.arguments = expandedArguments(tool, worktree, repositoryName);
    // The environment is fetched for this worktree folder, so it can differ between worktrees,
    // unlike the process environment used for applications.
    request.environment = services_.shellEnvironment(worktree.path, settings);
    request.workingDirectory = worktree.path;

    SubprocessResult result;
    std::string standardOutput;
    std::string standardError;
    // An identifier, whether configured or found on the desktop, selects the pseudo-terminal.
    if (bundleIdentifier(tool)) {
        // Programs of applications often only open their window when they see a terminal.
        request.standardOutput = SubprocessOutput::capture(captureLimit);
        result = PseudoTerminalProcess::run(request, stopToken);
        // This branch fills only standard output; `standardError` stays empty, so the failure text
        // below comes from the terminal's output.
        standardOutput = std::move(result.standardOutput);
    } else {
        // The sinks write straight into the two local strings, which are declared before the run
        // and outlive it.
        request.standardOutput = boundedCapture(standardOutput);
        request.standardError = boundedCapture(standardError);
        // The launch is over when the program exits, not when a helper it left running does.
        request.completion = SubprocessRequest::Completion::childExit;
        result = Subprocess::run(request, stopToken);
    }
    if (result.succeeded()) return;
    throw ToolLaunchError::executableFailed(failureMessage(standardError, standardOutput));
}

void ToolLauncher::closeWindows(const WorkspaceTool& tool, std::stop_token stopToken) const
{
    // Returns without waiting when the tool has no identifier, no process of it is running, or no
    // window was asked to close.
    auto identifier = bundleIdentifier(tool);
    if (!identifier) return;
    auto processes = services_.windowCloser->runningProcesses(*identifier);
    if (processes.empty()) return;
    if (services_.windowCloser->requestWindowsClose(processes) == 0) return;
    waitForWindowsToClose(processes, stopToken);
}

void ToolLauncher::waitForWindowsToClose(const std::vector<RunningProcess>& processes, std::stop_token stopToken) const
{
    if (services_.windowCloser->openWindowCount(processes) == 0) return;
    // Counts the windows before the first pause and after each one except the last. With a pause
    // count of 3 that means at most three pauses and three counts, and then it returns even if
    // windows are still open, for example behind a question about unsaved work.
    for (int pauses = 1;; ++pauses) {
        // A pause cut short by cancellation counts as a whole one.
        services_.pause(terminationPause, stopToken);
        if (pauses >= terminationPauseCount) return;
        if (services_.windowCloser->openWindowCount(processes) == 0) return;
    }
}

} // namespace tandril
