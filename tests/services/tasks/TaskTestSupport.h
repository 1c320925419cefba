#pragma once

// Task files in temporary worktrees for the discovery tests.

#include "core/DiscoveredTask.h"
#include "support/WatchTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tandril::testing {

// Writes `relative` below `root`, making its folders; executable files get mode 0755.
inline std::string writeTaskFile(const std::string& root, const std::string& relative, const std::string& content,
                                 bool executable = false)
{
    const auto path = std::filesystem::path(root) / relative;
    std::filesystem::create_directories(path.parent_path());
    writeFile(path.string(), content);
    std::filesystem::permissions(path, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
    return path.string();
}

inline std::vector<std::string> taskNames(const std::vector<DiscoveredTask>& tasks)
{
    std::vector<std::string> names;
    for (const auto& task : tasks) names.push_back(task.name);
    return names;
}

} // namespace tandril::testing
