/*
 * Normalises a service's answer and tells from it whether the service refused for too many
 * requests and how long to wait. The look-ups use lower-case names and so depend on the
 * constructor's folding.
 */
#include "services/hosting/HostingResponse.h"

#include "services/hosting/HostingDates.h"
#include "services/hosting/HostingText.h"

#include <algorithm>

namespace tandril {

namespace {

const std::string* header(const HostingResponse::Headers& headers, const std::string& name)
{
    auto it = headers.find(name);
    return it == headers.end() ? nullptr : &it->second;
}

double secondsFrom(Date now, double instantSinceEpoch)
{
    return std::max(0.0, instantSinceEpoch - now.time_since_epoch().count());
}

} // namespace

HostingResponse::HostingResponse(std::string body, int statusCode, const Headers& fields)
    : data(std::move(body)), status(statusCode)
{
    for (const auto& [name, value] : fields) {
        // Names that differ only in case fall together and the last one wins: "ETag" sorts before
        // "etag", so the value of "etag" stays.
        headers[asciiLowercased(name)] = value;
    }
}

bool HostingResponse::isRateLimited() const
{
    if (status == 429) return true;
    // A success that used up the last request may also report 0 remaining, so the signs below
    // count for a 403 only.
    if (status != 403) return false;
    if (header(headers, "retry-after")) return true;
    for (const char* name : {"x-ratelimit-remaining", "ratelimit-remaining"}) {
        if (auto value = header(headers, name); value && *value == "0") return true;
    }
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which fails
    // the object test.
    Json body = Json::parse(data, nullptr, false);
    if (!body.is_object()) return false;
    auto message = body.find("message");
    if (message == body.end() || !message->is_string()) return false;
    return asciiLowercased(message->get<std::string>()).find("rate limit") != std::string::npos;
}

std::optional<double> HostingResponse::retryDelay(Date now) const
{
    if (headers.empty()) return std::nullopt;
    if (auto retryAfter = header(headers, "retry-after")) {
        if (auto seconds = parseDecimalNumber(*retryAfter)) return std::max(0.0, *seconds);
        // A value that is neither a number nor a date falls through to the reset fields.
        if (auto date = parseHttpDate(*retryAfter)) return secondsFrom(now, date->time_since_epoch().count());
    }
    const std::string* reset = header(headers, "x-ratelimit-reset");
    if (!reset) reset = header(headers, "ratelimit-reset");
    if (!reset) return std::nullopt;
    auto instant = parseDecimalNumber(*reset);
    if (!instant) return std::nullopt;
    // The reset is an instant, not a delay: "1090" read at 1000 gives 90 seconds, read at 1100 it
    // gives 0.
    return secondsFrom(now, *instant);
}

} // namespace tandril
