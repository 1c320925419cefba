/*
 * Keeps per-repository worktree options beside workspace defaults, sorts worktrees into sidebar
 * sections and converts the whole to and from JSON. Changes to a repository's rules or pins read
 * its current options, or empty ones, and store a full replacement through setOptions. Lookups go
 * through find, so asking about an unknown repository adds nothing to the map.
 */
#include "core/WorktreeOrganization.h"

#include "core/WorktreeAgent.h"

namespace tandril {

RepositoryWorktreeOptions WorktreeOrganization::options(const Uuid& repositoryID) const
{
    auto it = repositories.find(repositoryID);
    return it == repositories.end() ? RepositoryWorktreeOptions{} : it->second;
}

void WorktreeOrganization::setOptions(RepositoryWorktreeOptions options, const Uuid& repositoryID)
{
    repositories[repositoryID] = std::move(options);
}

// An entry alone is not an override: a repository that only has pins still follows the defaults.
StaleWorktreeRules WorktreeOrganization::rules(const Uuid& repositoryID) const
{
    auto it = repositories.find(repositoryID);
    if (it != repositories.end() && it->second.staleRules) return *it->second.staleRules;
    return defaults;
}

void WorktreeOrganization::setRules(const StaleWorktreeRules& rules, const Uuid& repositoryID)
{
    // The options are replaced as a whole, so the current pins are carried over; otherwise setting
    // rules would unpin everything.
    setOptions(RepositoryWorktreeOptions{options(repositoryID).pinnedPaths, rules}, repositoryID);
}

void WorktreeOrganization::resetRulesToDefaults(const Uuid& repositoryID)
{
    // The entry stays in the map with its pins, and the empty rules make the lookup fall back to
    // the defaults again.
    setOptions(RepositoryWorktreeOptions{options(repositoryID).pinnedPaths, std::nullopt}, repositoryID);
}

void WorktreeOrganization::togglePinned(const std::string& worktreePath, const Uuid& repositoryID)
{
    // editOptions writes its copy back, so the first toggle for an unknown repository creates its
    // entry.
    editOptions(repositoryID, [&](RepositoryWorktreeOptions& value) {
        value.setPinned(!value.isPinned(worktreePath), worktreePath);
    });
}

WorktreeSection WorktreeOrganization::section(const WorktreeSnapshot& worktree, const Uuid& repositoryID,
                                              const std::vector<AgentWorktreeSearchPath>& searchPaths) const
{
    // The tests run from strongest to weakest: a pinned primary worktree stays in primary, and a
    // pinned agent worktree shows under pinned.
    if (worktree.role == WorktreeRole::primary) return WorktreeSection::primary;
    auto entry = repositories.find(repositoryID);
    if (entry != repositories.end() && entry->second.isPinned(worktree.path)) return WorktreeSection::pinned;
    if (WorktreeAgentFromPath(worktree.path)) return WorktreeSection::agents;
    for (const auto& searchPath : searchPaths) {
        if (searchPath.contains(worktree.path)) return WorktreeSection::agents;
    }
    return WorktreeSection::worktrees;
}

void fromJson(const Json& json, WorktreeOrganization& value)
{
    value.defaults = requiredKey<StaleWorktreeRules>(json, "defaults");
    // The map is an object keyed by the repositories' identifiers.
    auto entries = requiredKey<std::map<std::string, RepositoryWorktreeOptions>>(json, "repositories");
    // The decoded entries replace the old ones rather than merging with them.
    value.repositories.clear();
    for (auto& [key, options] : entries) {
        // Keys arrive as plain text, so each is parsed here and a bad one is reported with its
        // place in the document. If two keys parse to the same identifier, the later one in string
        // order wins.
        auto id = Uuid::parse(key);
        if (!id) {
            throw JsonDecodingError(JsonDecodingError::Kind::dataCorrupted,
                                    "Attempted to decode UUID from invalid UUID string.", {"repositories", key});
        }
        value.repositories[*id] = std::move(options);
    }
    value.selectedRepositoryID = optionalKey<Uuid>(json, "selectedRepositoryID");
    value.sidebarScrollOffset = requiredKey<double>(json, "sidebarScrollOffset");
}

Json toJson(const WorktreeOrganization& value)
{
    Json json = Json::object();
    json["defaults"] = toJson(value.defaults);
    Json repositories = Json::object();
    // Identifiers are written as text because JSON object keys must be strings; fromJson parses
    // them back.
    for (const auto& [id, options] : value.repositories) repositories[id.toString()] = toJson(options);
    json["repositories"] = std::move(repositories);
    putOptional(json, "selectedRepositoryID", value.selectedRepositoryID);
    json["sidebarScrollOffset"] = toJson(value.sidebarScrollOffset);
    return json;
}

} // namespace tandril
