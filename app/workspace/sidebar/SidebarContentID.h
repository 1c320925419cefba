#pragma once

// The identity of one row of the sidebar outline, and the ordered row identities of a list of
// groups: the outline reloads only when that list changes.

#include "app/workspace/sidebar/RepositoryWorktreeGroup.h"

#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tandril {

struct SidebarContentID {
    enum class Kind { repository, section, worktree, error };

    Kind kind = Kind::repository;
    Uuid repositoryID;                                   // repository, section, error
    WorktreeSection section = WorktreeSection::primary; // section
    std::string path;                                    // worktree (its path alone identifies it)

    static SidebarContentID repository(const Uuid& id) { return {Kind::repository, id, WorktreeSection::primary, {}}; }
    static SidebarContentID sectionHeader(const Uuid& id, WorktreeSection section) { return {Kind::section, id, section, {}}; }
    static SidebarContentID worktree(std::string path) { return {Kind::worktree, Uuid(), WorktreeSection::primary, std::move(path)}; }
    static SidebarContentID error(const Uuid& id) { return {Kind::error, id, WorktreeSection::primary, {}}; }

    bool operator==(const SidebarContentID&) const = default;
};

// For each group: its header; then per section in order, a section header (never for the
// primary section) and its worktrees; then the error row when the repository has an error.
std::vector<SidebarContentID> sidebarContentIDs(const std::vector<RepositoryWorktreeGroup>& groups,
                                                const std::unordered_map<Uuid, std::string>& errorsByRepositoryID);

} // namespace tandril

template <>
struct std::hash<tandril::SidebarContentID> {
    std::size_t operator()(const tandril::SidebarContentID& value) const noexcept;
};
