/*
 * Formats a log record as one line and passes it to the installed sink or, without one, to
 * standard error. Two thresholds apply in turn: the minimum level, which can change at run time,
 * and then, for standard error alone, a level fixed at startup. A sink can therefore receive
 * records that the terminal does not show.
 */
#include "platform/Logger.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tandril {
namespace {

std::atomic<Logger::Sink> currentSink{nullptr};

// Gives an empty string when the variable is unset, because strcmp must not be passed null.
const char* requestedLevel()
{
    const char* value = std::getenv("TANDRIL_LOG_LEVEL");
    return value ? value : "";
}

Logger::Level initialMinimumLevel()
{
    return std::strcmp(requestedLevel(), "debug") == 0 ? Logger::Level::debug : Logger::Level::info;
}

// As the system log keeps info and debug records out of the terminal, so does standard error,
// unless they are asked for.
Logger::Level terminalLevel()
{
    // The match is exact, so any other value, "error" included, leaves the terminal at notice.
    if (std::strcmp(requestedLevel(), "debug") == 0) return Logger::Level::debug;
    if (std::strcmp(requestedLevel(), "info") == 0) return Logger::Level::info;
    return Logger::Level::notice;
}

std::atomic<Logger::Level> minimumLevel{initialMinimumLevel()};
const Logger::Level standardErrorLevel = terminalLevel();
std::mutex writeMutex;

// Values with blanks, quotes or control characters are quoted so a record stays on one line.
void appendValue(std::string& out, std::string_view value)
{
    // An empty value is written as "" so that its key does not seem to lack one.
    bool needsQuotes = value.empty();
    for (char c : value) {
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative there
        // and pass for control characters.
        if (c == ' ' || c == '"' || c == '=' || static_cast<unsigned char>(c) < 0x20) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) {
        out.append(value);
        return;
    }
    out.push_back('"');
    for (char c : value) {
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                // An escape such as \x1b takes four characters and the terminator, so it fits.
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned char>(c));
                out.append(buffer);
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

} // namespace

const char* toString(Logger::Level level)
{
    switch (level) {
    case Logger::Level::debug: return "debug";
    case Logger::Level::info: return "info";
    case Logger::Level::notice: return "notice";
    case Logger::Level::error: return "error";
    case Logger::Level::fault: return "fault";
    }
    return "info";
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category))
{
}

// Message "scan done" with field n=3 gives: [app:sync] info "scan done" n=3. Subsystem, category
// and keys are written unquoted, so they should hold no blanks or line breaks.
std::string Logger::format(const std::string& subsystem, const std::string& category, Level level,
                           std::string_view message, const Fields& fields)
{
    std::string line;
    line.append("[").append(subsystem).append(":").append(category).append("] ");
    line.append(toString(level)).append(" ");
    appendValue(line, message);
    for (const auto& [key, value] : fields) {
        line.append(" ").append(key).append("=");
        appendValue(line, value);
    }
    return line;
}

void Logger::log(Level level, std::string_view message, const Fields& fields) const
{
    // Compares numeric values, so the enumerators must stay in order of rising severity.
    if (static_cast<int>(level) < static_cast<int>(minimumLevel.load())) {
        return;
    }
    const std::string line = format(subsystem_, category_, level, message, fields);
    // Loaded once, so a concurrent setSink cannot clear the pointer between test and call. The
    // sink runs outside writeMutex and may be entered by several threads at once.
    if (Sink sink = currentSink.load()) {
        sink(line);
        return;
    }
    if (static_cast<int>(level) < static_cast<int>(standardErrorLevel)) return;
    std::lock_guard lock(writeMutex);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void Logger::setMinimumLevel(Level level) { minimumLevel.store(level); }

// Passing null returns output to standard error.
void Logger::setSink(Sink sink) { currentSink.store(sink); }

} // namespace tandril
