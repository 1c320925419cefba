#include "secrets/SecretsLog.h"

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

} // namespace

void logError(const std::string& subsystem, const std::string& message)
{
    LogRecord record{subsystem, "Secrets", message};
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(record);
        return;
    }
    std::cerr << record.subsystem << " [" << record.category << "] error: " << record.message << '\n';
}

void setLogSink(LogSink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

} // namespace tandril::secrets
