#pragma once

// Small Unicode rules over UTF-8 text shared by the domain values: trimming as the platform's
// "whitespace and newlines" set does, and the letters/marks/numbers test. Also the one place
// that decides what well-formed UTF-8 is; everything that checks or walks UTF-8 goes through it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// One step through UTF-8 text from `offset` (which must lie inside the text): the scalar there
// and the bytes it takes. A malformed sequence gives no scalar and the length of its maximal
// ill-formed subpart (at least 1), so that each such subpart counts as one replaced character.
struct Utf8Step {
    std::optional<char32_t> scalar;
    std::size_t length = 1;
};
Utf8Step nextUtf8Step(std::string_view text, std::size_t offset);

// True when the whole text is well-formed UTF-8: no stray or unfinished sequence, overlong
// form, surrogate or value beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

// The bytes a sequence starting with `lead` takes: 1 for ASCII, 2 to 4 for a lead byte, 0 for
// a byte that cannot start a well-formed sequence.
std::size_t utf8SequenceLength(unsigned char lead);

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
