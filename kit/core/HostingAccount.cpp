/*
 * Converts a connected account to and from JSON and hashes it, using the same five fields for
 * reading, writing, hashing and comparing.
 */
#include "core/HostingAccount.h"

#include "core/Hashing.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(HostingAccountMethod, {HostingAccountMethod::cli, "cli"},
                        {HostingAccountMethod::token, "token"})

void fromJson(const Json& json, HostingAccount& value)
{
    // These keys must match the ones toJson writes, or a saved account cannot be read back.
    value.id = requiredKey<Uuid>(json, "id");
    value.service = requiredKey<HostingService>(json, "service");
    value.host = requiredKey<std::string>(json, "host");
    value.username = requiredKey<std::string>(json, "username");
    value.method = requiredKey<HostingAccountMethod>(json, "method");
}

Json toJson(const HostingAccount& value)
{
    // No token is written, since the struct has none to write.
    Json json = Json::object();
    json["id"] = toJson(value.id);
    json["service"] = toJson(value.service);
    json["host"] = toJson(value.host);
    json["username"] = toJson(value.username);
    json["method"] = toJson(value.method);
    return json;
}

} // namespace tandril

// The id is only one of the inputs: accounts with the same id but different usernames are unequal
// and hash from different input.
std::size_t std::hash<tandril::HostingAccount>::operator()(const tandril::HostingAccount& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.id);
    tandril::hashCombine(seed, value.service);
    tandril::hashCombine(seed, value.host);
    tandril::hashCombine(seed, value.username);
    tandril::hashCombine(seed, value.method);
    return seed;
}
