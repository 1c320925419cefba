/*
 * Converts an output piece to and from a JSON object such as {"stream": "standardError", "text":
 * "done"}. Both keys are required on reading, so a change to either must be made in both
 * directions.
 */
#include "services/commands/RepositoryCommandOutput.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(RepositoryCommandOutputStream,
                        {RepositoryCommandOutputStream::standardOutput, "standardOutput"},
                        {RepositoryCommandOutputStream::standardError, "standardError"})

void fromJson(const Json& json, RepositoryCommandOutput& value)
{
    value.stream = requiredKey<RepositoryCommandOutputStream>(json, "stream");
    value.text = requiredKey<std::string>(json, "text");
}

Json toJson(const RepositoryCommandOutput& value)
{
    return Json{{"stream", toJson(value.stream)}, {"text", value.text}};
}

} // namespace tandril
