#pragma once

// The provider's log: error records with a subsystem and the category "Secrets", written to
// standard error unless a test takes them. Values are never logged, only key names.

#include <functional>
#include <string>

namespace tandril::secrets {

struct LogRecord {
    std::string subsystem;
    std::string category;
    std::string message;
};

using LogSink = std::function<void(const LogRecord&)>;

void logError(const std::string& subsystem, const std::string& message);
// Tests capture records; an empty sink restores standard error.
void setLogSink(LogSink sink);

} // namespace tandril::secrets
