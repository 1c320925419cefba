#pragma once

#include "core/Json.h"

#include <functional>
#include <optional>
#include <string>

namespace tandril {

enum class RepositoryStorage { standard, bare };
TANDRIL_RAW_ENUM_DECLARE(RepositoryStorage)

// Marks a bare repository kept in a project folder beside its linked worktrees.
struct BrakelMetadata {
    std::optional<std::string> configurationPath;

    bool operator==(const BrakelMetadata&) const = default;
};

struct RepositoryLocation {
    std::string gitCommonDirectoryPath;
    std::string projectRootPath;
    std::optional<std::string> primaryWorktreePath; // absent for bare repositories
    RepositoryStorage storage = RepositoryStorage::standard;
    std::optional<BrakelMetadata> brakel;

    // The location of the oldest workspace records: one folder serves as git common
    // directory, project root and primary worktree; corrected at the next re-resolution.
    static RepositoryLocation singlePath(const std::string& path);

    bool operator==(const RepositoryLocation&) const = default;
};

void fromJson(const Json& json, BrakelMetadata& value);
Json toJson(const BrakelMetadata& value);
void fromJson(const Json& json, RepositoryLocation& value);
Json toJson(const RepositoryLocation& value);

} // namespace tandril

template <>
struct std::hash<tandril::BrakelMetadata> {
    std::size_t operator()(const tandril::BrakelMetadata& value) const noexcept;
};

template <>
struct std::hash<tandril::RepositoryLocation> {
    std::size_t operator()(const tandril::RepositoryLocation& value) const noexcept;
};
