#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tandril {

// The log subsystems, named only here. Both spellings are in use on purpose: records are
// filtered by subsystem, and each category keeps the subsystem it has always logged under.
namespace LogSubsystem {
// File observation, chat live updates, client lookups.
inline constexpr const char* tandril = "io.corvell.tandril";
// The application: git live updates, persistence, updates, start-up and background work.
inline constexpr const char* application = "io.corvell.Tandril";
} // namespace LogSubsystem

// Stand-in for the system log: one line per record on standard error, fields as key=value. As in
// the system log, info and debug records stay out of the terminal unless TANDRIL_LOG_LEVEL asks
// for them ("info" or "debug"); a sink set by a test receives them all the same.
// Secrets must never be passed in; callers log identifiers and paths only.
class Logger {
public:
    enum class Level { debug, info, notice, error, fault };
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // What a field marked private (such as a path of the user's) shows in place of its value,
    // as the system log shows private arguments.
    static constexpr const char* privateValue = "<private>";

    Logger(std::string subsystem, std::string category);

    void log(Level level, std::string_view message, const Fields& fields = {}) const;
    void debug(std::string_view message, const Fields& fields = {}) const { log(Level::debug, message, fields); }
    void info(std::string_view message, const Fields& fields = {}) const { log(Level::info, message, fields); }
    void notice(std::string_view message, const Fields& fields = {}) const { log(Level::notice, message, fields); }
    void error(std::string_view message, const Fields& fields = {}) const { log(Level::error, message, fields); }
    void fault(std::string_view message, const Fields& fields = {}) const { log(Level::fault, message, fields); }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    // Formats one record the way it is written; exposed for tests.
    static std::string format(const std::string& subsystem, const std::string& category, Level level,
                              std::string_view message, const Fields& fields);

    // Records below this level are dropped everywhere (default: info; TANDRIL_LOG_LEVEL=debug
    // keeps all).
    static void setMinimumLevel(Level level);

    // Tests capture records instead of writing them; pass nullptr to restore standard error.
    using Sink = void (*)(const std::string& line);
    static void setSink(Sink sink);

private:
    std::string subsystem_;
    std::string category_;
};

const char* toString(Logger::Level level);

} // namespace tandril
