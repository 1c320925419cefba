/*
 * Creates, parses, formats and hashes 16-byte identifiers. Text passes through hexValue on the way
 * in and through format on the way out, with the bytes in the same order both ways. Parsing
 * reports bad text as an empty optional, and fromString turns that into an exception.
 */
#include "core/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tandril {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const Uuid::Bytes& bytes, const char* digits)
{
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before these bytes, which gives groups of 8-4-4-4-12 digits: 32 digits and 4
        // hyphens fill the 36 reserved characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace

InvalidUuid::InvalidUuid(std::string_view text)
    : std::invalid_argument("Invalid UUID string: " + std::string(text))
{
}

Uuid Uuid::random()
{
    Bytes bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // One call may deliver fewer bytes than asked for, so the loop continues after those
        // already filled. An interrupted call is repeated; other errors throw, so no partly filled
        // identifier gets out.
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(n);
    }
    // The high half of byte 6 holds the version: 0xAB becomes 0x4B. The top two bits of byte 8
    // hold the variant: 0xFF becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    // The exact length is what keeps the reads below in bounds: the last pair starts at index 34,
    // so `i + 1` is at most 35, and exactly 16 bytes are stored.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

Uuid Uuid::fromString(std::string_view text)
{
    if (auto uuid = parse(text)) {
        return *uuid;
    }
    throw InvalidUuid(text);
}

std::string Uuid::toString() const { return format(bytes_, "0123456789ABCDEF"); }

std::string Uuid::toLowerString() const { return format(bytes_, "0123456789abcdef"); }

bool Uuid::isNil() const
{
    for (auto b : bytes_) {
        if (b != 0) return false;
    }
    return true;
}

} // namespace tandril

std::size_t std::hash<tandril::Uuid>::operator()(const tandril::Uuid& uuid) const noexcept
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, uuid.bytes().data(), 8);
    std::memcpy(&b, uuid.bytes().data() + 8, 8);
    // Multiplying one half first keeps identifiers with two equal halves from all cancelling to
    // zero in the XOR.
    return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
