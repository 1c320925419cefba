#pragma once

// The provider's log: records with a subsystem, the category "Secrets" and a level, written to
// standard error unless a test takes them; debug records only with TANDRIL_LOG_LEVEL=debug.
// Values are never logged, only key names.

#include <functional>
#include <string>

namespace tandril::secrets {

enum class LogLevel { debug, error };

struct LogRecord {
    std::string subsystem;
    std::string category;
    std::string message;
    LogLevel level = LogLevel::error;
};

using LogSink = std::function<void(const LogRecord&)>;

void logError(const std::string& subsystem, const std::string& message);
void logDebug(const std::string& subsystem, const std::string& message);
// Tests capture records; an empty sink restores standard error.
void setLogSink(LogSink sink);

} // namespace tandril::secrets
