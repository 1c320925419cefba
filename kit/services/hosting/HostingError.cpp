/*
 * Builds the hosting layer's exception through named makers and finds the words for each kind. The
 * makers fix which payload goes with which kind: a text for `message`, a delay for `rateLimited`,
 * nothing for the rest. The text of `what()` is settled at construction, while
 * `localizedDescription` runs `describe` again on each call.
 */
#include "services/hosting/HostingError.h"

#include "services/ServiceMessages.h"

namespace tandril {

// The base class is initialised before the members, so `describe` reads `text` before it is moved
// into `text_`.
HostingError::HostingError(Kind kind, std::string text, std::optional<double> retryAfter)
    : std::runtime_error(describe(kind, text)), kind_(kind), text_(std::move(text)), retryAfter_(retryAfter)
{
}

HostingError HostingError::message(std::string text)
{
    return HostingError(Kind::message, std::move(text), std::nullopt);
}

HostingError HostingError::rateLimited(std::optional<double> retryAfter)
{
    return HostingError(Kind::rateLimited, {}, retryAfter);
}

HostingError HostingError::authenticationRequired()
{
    return HostingError(Kind::authenticationRequired, {}, std::nullopt);
}

HostingError HostingError::accessDenied()
{
    return HostingError(Kind::accessDenied, {}, std::nullopt);
}

HostingError HostingError::notFound()
{
    return HostingError(Kind::notFound, {}, std::nullopt);
}

std::string HostingError::localizedDescription() const
{
    return describe(kind_, text_);
}

std::string HostingError::describe(Kind kind, const std::string& text)
{
    switch (kind) {
    case Kind::message: return text;
    case Kind::rateLimited: return ServiceMessages::hostingRateLimited();
    case Kind::authenticationRequired: return ServiceMessages::hostingAuthenticationExpired();
    case Kind::accessDenied: return ServiceMessages::hostingAccessDenied();
    case Kind::notFound: return ServiceMessages::hostingRepositoryUnavailable();
    }
    // Each enumerator has returned above; this covers only a value outside the enumeration.
    return text;
}

} // namespace tandril
