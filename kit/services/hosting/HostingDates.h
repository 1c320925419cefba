#pragma once

// Strict readers of the two date forms the hosting services send. Anything that is not exactly
// the form (a date without a time of day, a missing zone, trailing text) reads as nothing.

#include "core/Json.h"

#include <optional>
#include <string_view>

namespace tandril {

// The internet date-time of ISO 8601: "2024-05-01T12:30:00Z" or with a "+hh:mm"/"-hh:mm" zone;
// fractional seconds only when `fractionalSeconds` is true ("2024-05-01T12:30:00.250Z").
std::optional<Date> parseInternetDateTime(std::string_view text, bool fractionalSeconds);

// The services' answer dates: whole seconds first, then with fractional seconds.
std::optional<Date> parseServiceDate(std::string_view text);

// An HTTP date, "Sun, 06 Nov 1994 08:49:37 GMT" (English names, the GMT zone).
std::optional<Date> parseHttpDate(std::string_view text);

// A plain decimal number ("120", "-3", "1.5", "2e3"): no spaces, no hexadecimal, finite.
std::optional<double> parseDecimalNumber(std::string_view text);

} // namespace tandril
