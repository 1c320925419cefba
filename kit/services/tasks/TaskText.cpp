#include "services/tasks/TaskText.h"

#include "core/UnicodeText.h"

#include <unicode/uchar.h>

namespace tandril::tasktext {

namespace {

// Walks the bytes as UTF-8, handing each scalar to `emit`; false at the first malformed one.
template <class Emit>
bool walkUtf8(std::string_view bytes, Emit&& emit)
{
    std::size_t i = 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (i < bytes.size()) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            emit(static_cast<char32_t>(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t scalar = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            scalar = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            scalar = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            scalar = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(length) > bytes.size()) return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = byte(i + static_cast<std::size_t>(k));
            const unsigned char min = k == 1 ? low : 0x80;
            const unsigned char max = k == 1 ? high : 0xBF;
            if (next < min || next > max) return false;
            scalar = (scalar << 6) | (next & 0x3F);
        }
        emit(scalar);
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// The ASCII answer of the Unicode white-space tests below, for the text that task files consist
// of almost entirely, without a trip through the character database.
bool isAsciiWhitespaceOrNewline(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == U' ';
}

} // namespace

std::optional<std::u32string> decode(std::string_view bytes)
{
    // Sized for all-ASCII text and cut to length once: appending scalar by scalar would cost
    // more than the decoding itself.
    std::u32string result(bytes.size(), U'\0');
    std::size_t length = 0;
    if (!walkUtf8(bytes, [&result, &length](char32_t c) { result[length++] = c; })) return std::nullopt;
    result.resize(length);
    return result;
}

bool isValidUtf8(std::string_view bytes)
{
    return walkUtf8(bytes, [](char32_t) {});
}

std::string encode(std::u32string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (char32_t c : text) {
        if (c < 0x80) {
            result.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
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
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_ZS_MASK) != 0;
}

bool isWhitespaceOrNewline(char32_t c)
{
    if (c < 0x80) return isAsciiWhitespaceOrNewline(c);
    return tandril::isWhitespaceOrNewline(c);
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isUnicodeWhiteSpace(char32_t c)
{
    if (c < 0x80) return isAsciiWhitespaceOrNewline(c);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::u32string_view trimmed(std::u32string_view text, bool (*isTrimmed)(char32_t))
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isTrimmed(text[begin])) ++begin;
    while (end > begin && isTrimmed(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

bool isBlank(std::string_view utf8)
{
    for (std::size_t offset = 0; offset < utf8.size();) {
        if (static_cast<unsigned char>(utf8[offset]) < 0x80) {
            if (!isAsciiWhitespaceOrNewline(static_cast<char32_t>(utf8[offset]))) return false;
            ++offset;
            continue;
        }
        const Utf8Step step = nextUtf8Step(utf8, offset);
        if (!step.scalar || !isWhitespaceOrNewline(*step.scalar)) return false;
        offset += step.length;
    }
    return true;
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
    pieces.push_back(text.substr(start));
    return pieces;
}

} // namespace tandril::tasktext
