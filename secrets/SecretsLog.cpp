/*
 * Sends each record to the installed sink, or to standard error when there is none. One mutex
 * covers both the use of the sink and its replacement, so a sink is not swapped while it handles a
 * record.
 */
#include "secrets/SecretsLog.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>

namespace tandril::secrets {
namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& sink()
{
    static LogSink instance;
    return instance;
}

bool showsDebugRecords()
{
    const char* level = std::getenv("TANDRIL_LOG_LEVEL");
    return level != nullptr && std::strcmp(level, "debug") == 0;
}

void log(LogRecord record)
{
    std::lock_guard lock(sinkMutex());
    // The sink runs under the mutex, so it must not log or call setLogSink itself: std::mutex is
    // not recursive.
    if (sink()) {
        sink()(record);
        return;
    }
    // The level filter applies only here; an installed sink gets debug records too.
    if (record.level == LogLevel::debug && !showsDebugRecords()) return;
    std::cerr << record.subsystem << " [" << record.category << "] "
              << (record.level == LogLevel::debug ? "debug" : "error") << ": " << record.message << '\n';
}

} // namespace

void logError(const std::string& subsystem, const std::string& message)
{
    log({subsystem, "Secrets", message, LogLevel::error});
}

void logDebug(const std::string& subsystem, const std::string& message)
{
    log({subsystem, "Secrets", message, LogLevel::debug});
}

void setLogSink(LogSink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

} // namespace tandril::secrets
