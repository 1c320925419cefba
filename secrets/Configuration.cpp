/*
 * Decides once, at construction, where values come from and forwards each lookup there. A
 * non-empty identifier and suffix are joined to derive the key for an EncryptedFileProvider; if
 * either is empty, the provider answers every lookup with no value. Callers therefore see missing
 * values, not a failed construction.
 */
#include "secrets/Configuration.h"

#include "secrets/EncryptedFileProvider.h"
#include "secrets/KeyDerivation.h"
#include "secrets/SecretsLog.h"

namespace tandril::secrets {
namespace {

// Gives Configuration a real object to call when there is no key, so lookups need no null test.
class EmptyProvider final : public ConfigurationProvider {
public:
    std::optional<std::string> value(const std::string&) override { return std::nullopt; }
};

std::unique_ptr<ConfigurationProvider> makeProvider(const Bundle& bundle, const std::string& identifier,
                                                    const std::string& keySuffix)
{
    // The identifier is judged first: with both empty, only its absence is logged, as an error.
    if (identifier.empty() || keySuffix.empty()) {
        std::string subsystem = bundle.identifier && !bundle.identifier->empty() ? *bundle.identifier
                                                                                 : "io.corvell.secrets";
        if (identifier.empty()) {
            logError(subsystem, "Secrets: the main bundle identifier is absent; the encryption key cannot be derived");
        } else {
            // A build from source has no enciphered secrets: the normal case, not an error.
            logDebug(subsystem, "Secrets: this build has no key suffix; the encryption key cannot be derived");
        }
        return std::make_unique<EmptyProvider>();
    }
    // The joined text and the key live only for the provider's construction and in the provider.
    return std::make_unique<EncryptedFileProvider>(KeyDerivation::deriveKey(identifier + keySuffix), bundle);
}

} // namespace

// A missing identifier becomes an empty string, which makeProvider treats as absent.
Configuration::Configuration()
    : Configuration(Bundle::main(), Bundle::main().identifier.value_or(std::string()), KeyDerivation::buildKeySuffix())
{
}

Configuration::Configuration(const Bundle& bundle, const std::string& identifier, const std::string& keySuffix)
    : provider_(makeProvider(bundle, identifier, keySuffix))
{
}

// The provider must not be null, since lookups and provider() dereference it directly.
Configuration::Configuration(std::unique_ptr<ConfigurationProvider> provider) : provider_(std::move(provider)) {}

std::optional<std::string> Configuration::value(const std::string& keyName)
{
    return provider_->value(keyName);
}

std::string Configuration::value(const std::string& keyName, const std::string& fallback)
{
    // The fallback replaces only a missing value; a stored empty string is returned as it is.
    return provider_->value(keyName).value_or(fallback);
}

} // namespace tandril::secrets
