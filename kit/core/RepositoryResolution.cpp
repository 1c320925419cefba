/*
 * Converts the outcome of resolving a chosen folder to and from JSON and hashes it, leaving the
 * nested location to its own functions. Key names must stay the same in both directions.
 */
#include "core/RepositoryResolution.h"

#include "core/Hashing.h"

namespace tandril {

void fromJson(const Json& json, RepositoryResolution& value)
{
    value.name = requiredKey<std::string>(json, "name");
    value.location = requiredKey<RepositoryLocation>(json, "location");
    // Optional, because the chosen folder need not lie in a worktree.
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

// Hashes all three compared fields in a fixed order, so equal resolutions give equal hashes.
std::size_t std::hash<tandril::RepositoryResolution>::operator()(
    const tandril::RepositoryResolution& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.name);
    tandril::hashCombine(seed, value.location);
    tandril::hashCombine(seed, value.selectedWorktreePath);
    return seed;
}
