#pragma once

#include "secrets/Bundle.h"
#include "secrets/ConfigurationProvider.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tandril::secrets {

// Serves the values of the bundle's "secrets.encrypted.json": read, parsed and decoded whole on
// the first lookup; a failed load is tried again by the next lookup. Lookups on one provider
// come from one thread at a time.
class EncryptedFileProvider final : public ConfigurationProvider {
public:
    EncryptedFileProvider(std::vector<std::uint8_t> key, Bundle bundle);

    std::optional<std::string> value(const std::string& keyName) override;

    const std::string& logSubsystem() const { return subsystem_; }
    bool isLoaded() const { return cachedValues_.has_value(); }

private:
    std::optional<std::map<std::string, std::string>> loadValues() const;
    void logMissingKey(const std::string& keyName);

    std::string subsystem_;
    std::vector<std::uint8_t> key_;
    Bundle bundle_;
    std::optional<std::map<std::string, std::string>> cachedValues_;
    std::set<std::string> loggedMissingKeys_;
    std::mutex logLock_;
};

} // namespace tandril::secrets
