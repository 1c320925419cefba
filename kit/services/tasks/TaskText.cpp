/*
 * Converts task text between UTF-8 and code points, and tests, trims and splits it. Bytes below
 * 0x80 take short paths past the decoder and ICU. The trimming and splitting functions return
 * views into the caller's text, which must outlive them.
 */
#include "services/tasks/TaskText.h"

#include "core/UnicodeText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace tandril::tasktext {

namespace {

// The ASCII answer of the Unicode white-space tests below, for the text that task files consist
// of almost entirely, without a trip through the character database.
bool isAsciiWhitespaceOrNewline(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == U' ';
}

} // namespace

std::string composed(std::string_view utf8)
{
    // ASCII is its own normal form, and almost every name is ASCII.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }) ||
        !isValidUtf8(utf8)) {
        // Malformed text has to leave here: fromUTF8 would put U+FFFD in place of bad bytes, and
        // two different names could come out equal.
        return std::string(utf8);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(utf8);
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // "e" followed by U+0301 becomes the single U+00E9.
    const auto normalized = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

std::optional<std::u32string> decode(std::string_view bytes)
{
    // Sized for all-ASCII text and cut to length once: appending scalar by scalar would cost
    // more than the decoding itself. ASCII, nearly all of a task file, needs no decoding step.
    std::u32string result(bytes.size(), U'\0');
    // Counts scalars while offset counts bytes. It never passes offset, so a buffer of one place
    // per byte is enough: "é=" has 3 bytes and is cut to 2 scalars.
    std::size_t length = 0;
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[offset]);
        if (lead < 0x80) {
            result[length++] = lead;
            ++offset;
            continue;
        }
        const Utf8Step step = nextUtf8Step(bytes, offset);
        // One malformed sequence voids the whole text, not just the bad part.
        if (!step.scalar) return std::nullopt;
        result[length++] = *step.scalar;
        offset += step.length;
    }
    result.resize(length);
    return result;
}

std::string encode(std::u32string_view text)
{
    std::string result;
    // Exact for ASCII; other text makes the string grow.
    result.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // The lead byte takes the high bits and each following byte six more: U+00E9 gives
            // 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
            result.push_back(static_cast<char>(0xC0 | (c >> 6)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | (c >> 12)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (c >> 18)));
            result.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return result;
}

bool isWhitespace(char32_t c)
{
    if (c == U'\t' || c == U' ') return true;
    if (c < 0x80) return false;
    // The macro turns the character's category into one bit to test against the space separators.
    // U+00A0 passes; U+0085, a control character, does not.
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_ZS_MASK) != 0;
}

bool isWhitespaceOrNewline(char32_t c)
{
    if (c < 0x80) return isAsciiWhitespaceOrNewline(c);
    // The qualifier is needed: the bare name would find this very function and recurse without
    // end.
    return tandril::isWhitespaceOrNewline(c);
}

bool isUnicodeWhiteSpace(char32_t c)
{
    if (c < 0x80) return isAsciiWhitespaceOrNewline(c);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u32string_view trimmed(std::u32string_view text, bool (*isTrimmed)(char32_t))
{
    // Both loops stop where the ends meet, so text made up only of trimmed characters gives an
    // empty view.
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool allScalars(std::string_view utf8, bool (*test)(char32_t))
{
    for (std::size_t offset = 0; offset < utf8.size();) {
        if (static_cast<unsigned char>(utf8[offset]) < 0x80) {
            if (!test(static_cast<char32_t>(utf8[offset]))) return false;
            ++offset;
            continue;
        }
        const Utf8Step step = nextUtf8Step(utf8, offset);
        if (!step.scalar || !test(*step.scalar)) return false;
        offset += step.length;
    }
    // Empty text gets here without a test, so it passes, and isBlank is true for it.
    return true;
}

bool isBlank(std::string_view utf8)
{
    return allScalars(utf8, isWhitespaceOrNewline);
}

std::vector<std::u32string_view> split(std::u32string_view text, char32_t separator)
{
    std::vector<std::u32string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest after the last separator is always added, so "a,,b" gives "a", "" and "b", and
    // empty text gives one empty piece.
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace tandril::tasktext
