#pragma once

// The usage-analytics and crash-reporting clients. This build ships no outside service for
// either: the live clients stay off unless the secrets configuration names an identifier, and
// even then they only hand their records to a transport of the build (none here), never a path,
// a name or any other personal information.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tandril {

using UsagePayload = std::map<std::string, std::string>;

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // `floatValue`: the signal's numeric value, when it has one (an import's duration).
    virtual void signal(const std::string& name, const UsagePayload& parameters, std::optional<double> floatValue) = 0;
};

// Off: every signal is dropped.
class NullAnalyticsClient final : public AnalyticsClient {
public:
    void signal(const std::string&, const UsagePayload&, std::optional<double>) override {}
};

// Configured with an application identifier; logs each signal's name at debug level.
class ConfiguredAnalyticsClient final : public AnalyticsClient {
public:
    explicit ConfiguredAnalyticsClient(std::string appID) : appID_(std::move(appID)) {}
    void signal(const std::string& name, const UsagePayload& parameters, std::optional<double> floatValue) override;
    const std::string& appID() const { return appID_; }

private:
    std::string appID_;
};

// Tests: keeps every signal.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    struct Record {
        std::string name;
        UsagePayload parameters;
        std::optional<double> floatValue;
        bool operator==(const Record&) const = default;
    };
    void signal(const std::string& name, const UsagePayload& parameters, std::optional<double> floatValue) override;
    std::vector<Record> records() const;

private:
    mutable std::mutex mutex_;
    std::vector<Record> records_;
};

struct CrashReportingOptions {
    std::string endpoint;
    // Never on: reports carry no user name, address or paths.
    bool sendDefaultPersonalInformation = false;
    bool debug = false;
    std::string environment = "release";
    bool operator==(const CrashReportingOptions&) const = default;
};

class CrashReporter {
public:
    virtual ~CrashReporter() = default;
    virtual void start(const CrashReportingOptions& options) = 0;
    virtual bool isStarted() const = 0;
};

class LiveCrashReporter final : public CrashReporter {
public:
    void start(const CrashReportingOptions& options) override;
    bool isStarted() const override { return started_; }

private:
    bool started_ = false;
};

class RecordingCrashReporter final : public CrashReporter {
public:
    void start(const CrashReportingOptions& options) override { started.push_back(options); }
    bool isStarted() const override { return !started.empty(); }
    std::vector<CrashReportingOptions> started;
};

} // namespace tandril
