#pragma once

// What the git service prepares before a worktree is created: the branches to choose from, the
// default starting point, where new worktrees go and the repository's Brakel configuration.

#include "core/BrakelConfiguration.h"
#include "core/Json.h"
#include "core/WorktreeReference.h"

#include <functional>
#include <string>
#include <vector>

namespace tandril {

struct WorktreeCreationPreparation {
    std::string commandDirectoryPath;
    std::string defaultStartingPoint;
    std::vector<WorktreeReference> references; // local ones first, then remote ones
    std::string destinationDirectoryPath;
    BrakelConfigurationLoad brakelConfiguration;

    // The local references in order, as creation branches; remote ones are left out.
    std::vector<WorktreeCreationBranch> branches() const;

    bool operator==(const WorktreeCreationPreparation&) const = default;
};

void fromJson(const Json& json, WorktreeCreationPreparation& value);
Json toJson(const WorktreeCreationPreparation& value);

} // namespace tandril

template <>
struct std::hash<tandril::WorktreeCreationPreparation> {
    std::size_t operator()(const tandril::WorktreeCreationPreparation& value) const noexcept;
};
