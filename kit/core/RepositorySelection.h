/*
 * Pairs a repository folder with a worktree folder as a plain value that can be compared, stored
 * as JSON and used as a hash key.
 */
#pragma once

#include "core/Json.h"

#include <functional>
#include <string>

namespace tandril {

// One worktree of one repository, named by folders.
struct RepositorySelection {
    std::string repositoryPath;
    std::string worktreePath;

    // Compares text exactly: "/a" and "/a/" make different selections.
    bool operator==(const RepositorySelection&) const = default;
};

void fromJson(const Json& json, RepositorySelection& value);
Json toJson(const RepositorySelection& value);

} // namespace tandril

template <>
struct std::hash<tandril::RepositorySelection> {
    std::size_t operator()(const tandril::RepositorySelection& value) const noexcept;
};
