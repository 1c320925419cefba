#pragma once

#include <string>
#include <string_view>

namespace tandril {

// Unicode lower case (root locale), for matching typed names against names found on disk.
std::string lowercasedText(std::string_view text);

// Whether `text` contains `query`, ignoring case (Unicode case folding).
bool containsIgnoringCase(std::string_view text, std::string_view query);

} // namespace tandril
