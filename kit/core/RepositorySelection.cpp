/*
 * Reads, writes and hashes a selection made of two folder paths, both required when reading.
 */
#include "core/RepositorySelection.h"

#include "core/Hashing.h"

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

// The paths are hashed as written, with no standardizing, which matches the exact comparison in
// operator==.
std::size_t std::hash<tandril::RepositorySelection>::operator()(
    const tandril::RepositorySelection& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.repositoryPath);
    tandril::hashCombine(seed, value.worktreePath);
    return seed;
}
