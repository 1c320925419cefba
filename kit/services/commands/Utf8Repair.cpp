/*
 * Handles UTF-8 that may be malformed or cut short: one function repairs it, the other finds where
 * a buffer can be cut.
 */
#include "services/commands/Utf8Repair.h"

#include "core/UnicodeText.h"

namespace tandril {
namespace {

constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

} // namespace

std::string decodeUtf8Repairing(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t offset = 0; offset < bytes.size();) {
        const Utf8Step step = nextUtf8Step(bytes, offset);
        if (step.scalar) {
            out.append(bytes.substr(offset, step.length));
        } else {
            out.append(replacementCharacter);
        }
        // Bad input advances too, so the scan goes on behind it.
        offset += step.length;
    }
    return out;
}

std::size_t completeUtf8PrefixLength(std::string_view bytes)
{
    const std::size_t size = bytes.size();
    // Look back at most three bytes for the lead of an unfinished sequence.
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80) continue; // continuation byte
        // For "a" E2 82, 82 is skipped and E2 announces three bytes where two are present, giving
        // 3 - 2 = 1.
        if (utf8SequenceLength(byte) > back) return size - back;
        return size;
    }
    // Three trailing continuation bytes can at most complete a four-byte character, so nothing is
    // held back.
    return size;
}

} // namespace tandril
