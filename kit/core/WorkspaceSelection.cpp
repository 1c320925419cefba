#include "core/WorkspaceSelection.h"

namespace tandril {

void fromJson(const Json& json, WorkspaceSelection& value)
{
    value.repositoryID = optionalKey<Uuid>(json, "repositoryID");
    value.worktreeID = optionalKey<std::string>(json, "worktreeID");
}

Json toJson(const WorkspaceSelection& value)
{
    Json json = Json::object();
    putOptional(json, "repositoryID", value.repositoryID);
    putOptional(json, "worktreeID", value.worktreeID);
    return json;
}

} // namespace tandril
