#include "core/RepositorySelection.h"

namespace tandril {

void fromJson(const Json& json, RepositorySelection& value)
{
    value.repositoryPath = requiredKey<std::string>(json, "repositoryPath");
    value.worktreePath = requiredKey<std::string>(json, "worktreePath");
}

Json toJson(const RepositorySelection& value)
{
    return Json{{"repositoryPath", value.repositoryPath}, {"worktreePath", value.worktreePath}};
}

} // namespace tandril
