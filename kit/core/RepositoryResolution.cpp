#include "core/RepositoryResolution.h"

namespace tandril {

void fromJson(const Json& json, RepositoryResolution& value)
{
    value.name = requiredKey<std::string>(json, "name");
    value.location = requiredKey<RepositoryLocation>(json, "location");
    value.selectedWorktreePath = optionalKey<std::string>(json, "selectedWorktreePath");
}

Json toJson(const RepositoryResolution& value)
{
    Json json = Json::object();
    json["name"] = value.name;
    json["location"] = toJson(value.location);
    putOptional(json, "selectedWorktreePath", value.selectedWorktreePath);
    return json;
}

} // namespace tandril
