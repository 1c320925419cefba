/*
 * Flattens the groups into one list of row identities in display order, and hashes an identity
 * over the same four fields that its equality compares.
 */
#include "app/workspace/sidebar/SidebarContentID.h"

#include "core/Hashing.h"

namespace tandril {

std::vector<SidebarContentID> sidebarContentIDs(const std::vector<RepositoryWorktreeGroup>& groups,
                                                const std::unordered_map<Uuid, std::string>& errorsByRepositoryID)
{
    std::vector<SidebarContentID> ids;
    for (const auto& group : groups) {
        ids.push_back(SidebarContentID::repository(group.id()));
        for (auto section : allWorktreeSections) {
            auto worktrees = group.worktrees(section);
            // An empty section adds neither header nor rows. A group with its primary worktree,
            // two more in one other section and no error gives five identities.
            if (worktrees.empty()) continue;
            if (section != WorktreeSection::primary) ids.push_back(SidebarContentID::sectionHeader(group.id(), section));
            for (const auto& worktree : worktrees) ids.push_back(SidebarContentID::worktree(worktree.path));
        }
        if (errorsByRepositoryID.contains(group.id())) ids.push_back(SidebarContentID::error(group.id()));
    }
    return ids;
}

} // namespace tandril

std::size_t std::hash<tandril::SidebarContentID>::operator()(const tandril::SidebarContentID& value) const noexcept
{
    // Fields a kind doesn't use hold the fixed values its factory gave them, so equal identities
    // get equal hashes.
    std::size_t seed = 0;
    tandril::hashCombine(seed, static_cast<int>(value.kind));
    tandril::hashCombine(seed, value.repositoryID);
    tandril::hashCombine(seed, static_cast<int>(value.section));
    tandril::hashCombine(seed, value.path);
    return seed;
}
