#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace tandril {

// What the tile's badge shows: running and failed jobs (0 when hidden by the user's switches)
// and the success mark.
struct DockJobBadge {
    std::int64_t runningCount = 0;
    std::int64_t failureCount = 0;
    bool showsSuccess = false;

    bool isEmpty() const { return runningCount == 0 && failureCount == 0 && !showsSuccess; }
    // The status text, also the tile's accessible label.
    QString accessibilityStatus() const;

    bool operator==(const DockJobBadge&) const = default;
};

inline bool isEmpty(const std::optional<DockJobBadge>& badge)
{
    return !badge || badge->isEmpty();
}

} // namespace tandril
