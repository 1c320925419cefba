#include "core/AgentWorktreeSearchPaths.h"

#include "core/PathForm.h"

#include <vector>

namespace tandril {

namespace {

std::string normalized(std::string_view path)
{
    if (path.empty() || path.front() != '/') return std::string(path);
    return standardizePath(path);
}

// The root "/" is the first component of an absolute path.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    if (!path.empty() && path.front() == '/') parts.push_back("/");
    std::size_t start = 0;
    while (start <= path.size()) {
        auto slash = path.find('/', start);
        auto end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) parts.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return parts;
}

} // namespace

AgentWorktreeSearchPath::AgentWorktreeSearchPath(std::string_view path) : path(normalized(path)) {}

bool AgentWorktreeSearchPath::contains(std::string_view worktreePath) const
{
    if (path.empty() || path.front() != '/') return false;
    const std::string entry = standardizePath(path);
    const std::string candidate = standardizePath(worktreePath);
    auto entryParts = components(entry);
    auto candidateParts = components(candidate);
    if (candidateParts.size() < entryParts.size()) return false;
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
