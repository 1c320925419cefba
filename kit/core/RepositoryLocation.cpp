/*
 * Converts repository locations and their optional Brakel metadata to and from JSON, and hashes
 * both. The location's functions hand the nested metadata to the metadata's own pair, so each type
 * decides its own keys. singlePath builds a complete location from one folder, for records that
 * hold nothing more.
 */
#include "core/RepositoryLocation.h"

#include "core/Hashing.h"

namespace tandril {

// These texts are the raw values paired with the two storage kinds; changing one affects data
// already written with it.
TANDRIL_RAW_ENUM_DEFINE(RepositoryStorage, {RepositoryStorage::standard, "standard"},
                        {RepositoryStorage::bare, "bare"})

RepositoryLocation RepositoryLocation::singlePath(const std::string& path)
{
    // The values follow the declaration order of the struct's fields, and the first three share a
    // type, so reordering those fields would silently swap paths.
    return RepositoryLocation{path, path, path, RepositoryStorage::standard, std::nullopt};
}

void fromJson(const Json& json, BrakelMetadata& value)
{
    value.configurationPath = optionalKey<std::string>(json, "configurationPath");
}

// Starting from an object matters when there is no configuration path: the metadata still has a
// value of its own, and its presence alone marks a location as Brakel.
Json toJson(const BrakelMetadata& value)
{
    Json json = Json::object();
    putOptional(json, "configurationPath", value.configurationPath);
    return json;
}

// Both directory paths and the storage kind are required. The primary worktree and the Brakel
// metadata may be missing.
void fromJson(const Json& json, RepositoryLocation& value)
{
    value.gitCommonDirectoryPath = requiredKey<std::string>(json, "gitCommonDirectoryPath");
    value.projectRootPath = requiredKey<std::string>(json, "projectRootPath");
    value.primaryWorktreePath = optionalKey<std::string>(json, "primaryWorktreePath");
    value.storage = requiredKey<RepositoryStorage>(json, "storage");
    value.brakel = optionalKey<BrakelMetadata>(json, "brakel");
}

Json toJson(const RepositoryLocation& value)
{
    Json json = Json::object();
    json["gitCommonDirectoryPath"] = value.gitCommonDirectoryPath;
    json["projectRootPath"] = value.projectRootPath;
    putOptional(json, "primaryWorktreePath", value.primaryWorktreePath);
    json["storage"] = toJson(value.storage);
    putOptional(json, "brakel", value.brakel);
    return json;
}

} // namespace tandril

std::size_t std::hash<tandril::BrakelMetadata>::operator()(const tandril::BrakelMetadata& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.configurationPath);
    return seed;
}

// Covers the same five fields that the defaulted operator== compares, so equal locations hash
// equally. A new field that takes part in equality may be left out here, but one excluded from
// equality must not be added.
std::size_t std::hash<tandril::RepositoryLocation>::operator()(const tandril::RepositoryLocation& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.gitCommonDirectoryPath);
    tandril::hashCombine(seed, value.projectRootPath);
    tandril::hashCombine(seed, value.primaryWorktreePath);
    tandril::hashCombine(seed, value.storage);
    tandril::hashCombine(seed, value.brakel);
    return seed;
}
