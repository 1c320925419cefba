#pragma once

// Small text rules shared by the git readers: how git's output is trimmed and split.

#include <string>
#include <string_view>
#include <vector>

namespace tandril::gittext {

// Trimmed of white space and newlines at both ends (output of one value).
std::string trimmed(std::string_view text);

// A path that git printed on a line of its own: only the final line feed goes, since a path may
// end in white space.
std::string pathLine(std::string_view text);

// Trimmed of newlines only at both ends; tabs and spaces stay (tab-separated output).
std::string trimmingNewlines(std::string_view text);

// Split at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string> splitKeepingEmpty(std::string_view text, char separator);

// Split at newlines, dropping empty lines.
std::vector<std::string> nonEmptyLines(std::string_view text);

// A whole decimal integer with an optional sign; nothing for anything else or an overflow.
bool parseInteger(std::string_view text, long long& value);

} // namespace tandril::gittext
