/*
 * Separates lookups from their source; value is not const, so an implementation may load and cache
 * on demand.
 */
#pragma once

#include <optional>
#include <string>

namespace tandril::secrets {

class ConfigurationProvider {
public:
    virtual ~ConfigurationProvider() = default;
    virtual std::optional<std::string> value(const std::string& keyName) = 0;
};

} // namespace tandril::secrets
