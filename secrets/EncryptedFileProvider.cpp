/*
 * Turns the bundle's enciphered JSON dictionary into a map of plain values on demand. value calls
 * loadValues while nothing is cached, keeps the result and answers from it. A failure of the whole
 * file leaves the cache unset, so the next lookup reads again; a single value that fails is only
 * left out of the map.
 */
#include "secrets/EncryptedFileProvider.h"

#include "secrets/EncryptionTransform.h"
#include "secrets/SecretsLog.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tandril::secrets {

// Members are initialized in declaration order, so subsystem_ reads the bundle's identifier before
// bundle_ takes the bundle over.
EncryptedFileProvider::EncryptedFileProvider(std::vector<std::uint8_t> key, Bundle bundle)
    : subsystem_(bundle.identifier && !bundle.identifier->empty() ? *bundle.identifier : "io.corvell.secrets")
    , key_(std::move(key))
    , bundle_(std::move(bundle))
{
}

std::optional<std::map<std::string, std::string>> EncryptedFileProvider::loadValues() const
{
    auto path = bundle_.urlForResource("secrets", "encrypted.json");
    if (!path) {
        logError(subsystem_, "Encrypted secrets file not found in bundle at " + bundle_.resourcesPath);
        return std::nullopt;
    }
    std::ifstream file(*path, std::ios::binary);
    std::stringstream content;
    if (file.is_open()) content << file.rdbuf();
    // An empty file passes this test and is reported by the parse below instead.
    if (!file.is_open() || file.bad()) {
        logError(subsystem_, std::string("Failed to read encrypted secrets file: ") + std::strerror(errno));
        return std::nullopt;
    }
    nlohmann::ordered_json json;
    try {
        json = nlohmann::ordered_json::parse(content.str());
    } catch (const nlohmann::json::exception& error) {
        logError(subsystem_, std::string("Failed to parse encrypted secrets JSON: ") + error.what());
        return std::nullopt;
    }
    // The type of every entry is checked before any is decrypted, because get<std::string>()
    // throws on other types. An empty object passes.
    bool stringDictionary = json.is_object();
    if (stringDictionary) {
        for (const auto& [name, value] : json.items()) stringDictionary = stringDictionary && value.is_string();
    }
    if (!stringDictionary) {
        logError(subsystem_, "Encrypted secrets JSON is not a string dictionary");
        return std::nullopt;
    }
    std::map<std::string, std::string> table;
    std::vector<std::string> failures;
    for (const auto& [name, value] : json.items()) {
        if (auto plain = EncryptionTransform::decrypt(value.get<std::string>(), key_)) {
            table[name] = *plain;
        } else {
            failures.push_back(name);
        }
    }
    if (!failures.empty()) {
        std::string sample;
        // Names at most five entries, in file order: with seven failures the log gives the count 7
        // and the first five names, never the values.
        for (std::size_t i = 0; i < failures.size() && i < 5; ++i) sample += (i ? ", " : "") + failures[i];
        logError(subsystem_, "Failed to decrypt " + std::to_string(failures.size()) +
                                 " secret(s). Sample keys: " + sample);
    }
    if (table.empty()) logError(subsystem_, "No secrets decrypted from encrypted secrets file");
    // An empty table is still a value, so it is cached and the file is not read again.
    return table;
}

std::optional<std::string> EncryptedFileProvider::value(const std::string& keyName)
{
    // This cache is not guarded by logLock_; it relies on lookups coming from one thread at a
    // time.
    if (!cachedValues_) cachedValues_ = loadValues();
    if (cachedValues_) {
        if (auto it = cachedValues_->find(keyName); it != cachedValues_->end()) return it->second;
    }
    logMissingKey(keyName);
    return std::nullopt;
}

void EncryptedFileProvider::logMissingKey(const std::string& keyName)
{
    std::lock_guard lock(logLock_);
    // insert reports true only for a name not yet in the set, which limits the log to one line per
    // key even when loading keeps failing.
    if (loggedMissingKeys_.insert(keyName).second) {
        logError(subsystem_, "Missing secret key '" + keyName + "' in encrypted secrets");
    }
}

} // namespace tandril::secrets
