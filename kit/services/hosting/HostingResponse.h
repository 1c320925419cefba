#pragma once

#include "core/Json.h"

#include <map>
#include <optional>
#include <string>

namespace tandril {

// The raw answer of either transport road: body, status code and header fields. Header names
// are lower-cased on the way in, so consumers always look up "etag", "retry-after", ...
struct HostingResponse {
    using Headers = std::map<std::string, std::string>;

    HostingResponse(std::string data, int status, const Headers& headers);

    std::string data;
    int status = 0;
    Headers headers;

    // A refusal that asks the caller to slow down: 429, or a 403 that carries a retry time, an
    // exhausted remaining count, or a JSON message mentioning the rate limit.
    bool isRateLimited() const;
    // Seconds to wait from `now`: "retry-after" as seconds or as an HTTP date, else the reset
    // time of "x-ratelimit-reset" or "ratelimit-reset"; never negative; none when nothing helps.
    std::optional<double> retryDelay(Date now) const;

    bool operator==(const HostingResponse&) const = default;
};

} // namespace tandril
