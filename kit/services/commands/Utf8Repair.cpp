#include "services/commands/Utf8Repair.h"

#include <cstdint>

namespace tandril {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

struct LeadInfo {
    int length = 0;          // 0: not a valid lead byte
    std::uint8_t secondLow = 0x80;
    std::uint8_t secondHigh = 0xBF;
};

// The well-formed byte sequences of the Unicode standard (table 3-7).
LeadInfo leadInfo(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

} // namespace

std::string decodeUtf8Repairing(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t size = bytes.size();
    while (i < size) {
        auto lead = static_cast<std::uint8_t>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        LeadInfo info = leadInfo(lead);
        if (info.length == 0) {
            out.append(replacementCharacter);
            ++i;
            continue;
        }
        int valid = 1;
        for (; valid < info.length; ++valid) {
            if (i + valid >= size) break;
            auto byte = static_cast<std::uint8_t>(bytes[i + valid]);
            std::uint8_t low = valid == 1 ? info.secondLow : std::uint8_t{0x80};
            std::uint8_t high = valid == 1 ? info.secondHigh : std::uint8_t{0xBF};
            if (byte < low || byte > high) break;
        }
        if (valid == info.length) {
            out.append(bytes.substr(i, static_cast<std::size_t>(valid)));
        } else {
            out.append(replacementCharacter);
        }
        i += static_cast<std::size_t>(valid);
    }
    return out;
}

std::size_t completeUtf8PrefixLength(std::string_view bytes)
{
    const std::size_t size = bytes.size();
    // Look back at most three bytes for the lead of an unfinished sequence.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<std::uint8_t>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue; // continuation byte
        LeadInfo info = leadInfo(byte);
        if (info.length > 0 && static_cast<std::size_t>(info.length) > back) return size - back;
        return size;
    }
    return size;
}

} // namespace tandril
