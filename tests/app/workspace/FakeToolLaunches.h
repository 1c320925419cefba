#pragma once

#include "app/workspace/WorkspaceActivityModel.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandril::testing {

// Tool launches that end when the test says so.
struct FakeToolLaunches {
    struct Launch {
        WorkspaceTool tool;
        std::string worktreePath;
        std::function<void(std::optional<std::string>)> done;
    };
    std::vector<Launch> started;

    WorkspaceActivityModel::Launcher launcher()
    {
        return [this](const WorkspaceTool& tool, const WorktreeContext& context, const TerminalSettings&,
                      std::function<void(std::optional<std::string>)> done) {
            started.push_back({tool, context.worktree.path, std::move(done)});
        };
    }
    // Ends launch `index`: successfully without a failure text.
    void finish(std::size_t index, std::optional<std::string> failure = std::nullopt)
    {
        std::exchange(started.at(index).done, nullptr)(std::move(failure));
    }
};

} // namespace tandril::testing
