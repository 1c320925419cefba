#pragma once

// Stands between the hosting client and the transport and owns every decision about an
// answer: a body younger than the caller's maximum age is served without asking; an account
// told to back off is not asked until its retry date; requests are made conditional on the
// held body's entity tag or date; rate-limit refusals record the back-off; the other status
// codes become HostingError cases. Memory only, bounded in bytes and entries.

#include "core/HostingAccount.h"
#include "services/hosting/HostingTransport.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_map>

namespace tandril {

class HostingResponseCache {
public:
    using Clock = std::function<Date()>;

    static constexpr std::size_t maximumBytes = 8388608;
    static constexpr std::size_t maximumEntries = 128;
    static constexpr double minimumBackOff = 60;

    HostingResponseCache(HostingTransport::Function transport, Clock now);

    // The body for `endpoint`: held and fresh (`maxAge` > 0 and younger than it), or asked of
    // the service. Throws HostingError, the transport's errors unchanged, or HostingCancelled.
    std::string request(const HostingAccount& account, const std::string& endpoint,
                        const std::optional<std::string>& token, double maxAge, std::stop_token stop = {});

    std::size_t entryCount() const;
    std::size_t byteCount() const;

private:
    struct Key {
        HostingAccount account;
        std::string endpoint;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        std::string data;
        std::optional<std::string> etag;
        std::optional<std::string> modified;
        Date date;
    };

    void store(Entry entry, const Key& key);
    double secondsSince(Date date) const;

    HostingTransport::Function transport_;
    Clock now_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Entry, KeyHash> entries_;
    std::size_t byteCount_ = 0;
    std::unordered_map<HostingAccount, Date> retryDates_;
};

} // namespace tandril
