#pragma once

#include "core/Json.h"

#include <cstdint>

namespace tandril {

// Which stale reasons are in force, and the inactivity limit.
struct StaleWorktreeRules {
    bool merged = true;
    bool closed = true;
    bool deletedRemote = true; // reason "gone"
    bool inactive = true;
    std::int64_t inactivityDays = 21;

    bool operator==(const StaleWorktreeRules&) const = default;
};

void fromJson(const Json& json, StaleWorktreeRules& value);
Json toJson(const StaleWorktreeRules& value);

} // namespace tandril
