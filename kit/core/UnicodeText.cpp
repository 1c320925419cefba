/*
 * Walks UTF-8 one sequence at a time and builds validation, trimming and category tests on those
 * steps. A lead byte is looked up for its length and the range of its second byte, then
 * nextUtf8Step reads the following bytes against it. The other functions loop on the step's
 * length, which is at least 1 even for malformed input, so each loop reaches the end of the text.
 * General categories come from ICU as bit masks, which lets one test cover a group of categories.
 * Nothing here keeps state.
 */
#include "core/UnicodeText.h"

#include <unicode/uchar.h>

#include <cstdint>

namespace tandril {
namespace {

// The well-formed byte sequences of the Unicode standard (table 3-7): the sequence length for a
// lead byte and the range its second byte must lie in (later bytes are 80...BF).
struct LeadByte {
    std::size_t length = 0; // 0: not a lead byte
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
};

LeadByte leadByte(std::uint8_t lead)
{
    if (lead < 0x80) return {1};
    // C0 and C1 are left out because they could only start overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    // A second byte under A0 would be overlong: E0 9F BF is U+07FF, which fits in two bytes.
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
    // Stopping at 9F shuts out the surrogates, which would begin with ED A0 80 (U+D800).
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    // F4 90 80 80 would be U+110000, one past the last scalar.
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

} // namespace

std::size_t utf8SequenceLength(unsigned char lead) { return leadByte(lead).length; }

Utf8Step nextUtf8Step(std::string_view text, std::size_t offset)
{
    const auto lead = static_cast<std::uint8_t>(text[offset]);
    const LeadByte info = leadByte(lead);
    if (info.length == 1) return {lead, 1};
    if (info.length == 0) return {std::nullopt, 1};
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    char32_t scalar = lead & (0x7F >> info.length);
    std::size_t taken = 1;
    for (; taken < info.length && offset + taken < text.size(); ++taken) {
        const auto byte = static_cast<std::uint8_t>(text[offset + taken]);
        const std::uint8_t low = taken == 1 ? info.secondLow : std::uint8_t{0x80};
        const std::uint8_t high = taken == 1 ? info.secondHigh : std::uint8_t{0xBF};
        // The offending byte is not counted in `taken`, so the next step starts on it: E2 82 41
        // gives a malformed step of 2 bytes, then "A".
        if (byte < low || byte > high) break;
        scalar = (scalar << 6) | (byte & 0x3F);
    }
    if (taken < info.length) return {std::nullopt, taken};
    return {scalar, taken};
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t offset = 0; offset < text.size();) {
        // ASCII, by far the most common text, needs no decoding.
        if (static_cast<std::uint8_t>(text[offset]) < 0x80) {
            ++offset;
            continue;
        }
        const Utf8Step step = nextUtf8Step(text, offset);
        if (!step.scalar) return false;
        offset += step.length;
    }
    return true;
}

bool isWhitespaceOrNewline(char32_t scalar)
{
    // These controls have category Cc, so the Z mask below would miss them.
    if ((scalar >= 0x09 && scalar <= 0x0D) || scalar == 0x85) return true;
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & U_GC_Z_MASK) != 0;
}

bool isLetterMarkOrNumber(char32_t scalar)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

std::string trimmingWhitespaceAndNewlines(std::string_view text)
{
    // `begin` at the text's size means that no content has been found yet; if that lasts, `end`
    // stays 0 and the result is empty. For " a b " the content runs from 1 to 4, so the inner
    // space is kept.
    std::size_t begin = text.size();
    std::size_t end = 0;
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = nextUtf8Step(text, offset);
        if (!step.scalar || !isWhitespaceOrNewline(*step.scalar)) {
            if (begin == text.size()) begin = offset;
            end = offset + step.length;
        }
        offset += step.length;
    }
    if (begin >= end) return {};
    return std::string(text.substr(begin, end - begin));
}

bool containsOnlyLettersMarksAndNumbers(std::string_view text)
{
    for (std::size_t offset = 0; offset < text.size();) {
        const Utf8Step step = nextUtf8Step(text, offset);
        if (!step.scalar || !isLetterMarkOrNumber(*step.scalar)) return false;
        offset += step.length;
    }
    return true;
}

} // namespace tandril
