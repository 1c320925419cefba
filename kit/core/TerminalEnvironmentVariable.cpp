/*
 * Codes one variable as an object with its id, key and value. The texts pass through as stored,
 * neither trimmed nor expanded.
 */
#include "core/TerminalEnvironmentVariable.h"

namespace tandril {

void fromJson(const Json& json, TerminalEnvironmentVariable& value)
{
    value.id = requiredKey<Uuid>(json, "id");
    value.key = requiredKey<std::string>(json, "key");
    value.value = requiredKey<std::string>(json, "value");
}

Json toJson(const TerminalEnvironmentVariable& value)
{
    return Json{{"id", toJson(value.id)}, {"key", value.key}, {"value", value.value}};
}

} // namespace tandril
