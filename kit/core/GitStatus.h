#pragma once

#include "core/Json.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tandril {

// The condensed output of git's status for one worktree.
struct GitStatus {
    std::int64_t changedCount = 0;
    std::int64_t stagedCount = 0;
    std::int64_t unstagedCount = 0;
    std::int64_t untrackedCount = 0;
    std::int64_t conflictedCount = 0;
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;
    bool isKnown = false; // false only for the status of a worktree that could not be read

    // The one shared status of a worktree whose status could not be read.
    static const GitStatus& unknown();

    bool isClean() const;
    // Short text of the status badge: uncommitted work wins over divergence.
    std::string badgeTitle() const;
    // One-line description (the badge's accessibility label, the toolbar title).
    std::string summary() const;

    bool operator==(const GitStatus&) const = default;
};

void fromJson(const Json& json, GitStatus& value);
Json toJson(const GitStatus& value);

} // namespace tandril

template <>
struct std::hash<tandril::GitStatus> {
    std::size_t operator()(const tandril::GitStatus& value) const noexcept;
};
