/*
 * Converts between text and the Base64 form of its bytes combined by XOR with a repeating key.
 * encrypt combines and then encodes; decrypt decodes, combines with the same key, which undoes the
 * first pass, and accepts the result only as valid UTF-8. Malformed input yields no value rather
 * than an exception.
 */
#include "secrets/EncryptionTransform.h"

namespace tandril::secrets {
namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a Base64 character to its six bits, so 'a' gives 26 and '0' gives 52. Anything else, "="
// included, gives -1.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

void combine(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& key)
{
    // An empty key leaves the bytes unchanged and would otherwise make the remainder below divide
    // by zero.
    if (key.empty()) return;
    // The key repeats: with three key bytes, the byte at index 4 is combined with key[1].
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[i % key.size()];
}

} // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text)
{
    // Decoding is strict: unpadded text and line breaks are refused, while empty text gives an
    // empty result.
    if (text.size() % 4 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int values[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // "=" is padding only in the last two places of the final group; elsewhere it reaches
            // sextet and is refused.
            if (c == '=' && last && j >= 2) {
                values[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt; // data after padding
            values[j] = sextet(c);
            if (values[j] < 0) return std::nullopt;
        }
        // "TWE=" gives 19, 22, 4 and 0, which join to 0x4D6100. With one padding character only
        // the bytes 0x4D and 0x61 are kept.
        std::uint32_t group = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        bytes.push_back(static_cast<std::uint8_t>(group >> 16));
        if (padding < 2) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
        if (padding < 1) bytes.push_back(static_cast<std::uint8_t>(group));
    }
    return bytes;
}

std::string encodeBase64(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Absent bytes count as zero bits and show as "=": the single byte 0x4D becomes 0x4D0000
        // and is written "TQ==".
        std::uint32_t group = bytes[i] << 16;
        if (i + 1 < bytes.size()) group |= bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) group |= bytes[i + 2];
        text.push_back(alphabet[(group >> 18) & 63]);
        text.push_back(alphabet[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? alphabet[group & 63] : '=');
    }
    return text;
}

bool isValidUtf8(const std::vector<std::uint8_t>& bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::uint8_t lead = bytes[i];
        std::size_t length;
        std::uint32_t point;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            point = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            point = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            point = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the input is refused before its missing bytes are read.
        if (i + length > bytes.size()) return false;
        for (std::size_t j = 1; j < length; ++j) {
            if ((bytes[i + j] & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            point = (point << 6) | (bytes[i + j] & 0x3F);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        static constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // The table is indexed by sequence length. C0 80 decodes to 0, below the two-byte minimum
        // of 0x80, and is refused.
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> EncryptionTransform::decrypt(const std::string& text, const std::vector<std::uint8_t>& key)
{
    auto bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    combine(*bytes, key);
    // Checked after combining, since the enciphered bytes themselves need not be UTF-8.
    if (!isValidUtf8(*bytes)) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::string EncryptionTransform::encrypt(const std::string& value, const std::vector<std::uint8_t>& key)
{
    std::vector<std::uint8_t> bytes(value.begin(), value.end());
    combine(bytes, key);
    return encodeBase64(bytes);
}

} // namespace tandril::secrets
