#pragma once

// The result of turning a folder the user chose into a repository.

#include "core/Json.h"
#include "core/RepositoryLocation.h"

#include <optional>
#include <functional>
#include <string>

namespace tandril {

struct RepositoryResolution {
    std::string name;
    RepositoryLocation location;
    // The top folder of the worktree that holds the chosen folder, when there is one.
    std::optional<std::string> selectedWorktreePath;

    bool operator==(const RepositoryResolution&) const = default;
};

void fromJson(const Json& json, RepositoryResolution& value);
Json toJson(const RepositoryResolution& value);

} // namespace tandril

template <>
struct std::hash<tandril::RepositoryResolution> {
    std::size_t operator()(const tandril::RepositoryResolution& value) const noexcept;
};
