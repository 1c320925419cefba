#pragma once

#include "core/GitStatus.h"

#include <cstdint>
#include <string_view>

namespace tandril {

// The seven unmerged pairs of git's porcelain format ("DD", "AU", "UD", "UA", "DU", "AA", "UU").
bool isUnmergedStatusPair(char32_t first, char32_t second);

// The known status that "git status --porcelain=v1 -b" reports. Never fails: unexpected lines
// only add to the counts.
GitStatus parseStatusCounts(std::string_view output);

// Ahead and behind of a "##" header, read only from its trailing "[ahead N, behind M]" part, so
// that branch or upstream names such as "go-ahead" cannot be taken for counts.
void parseStatusHeader(std::string_view header, std::int64_t& ahead, std::int64_t& behind);

} // namespace tandril
