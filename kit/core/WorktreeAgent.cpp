/*
 * Maps agents to their raw texts and recognizes an agent from the folder a worktree lies in. A
 * path is made absolute, standardized and split into components, and those are searched for an
 * agent folder followed by "worktrees". Comparing whole components keeps a folder such as
 * "my.claude" from matching.
 */
#include "core/WorktreeAgent.h"

#include "core/PathForm.h"

#include <filesystem>
#include <system_error>

namespace tandril {

std::string_view rawValue(WorktreeAgent agent)
{
    switch (agent) {
    case WorktreeAgent::claude: return "claude";
    case WorktreeAgent::codex: return "codex";
    case WorktreeAgent::copilot: return "copilot";
    }
    return {};
}

std::optional<WorktreeAgent> WorktreeAgentFromRawValue(std::string_view raw)
{
    // Searching through rawValue keeps the two directions in agreement; a new agent must also be
    // listed in allWorktreeAgents to be found. The match is exact, including case.
    for (WorktreeAgent agent : allWorktreeAgents) {
        if (rawValue(agent) == raw) return agent;
    }
    return std::nullopt;
}

std::vector<std::string> standardizedPathComponents(std::string_view path)
{
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        std::error_code error;
        // The error-code overload does not throw when the current folder can't be read; the path
        // is then taken relative to "/".
        auto current = std::filesystem::current_path(error);
        absolute = appendingPath(error ? std::string("/") : current.string(), absolute);
    }
    std::string standardized = standardizePath(absolute);
    std::vector<std::string> components{"/"};
    // The root is already in the list, so the scan starts after the leading slash.
    std::size_t start = 1;
    while (start < standardized.size()) {
        std::size_t end = standardized.find('/', start);
        if (end == std::string::npos) end = standardized.size();
        if (end > start) components.emplace_back(standardized.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

std::optional<WorktreeAgent> WorktreeAgentFromPath(std::string_view worktreePath)
{
    auto components = standardizedPathComponents(worktreePath);
    // i + 2 < n: a worktree must lie below the agent's "worktrees" folder.
    for (std::size_t i = 0; i + 2 < components.size(); ++i) {
        // The search runs from the root down, so the outermost agent folder wins.
        // "/a/.codex/worktrees/x" has 5 components and matches at i = 2; without "x" there are 4
        // and the loop ends before that.
        if (components[i + 1] != "worktrees") continue;
        if (components[i] == ".claude") return WorktreeAgent::claude;
        if (components[i] == ".codex") return WorktreeAgent::codex;
        if (components[i] == ".copilot") return WorktreeAgent::copilot;
    }
    return std::nullopt;
}

} // namespace tandril
