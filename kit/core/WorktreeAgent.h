#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandril {

// The coding agent that made a worktree.
enum class WorktreeAgent { claude, codex, copilot };

inline constexpr std::array<WorktreeAgent, 3> allWorktreeAgents{WorktreeAgent::claude, WorktreeAgent::codex,
                                                                WorktreeAgent::copilot};

std::string_view rawValue(WorktreeAgent agent);
std::optional<WorktreeAgent> WorktreeAgentFromRawValue(std::string_view raw);

// The agent whose worktree folder (".claude/worktrees", ".codex/worktrees" or
// ".copilot/worktrees", at any depth, with a worktree below it) holds the path.
std::optional<WorktreeAgent> WorktreeAgentFromPath(std::string_view worktreePath);

// The path made absolute against the current folder, standardized lexically (symbolic links
// kept) and split into components; "/" is the first component of an absolute path.
std::vector<std::string> standardizedPathComponents(std::string_view path);

} // namespace tandril
