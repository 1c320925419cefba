/*
 * Answers from held bodies where it can, otherwise asks the transport and then stores the body or
 * throws by status. `request` works in three stages: under the lock it copies the held entry and
 * checks the back-off, without the lock it runs the transport, and under the lock again it updates
 * the shared maps. Other threads can therefore use the cache during a transfer, and two requests
 * for the same key may both go out. `store` expects its caller to hold the lock.
 */
#include "services/hosting/HostingResponseCache.h"

#include "core/Hashing.h"
#include "services/ServiceMessages.h"
#include "services/hosting/HostingError.h"

#include <algorithm>

namespace tandril {

namespace {

// A validator with a line break or NUL in it could smuggle a header into the next request;
// such a value is not sent back.
std::optional<std::string> sendableValidator(const std::optional<std::string>& value)
{
    if (!value || value->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
    return value;
}

std::optional<std::string> field(const HostingResponse& response, const char* name)
{
    auto it = response.headers.find(name);
    if (it == response.headers.end()) return std::nullopt;
    return it->second;
}

} // namespace

std::size_t HostingResponseCache::KeyHash::operator()(const Key& key) const
{
    // Equal keys must hash alike, so only fields that the equality of `Key` compares may go in
    // here.
    std::size_t seed = 0;
    hashCombine(seed, key.account);
    hashCombine(seed, key.endpoint);
    return seed;
}

HostingResponseCache::HostingResponseCache(HostingTransport::Function transport, Clock now)
    : transport_(std::move(transport)), now_(std::move(now))
{
}

double HostingResponseCache::secondsSince(Date date) const
{
    return (now_() - date).count();
}

std::string HostingResponseCache::request(const HostingAccount& account, const std::string& endpoint,
                                          const std::optional<std::string>& token, double maxAge,
                                          std::stop_token stop)
{
    if (stop.stop_requested()) throw HostingCancelled();
    const Key key{account, endpoint};
    // A copy, not a reference: another thread may replace or evict the entry while the transport
    // runs.
    std::optional<Entry> held;
    HostingTransport::Headers headers;
    {
        std::lock_guard lock(mutex_);
        if (auto it = entries_.find(key); it != entries_.end()) held = it->second;

        // A fresh body is served even while the account is backing off.
        if (held && maxAge > 0 && secondsSince(held->date) < maxAge) return held->data;

        Date now = now_();
        // Drops the back-offs of all accounts that have run out, so one still found below lies in
        // the future and its remaining seconds are positive.
        std::erase_if(retryDates_, [now](const auto& item) { return !(item.second > now); });
        if (auto it = retryDates_.find(account); it != retryDates_.end()) {
            throw HostingError::rateLimited((it->second - now).count());
        }
    }
    if (held) {
        // The entity tag has precedence; the date is sent only when there is no tag fit to send.
        if (auto tag = sendableValidator(held->etag)) {
            headers["If-None-Match"] = *tag;
        } else if (auto modified = sendableValidator(held->modified)) {
            headers["If-Modified-Since"] = *modified;
        }
    }

    HostingResponse response = transport_(account, endpoint, token, headers, stop);
    // A stop during the transfer discards the answer, so neither a body nor a back-off is
    // recorded.
    if (stop.stop_requested()) throw HostingCancelled();

    std::lock_guard lock(mutex_);
    // A 304 brings no body. The copy taken before the transfer is stored again with a new date,
    // which also restores an entry evicted meanwhile.
    if (response.status == 304 && held) {
        Entry refreshed = *held;
        refreshed.date = now_();
        // A validator the 304 does not repeat keeps its held value.
        if (auto tag = field(response, "etag")) refreshed.etag = tag;
        if (auto modified = field(response, "last-modified")) refreshed.modified = modified;
        std::string data = refreshed.data;
        store(std::move(refreshed), key);
        return data;
    }
    // Must come before the status switch, which would report a rate-limit 403 as denied access.
    if (response.isRateLimited()) {
        Date now = now_();
        // The minimum also applies to shorter requests: a delay of 5 becomes 60, 300 stays 300,
        // and no hint gives 60.
        double delay = std::max(response.retryDelay(now).value_or(minimumBackOff), minimumBackOff);
        retryDates_[account] = now + std::chrono::duration<double>(delay);
        throw HostingError::rateLimited(delay);
    }
    if (response.status >= 200 && response.status <= 299) {
        std::string data = response.data;
        store(Entry{std::move(response.data), field(response, "etag"), field(response, "last-modified"), now_()}, key);
        return data;
    }
    switch (response.status) {
    case 404: throw HostingError::notFound();
    case 403: throw HostingError::accessDenied();
    case 401: throw HostingError::authenticationRequired();
    default: throw HostingError::message(ServiceMessages::hostingHttpRequestFailed(response.status));
    }
}

void HostingResponseCache::store(Entry entry, const Key& key)
{
    // The old entry goes first, so its bytes do not count against the new body, and it is gone
    // even when the new one proves too large to keep.
    if (auto it = entries_.find(key); it != entries_.end()) {
        byteCount_ -= it->second.data.size();
        entries_.erase(it);
    }
    if (entry.data.size() > maximumBytes) return;
    // Evicts by oldest date until both limits hold. With 128 entries held, one has to go before
    // the new one enters.
    while (!entries_.empty() &&
           (byteCount_ + entry.data.size() > maximumBytes || entries_.size() >= maximumEntries)) {
        auto oldest = entries_.begin();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->second.date < oldest->second.date) oldest = it;
        }
        byteCount_ -= oldest->second.data.size();
        entries_.erase(oldest);
    }
    // `byteCount_` stays the sum of the held body sizes; keys and validators are not counted.
    byteCount_ += entry.data.size();
    entries_.emplace(key, std::move(entry));
}

std::size_t HostingResponseCache::entryCount() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::size_t HostingResponseCache::byteCount() const
{
    std::lock_guard lock(mutex_);
    return byteCount_;
}

} // namespace tandril
