#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandril {

// Decodes bytes as UTF-8 and never fails: each maximal ill-formed subpart becomes one U+FFFD,
// valid text passes unchanged.
std::string decodeUtf8Repairing(std::string_view bytes);

// The length of the longest prefix that does not end inside a multi-byte character that the
// following bytes could still complete (so an early cut never splits a character).
std::size_t completeUtf8PrefixLength(std::string_view bytes);

} // namespace tandril
