#pragma once

#include "app/workspace/WorkspaceActivityModel.h"
#include "app/workspace/commands/CommandRunModel.h"

#include <chrono>
#include <thread>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tandril::testing {

// A command run that lasts until it is stopped, then succeeds.
inline CommandRunModel::LaunchOperation runUntilStopped()
{
    return [](const RunnableCommand& command, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
              const CommandRunModel::OutputHandler&, std::stop_token stop) {
        while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ToolLaunchResult(command.name, ToolLaunchResult::Kind::success, "");
    };
}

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
