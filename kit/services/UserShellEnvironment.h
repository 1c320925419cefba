#pragma once

// The environment the user's login shell would give a process started in a folder. Captured
// by running the shell as a login shell that prints a marker and then `env -0`, cached per
// folder and terminal settings for 5 seconds; concurrent requests for one key share a capture.

#include "core/TerminalSettings.h"

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

class UserShellEnvironment {
public:
    using Environment = std::map<std::string, std::string>;
    // A continuous clock (counts while the machine sleeps); replaceable in tests.
    using Clock = std::function<std::chrono::nanoseconds()>;

    static constexpr std::chrono::seconds cacheLifetime{5};
    static constexpr std::size_t standardOutputCap = 4 * 1024 * 1024;
    static constexpr std::string_view captureMarker{"__TANDRIL_ENVIRONMENT__\0", 24};
    static constexpr std::string_view captureScript = "printf '__TANDRIL_ENVIRONMENT__\\0'; /usr/bin/env -0";

    UserShellEnvironment(Environment baseEnvironment, std::chrono::milliseconds interactiveLoadTimeout,
                         Clock clock = {});
    UserShellEnvironment(const UserShellEnvironment&) = delete;
    UserShellEnvironment& operator=(const UserShellEnvironment&) = delete;

    // The process-wide instance: our own environment at first use, 10 s per capture attempt.
    static UserShellEnvironment& shared();

    // Never fails: a failed capture gives the base environment with the settings' overrides.
    // Blocks while a capture runs (at most two time limits).
    Environment environment(const std::optional<std::string>& folder, const TerminalSettings& settings);

    // Forgets every finished environment; captures in flight still store theirs.
    void clearCache();

    const Environment& baseEnvironment() const { return baseEnvironment_; }

    // The folder a request runs in: the given one, else the base's HOME, else the home folder,
    // made absolute and standardized.
    std::string normalizedFolder(const std::optional<std::string>& folder) const;
    // The settings' shell, else the base's SHELL, else the account's login shell, else /bin/sh.
    std::string resolvedShell(const TerminalSettings& settings) const;

    // Reads a capture's output: the variables after the first marker; nothing when there is no
    // marker or no variable. When `truncated`, the last piece may be cut short and is dropped.
    static std::optional<Environment> parseCapture(std::string_view text, bool truncated = false);

private:
    struct CacheEntry {
        Environment environment;
        std::chrono::nanoseconds loadedAt;
    };

    Environment load(const std::string& folder, const TerminalSettings& settings) const;
    std::optional<Environment> capture(const std::string& shell, std::vector<std::string> arguments,
                                       const std::string& folder) const;

    const Environment baseEnvironment_;
    const std::chrono::milliseconds interactiveLoadTimeout_;
    const Clock clock_;
    std::mutex mutex_;
    std::map<std::string, CacheEntry> cache_;
    std::map<std::string, std::shared_future<Environment>> loadingTasks_;
};

} // namespace tandril
