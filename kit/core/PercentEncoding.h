#pragma once

#include <string>
#include <string_view>

namespace tandril {

// Each byte that `keeps` refuses becomes "%" and two upper-case hexadecimal digits; the
// callers differ only in which bytes may stand as they are.
template <class Keeps>
std::string percentEncoded(std::string_view text, Keeps keeps)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (keeps(byte)) {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 0x0F]);
        }
    }
    return encoded;
}

inline bool isASCIIAlphanumeric(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

} // namespace tandril
