#pragma once

#include "secrets/Bundle.h"
#include "secrets/ConfigurationProvider.h"

#include <memory>
#include <optional>
#include <string>

namespace tandril::secrets {

// Configuration values that must not lie in the application's files as plain text.
class Configuration {
public:
    // The main bundle with this build's key suffix. Without a bundle identifier or a suffix no
    // key can be derived: the provider then stays empty, which is logged once, and the
    // application runs on without the values.
    Configuration();
    // The same over a given bundle, identifier and suffix.
    Configuration(const Bundle& bundle, const std::string& identifier, const std::string& keySuffix);
    explicit Configuration(std::unique_ptr<ConfigurationProvider> provider);
    virtual ~Configuration() = default;

    virtual std::optional<std::string> value(const std::string& keyName);
    virtual std::string value(const std::string& keyName, const std::string& fallback);

    ConfigurationProvider& provider() const { return *provider_; }

private:
    std::unique_ptr<ConfigurationProvider> provider_;
};

} // namespace tandril::secrets
