/*
 * Reads and writes the rules as a JSON object of five keys. Reading asks for each of them through
 * requiredKey, so the defaults in the struct do not fill in for an absent key, and both directions
 * must spell the keys alike.
 */
#include "core/StaleWorktreeRules.h"

namespace tandril {

void fromJson(const Json& json, StaleWorktreeRules& value)
{
    value.merged = requiredKey<bool>(json, "merged");
    value.closed = requiredKey<bool>(json, "closed");
    value.deletedRemote = requiredKey<bool>(json, "deletedRemote");
    value.inactive = requiredKey<bool>(json, "inactive");
    value.inactivityDays = requiredKey<std::int64_t>(json, "inactivityDays");
}

Json toJson(const StaleWorktreeRules& value)
{
    Json json = Json::object();
    json["merged"] = toJson(value.merged);
    json["closed"] = toJson(value.closed);
    json["deletedRemote"] = toJson(value.deletedRemote);
    json["inactive"] = toJson(value.inactive);
    json["inactivityDays"] = toJson(value.inactivityDays);
    return json;
}

} // namespace tandril
