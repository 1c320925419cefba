#pragma once

#include "core/Repository.h"
#include "core/RepositoryCommand.h"
#include "core/WorkspaceTool.h"

#include <vector>

namespace tandril {

// The three lists that the workspace database holds, in their saved order.
struct WorkspaceDatabaseState {
    std::vector<Repository> repositories;
    std::vector<WorkspaceTool> tools;
    std::vector<RepositoryCommand> repositoryCommands;

    bool operator==(const WorkspaceDatabaseState&) const = default;
};

} // namespace tandril
