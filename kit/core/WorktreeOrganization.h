#pragma once

#include "core/AgentWorktreeSearchPaths.h"
#include "core/Json.h"
#include "core/RepositoryWorktreeOptions.h"
#include "core/StaleWorktreeRules.h"
#include "core/Uuid.h"
#include "core/WorktreeSection.h"
#include "core/WorktreeSnapshot.h"

#include <map>
#include <optional>
#include <vector>

namespace tandril {

// The workspace's worktree organization: default stale rules, per-repository pins and rule
// overrides, and two pieces of sidebar state. Persisted as the "-Organization.json" file.
struct WorktreeOrganization {
    StaleWorktreeRules defaults;
    std::map<Uuid, RepositoryWorktreeOptions> repositories;
    std::optional<Uuid> selectedRepositoryID;
    double sidebarScrollOffset = 0;

    // The repository's entry, or empty options; reading never creates an entry.
    RepositoryWorktreeOptions options(const Uuid& repositoryID) const;
    void setOptions(RepositoryWorktreeOptions options, const Uuid& repositoryID);

    // The repository's override, else the defaults.
    StaleWorktreeRules rules(const Uuid& repositoryID) const;
    // Always stores an override, also when the rules equal the defaults, so a later change of
    // the defaults does not reach this repository until it is returned to them.
    void setRules(const StaleWorktreeRules& rules, const Uuid& repositoryID);

    // Read, change and write back in one access, as an editor bound to them does.
    template <class Edit>
    void editOptions(const Uuid& repositoryID, Edit&& edit)
    {
        RepositoryWorktreeOptions value = options(repositoryID);
        edit(value);
        setOptions(std::move(value), repositoryID);
    }
    template <class Edit>
    void editRules(const Uuid& repositoryID, Edit&& edit)
    {
        StaleWorktreeRules value = rules(repositoryID);
        edit(value);
        setRules(value, repositoryID);
    }

    // Drops the repository's override, keeping its pins.
    void resetRulesToDefaults(const Uuid& repositoryID);
    // Pins an unpinned worktree and unpins a pinned one.
    void togglePinned(const std::string& worktreePath, const Uuid& repositoryID);

    // The sidebar section of a worktree: primary, then a pin, then an agent's folder or a
    // search path (in order), else the plain worktrees.
    WorktreeSection section(const WorktreeSnapshot& worktree, const Uuid& repositoryID,
                            const std::vector<AgentWorktreeSearchPath>& searchPaths) const;

    bool operator==(const WorktreeOrganization&) const = default;
};

void fromJson(const Json& json, WorktreeOrganization& value);
Json toJson(const WorktreeOrganization& value);

} // namespace tandril
