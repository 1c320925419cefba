#pragma once

// Code-point text of the task parsers: task files are read as UTF-8 and walked scalar by
// scalar, with the platform's white-space sets. Internal to task discovery.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril::tasktext {

// Strict decoding: none for malformed UTF-8 (the file then counts as unreadable).
std::optional<std::u32string> decode(std::string_view bytes);
std::string encode(std::u32string_view text);

// Tab and the space separators (Zs).
bool isWhitespace(char32_t c);
// White space plus the line and paragraph separators, U+000A...U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// U+000A...U+000D, U+0085, U+2028, U+2029.
inline bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
// The Unicode White_Space property.
bool isUnicodeWhiteSpace(char32_t c);

std::u32string_view trimmed(std::u32string_view text, bool (*isTrimmed)(char32_t));
inline std::u32string_view trimWhitespace(std::u32string_view text) { return trimmed(text, isWhitespace); }
inline std::u32string_view trimWhitespaceAndNewlines(std::u32string_view text)
{
    return trimmed(text, isWhitespaceOrNewline);
}

// True when nothing but white space and line breaks is left after trimming: every scalar is
// one (malformed UTF-8 is not). The same as trimming and testing for empty, without the copy.
bool isBlank(std::string_view utf8);
// True when the text is well-formed UTF-8 and every scalar passes `test`; walks the text
// without decoding it into a copy.
bool allScalars(std::string_view utf8, bool (*test)(char32_t));

inline bool startsWith(std::u32string_view text, std::u32string_view prefix) { return text.starts_with(prefix); }

// The text without a leading byte-order mark (U+FEFF in UTF-8). Some editors start every file
// with one, and make, just, mise and npm all read past it.
inline std::string_view withoutByteOrderMark(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

// The text in Normalization Form C; malformed UTF-8 is returned as it stands. Canonically
// equal texts (a letter with a combining accent and its precomposed form) come out equal.
std::string composed(std::string_view utf8);

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::u32string_view> split(std::u32string_view text, char32_t separator);

} // namespace tandril::tasktext
