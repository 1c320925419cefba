/*
 * Logs usage signals and crash-reporter starts, or keeps signals in memory behind a mutex.
 */
#include "app/shell/UsageClients.h"

#include "platform/Logger.h"

namespace tandril {
namespace {

const Logger& usageLog()
{
    static const Logger logger(LogSubsystem::application, "Usage");
    return logger;
}

} // namespace

void ConfiguredAnalyticsClient::signal(const std::string& name, const UsagePayload&, std::optional<double>)
{
    // The parameters and numeric value are left unnamed, so only the signal's name reaches the
    // log.
    usageLog().debug("usage signal", {{"name", name}});
}

void RecordingAnalyticsClient::signal(const std::string& name, const UsagePayload& parameters,
                                      std::optional<double> floatValue)
{
    std::lock_guard lock(mutex_);
    records_.push_back({name, parameters, floatValue});
}

std::vector<RecordingAnalyticsClient::Record> RecordingAnalyticsClient::records() const
{
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so a caller can read it while other threads keep recording.
    return records_;
}

void LiveCrashReporter::start(const CrashReportingOptions& options)
{
    started_ = true;
    usageLog().info("crash reporting started", {{"environment", options.environment}});
}

} // namespace tandril
