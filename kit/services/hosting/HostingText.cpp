/*
 * Folds ASCII capitals by adding 32 ('A' 65 becomes 'a' 97) and leaves other bytes, UTF-8
 * sequences included, unchanged.
 */
#include "services/hosting/HostingText.h"

#include <algorithm>

namespace tandril {

std::string asciiLowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

} // namespace tandril
