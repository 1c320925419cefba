#pragma once

// Small Unicode rules over UTF-8 text shared by the domain values: trimming as the platform's
// "whitespace and newlines" set does, and the letters/marks/numbers test.

#include <string>
#include <string_view>

namespace tandril {

// True for general categories Z* and the controls U+0009...U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t scalar);

// True for general categories L (letters), M (marks) and N (numbers).
bool isLetterMarkOrNumber(char32_t scalar);

// The text without whitespace and newlines at both ends. Malformed UTF-8 is left as it stands.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// True when every scalar is a letter, mark or number (true for the empty text); false for
// malformed UTF-8.
bool containsOnlyLettersMarksAndNumbers(std::string_view text);

} // namespace tandril
