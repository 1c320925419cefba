/*
 * Holds a folder in one standard form and tests whether a worktree lies in it. Decoding goes
 * through the same constructor as direct creation, so equality, hashing and contains all see the
 * normalized text.
 */
#include "core/AgentWorktreeSearchPaths.h"

#include "core/Hashing.h"
#include "core/PathForm.h"
#include "core/WorktreeAgent.h"

namespace tandril {

namespace {

std::string normalized(std::string_view path)
{
    if (path.empty() || path.front() != '/') return std::string(path);
    return standardizePath(path);
}

} // namespace

AgentWorktreeSearchPath::AgentWorktreeSearchPath(std::string_view path) : path(normalized(path)) {}

bool AgentWorktreeSearchPath::contains(std::string_view worktreePath) const
{
    if (path.empty() || path.front() != '/') return false;
    // A relative worktree path is read against the current folder, as the agent-folder test does.
    auto entryParts = standardizedPathComponents(path);
    auto candidateParts = standardizedPathComponents(worktreePath);
    // Guards the loop below, which indexes both lists up to the entry's length.
    if (candidateParts.size() < entryParts.size()) return false;
    // Comparing whole components lets "/a/b" match "/a/b/c" and "/a/b" itself, but not "/a/bc",
    // which a plain text prefix test would accept.
    for (std::size_t index = 0; index < entryParts.size(); ++index) {
        if (entryParts[index] != candidateParts[index]) return false;
    }
    return true;
}

void fromJson(const Json& json, AgentWorktreeSearchPath& value)
{
    value = AgentWorktreeSearchPath(requiredKey<std::string>(json, "path"));
}

Json toJson(const AgentWorktreeSearchPath& value)
{
    return Json{{"path", value.path}};
}

} // namespace tandril

std::size_t std::hash<tandril::AgentWorktreeSearchPath>::operator()(const tandril::AgentWorktreeSearchPath& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.path);
    return seed;
}
