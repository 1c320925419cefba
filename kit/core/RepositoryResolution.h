#pragma once

#include "core/Json.h"
#include "core/RepositoryLocation.h"

#include <optional>
#include <string>

namespace tandril {

// The result of turning a folder the user chose into a repository.
struct RepositoryResolution {
    std::string name; // the display name for a repository made from it
    RepositoryLocation location;
    std::optional<std::string> selectedWorktreePath; // the worktree holding the chosen folder

    bool operator==(const RepositoryResolution&) const = default;
};

void fromJson(const Json& json, RepositoryResolution& value);
Json toJson(const RepositoryResolution& value);

} // namespace tandril
