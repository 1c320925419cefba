#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandril::secrets {

// One enciphered value: Base64 (standard alphabet, no line breaks) of the UTF-8 bytes, each
// combined by exclusive-or with the key byte at its index modulo the key length.
struct EncryptionTransform {
    // None when the text is not Base64 or the result is not UTF-8. An empty key leaves the bytes.
    static std::optional<std::string> decrypt(const std::string& text, const std::vector<std::uint8_t>& key);
    // The inverse (used to make resources and in tests).
    static std::string encrypt(const std::string& value, const std::vector<std::uint8_t>& key);
};

// Strict Base64: padding where it belongs and nothing outside the alphabet.
std::optional<std::vector<std::uint8_t>> decodeBase64(const std::string& text);
std::string encodeBase64(const std::vector<std::uint8_t>& bytes);
bool isValidUtf8(const std::vector<std::uint8_t>& bytes);

} // namespace tandril::secrets
