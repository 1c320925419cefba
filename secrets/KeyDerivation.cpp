/*
 * Hashes key text with SHA-256 and hands out the build's suffix only when it has the expected
 * shape.
 */
#include "secrets/KeyDerivation.h"

#include <openssl/sha.h>

#include <algorithm>

namespace tandril::secrets::KeyDerivation {

std::vector<std::uint8_t> deriveKey(const std::string& text)
{
    std::vector<std::uint8_t> digest(SHA256_DIGEST_LENGTH);
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

std::string buildKeySuffix()
{
    std::string suffix = TANDRIL_SECRETS_KEY_SUFFIX;
    bool ascii = std::all_of(suffix.begin(), suffix.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    // Fifteen characters, or sixteen with a space among them, give an empty string.
    return suffix.size() == 16 && ascii ? suffix : std::string();
}

} // namespace tandril::secrets::KeyDerivation
