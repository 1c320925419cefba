#include "core/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tandril {

bool isWhitespaceOrNewline(char32_t scalar)
{
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_Z_MASK) != 0;
}

bool isLetterMarkOrNumber(char32_t scalar)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

namespace {

// Decodes the scalar at `offset`, advancing it; a negative result marks malformed input.
UChar32 nextScalar(std::string_view text, int32_t& offset)
{
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), scalar);
    return scalar;
}

} // namespace

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    int32_t begin = length;
    int32_t end = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 scalar = nextScalar(text, offset);
        if (scalar < 0 || !isWhitespaceOrNewline(static_cast<char32_t>(scalar))) {
            if (begin == length) begin = start;
            end = offset;
        }
    }
    if (begin >= end) return {};
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

bool containsOnlyLettersMarksAndNumbers(std::string_view text)
{
    int32_t offset = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = nextScalar(text, offset);
        if (scalar < 0 || !isLetterMarkOrNumber(static_cast<char32_t>(scalar))) return false;
    }
    return true;
}

} // namespace tandril
