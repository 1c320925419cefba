#pragma once

#include <cstdint>
#include <string_view>

namespace tandril {

// The counts of "git status --porcelain=v1 -b", before they become a GitStatus.
struct StatusCounts {
    std::int64_t changedCount = 0;
    std::int64_t stagedCount = 0;
    std::int64_t unstagedCount = 0;
    std::int64_t untrackedCount = 0;
    std::int64_t conflictedCount = 0;
    std::int64_t aheadCount = 0;
    std::int64_t behindCount = 0;

    bool operator==(const StatusCounts&) const = default;
};

// The seven unmerged pairs of git's porcelain format ("DD", "AU", "UD", "UA", "DU", "AA", "UU").
bool isUnmergedStatusPair(char32_t first, char32_t second);

// Never fails: unexpected lines only add to the counts.
StatusCounts parseStatusCounts(std::string_view output);

// Ahead and behind of a "##" header, read only from its trailing "[ahead N, behind M]" part, so
// that branch or upstream names such as "go-ahead" cannot be taken for counts.
void parseStatusHeader(std::string_view header, std::int64_t& ahead, std::int64_t& behind);

} // namespace tandril
