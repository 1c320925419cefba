#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandril::secrets::KeyDerivation {

// SHA-256 of the text's UTF-8 bytes: 32 bytes in digest order.
std::vector<std::uint8_t> deriveKey(const std::string& text);

// The suffix this build pairs with the bundle identifier; empty when the build has none (or one
// that is not 16 ASCII characters).
std::string buildKeySuffix();

} // namespace tandril::secrets::KeyDerivation
