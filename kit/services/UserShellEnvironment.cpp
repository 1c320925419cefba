/*
 * Finds out what a user's shell startup files would export by running the shell and reading what
 * it prints. A request becomes a key from its folder and settings; a fresh cached result is
 * returned, a running load is waited for, and otherwise the caller does the load itself. The load
 * tries an interactive login shell, then a plain login shell, then the base environment, and
 * applies the settings to whichever it got. One mutex guards both maps and is released while a
 * shell runs, so requests for other keys are not held up.
 */
#include "services/UserShellEnvironment.h"

#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "platform/Subprocess.h"
#include "services/commands/Utf8Repair.h"

#include <pwd.h>
#include <time.h>
#include <unistd.h>

namespace tandril {
namespace {

// Cache ages are differences of this clock, so it must not jump when the wall clock is set.
std::chrono::nanoseconds continuousNow()
{
    timespec now{};
#ifdef CLOCK_BOOTTIME
    clock_gettime(CLOCK_BOOTTIME, &now);
#else
    clock_gettime(CLOCK_MONOTONIC, &now);
#endif
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

std::string currentFolder()
{
    std::string buffer(4096, '\0');
    // getcwd fails when the path and its NUL need more than 4096 bytes or the folder is gone; the
    // root then stands in, so the result stays absolute.
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return "/";
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

} // namespace

// An empty `clock` is replaced here because calling an empty std::function throws.
UserShellEnvironment::UserShellEnvironment(Environment baseEnvironment, std::chrono::milliseconds interactiveLoadTimeout,
                                           Clock clock)
    : baseEnvironment_(std::move(baseEnvironment)),
      interactiveLoadTimeout_(interactiveLoadTimeout),
      clock_(clock ? std::move(clock) : Clock(continuousNow))
{
}

UserShellEnvironment& UserShellEnvironment::shared()
{
    static UserShellEnvironment instance(Subprocess::currentEnvironment(), std::chrono::seconds(10));
    return instance;
}

// HOME comes from `baseEnvironment_`, not from the live process environment. The result is also
// part of the cache key, so spellings that standardize alike share an entry.
std::string UserShellEnvironment::normalizedFolder(const std::optional<std::string>& folder) const
{
    std::string path;
    if (folder) {
        path = *folder;
    } else if (auto home = baseEnvironment_.find("HOME"); home != baseEnvironment_.end() && !home->second.empty()) {
        path = home->second;
    } else {
        path = homeDirectory();
    }
    if (path.empty() || path.front() != '/') path = appendingPath(currentFolder(), path);
    return pathForm(standardizePath(path));
}

std::string UserShellEnvironment::resolvedShell(const TerminalSettings& settings) const
{
    // A setting of nothing but whitespace counts as unset.
    std::string chosen = trimmingWhitespaceAndNewlines(settings.shellPath);
    if (!chosen.empty()) return chosen;
    if (auto shell = baseEnvironment_.find("SHELL"); shell != baseEnvironment_.end() && !shell->second.empty()) {
        return shell->second;
    }
    // An empty shell field in the password database means /bin/sh.
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_shell && *account->pw_shell) {
        return account->pw_shell;
    }
    return "/bin/sh";
}

UserShellEnvironment::Environment UserShellEnvironment::environment(const std::optional<std::string>& folder,
                                                                     const TerminalSettings& settings)
{
    std::string normalized = normalizedFolder(folder);
    std::string key = normalized;
    // A path cannot hold a NUL, so this marks where the folder ends. Without it, `/a` with
    // settings key `bc` and `/ab` with `c` would collide.
    key.push_back('\0');
    key += settings.environmentCacheKey();

    std::promise<Environment> promise;
    std::optional<std::shared_future<Environment>> inFlight;
    {
        std::lock_guard lock(mutex_);
        // An entry stored at 100 s serves until just before 105 s; at 105 s the caller loads again
        // and overwrites it.
        if (auto entry = cache_.find(key); entry != cache_.end() && clock_() - entry->second.loadedAt < cacheLifetime) {
            return entry->second.environment;
        }
        if (auto loading = loadingTasks_.find(key); loading != loadingTasks_.end()) {
            // The copied future stays valid after the loader erases the map entry.
            inFlight = loading->second;
        } else {
            // Registering under the same lock as the lookups keeps two callers from both finding
            // nothing and starting a shell each.
            loadingTasks_.emplace(key, promise.get_future().share());
        }
    }
    // Waits without the mutex, which the loader needs to store its result.
    if (inFlight) return inFlight->get();

    // The first caller runs the load; callers with the same key wait for its value.
    Environment value;
    try {
        value = load(normalized, settings);
    } catch (...) {
        value = settings.environment(baseEnvironment_);
    }
    {
        std::lock_guard lock(mutex_);
        // Storing and erasing under one lock leaves no gap in which a caller finds neither the
        // load nor its result. The age counts from the end of the load, so a shell that took 8 s
        // does not yield an entry that is already stale.
        cache_[key] = CacheEntry{value, clock_()};
        loadingTasks_.erase(key);
    }
    promise.set_value(value);
    return value;
}

void UserShellEnvironment::clearCache()
{
    std::lock_guard lock(mutex_);
    // `loadingTasks_` is left alone: dropping a running load would let a second one start for the
    // same key.
    cache_.clear();
}

UserShellEnvironment::Environment UserShellEnvironment::load(const std::string& folder,
                                                             const TerminalSettings& settings) const
{
    if (!settings.loadsLoginShellEnvironment) return settings.environment(baseEnvironment_);
    std::string shell = resolvedShell(settings);
    std::string script(captureScript);
    // Interactive shells read startup files that a plain login shell may skip, so this comes
    // first. If it fails, times out or yields no variables, the next attempt goes without `-i`.
    if (auto captured = capture(shell, {"-l", "-i", "-c", script}, folder)) return settings.environment(*captured);
    if (auto captured = capture(shell, {"-l", "-c", script}, folder)) return settings.environment(*captured);
    return settings.environment(baseEnvironment_);
}

std::optional<UserShellEnvironment::Environment>
UserShellEnvironment::capture(const std::string& shell, std::vector<std::string> arguments, const std::string& folder) const
{
    std::string collected;
    bool truncated = false;
    SubprocessRequest request;
    request.executable = shell;
    request.arguments = std::move(arguments);
    request.environment = baseEnvironment_;
    request.workingDirectory = folder;
    request.grouping = SubprocessRequest::Grouping::newSession;
    request.ending = SubprocessRequest::Ending::terminateThenKill;
    request.terminationGrace = std::chrono::seconds(1);
    // The time limit kills the group and also stops reading, so a daemon started by the
    // profile that keeps the pipe open cannot hold the capture.
    request.timeLimit = interactiveLoadTimeout_;
    // The callback refers to locals, so it must not run after this method returns. The size is
    // tested before appending: a chunk that starts below the cap is kept whole, and `collected`
    // may pass the cap by less than one chunk.
    request.standardOutput = SubprocessOutput::stream([&](std::string_view chunk) {
        if (collected.size() < standardOutputCap) {
            collected.append(chunk);
        } else {
            truncated = true; // keep draining, drop the rest
        }
    });
    // A chatty profile must not block on a full pipe; its messages are not wanted.
    request.standardError = SubprocessOutput::discard();

    try {
        auto result = Subprocess::run(request);
        if (!result.succeeded()) return std::nullopt;
    } catch (const SubprocessError&) {
        return std::nullopt;
    }
    return parseCapture(decodeUtf8Repairing(collected), truncated);
}

std::optional<UserShellEnvironment::Environment> UserShellEnvironment::parseCapture(std::string_view text, bool truncated)
{
    // Startup files may print text of their own first; skipping to the marker keeps it from being
    // read as variables.
    auto marker = text.find(captureMarker);
    if (marker == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(marker + captureMarker.size());
    if (truncated) {
        // The cap cut the output inside its last variable: only NUL-terminated ones are whole.
        auto lastEnd = rest.rfind('\0');
        rest = lastEnd == std::string_view::npos ? std::string_view() : rest.substr(0, lastEnd + 1);
    }
    Environment environment;
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = rest.find('\0', start);
        // A last piece without a NUL runs to the end of the text; `start` then passes the size and
        // ends the loop.
        if (end == std::string_view::npos) end = rest.size();
        std::string_view piece = rest.substr(start, end - start);
        start = end + 1;
        // Splitting at the first `=` gives `A=b=c` the name `A` and the value `b=c`. NUL
        // separators let a value contain line feeds.
        auto equals = piece.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        environment[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
    }
    if (environment.empty()) return std::nullopt;
    return environment;
}

} // namespace tandril
