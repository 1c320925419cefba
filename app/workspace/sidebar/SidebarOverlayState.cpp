/*
 * Picks the empty state from two counts and the filter; repositories without groups and without a
 * filter still give none.
 */
#include "app/workspace/sidebar/SidebarOverlayState.h"

namespace tandril {

SidebarOverlayState sidebarOverlayState(std::size_t repositoryCount, std::size_t groupCount, const std::string& filter)
{
    if (repositoryCount == 0) return SidebarOverlayState::noRepositories;
    if (groupCount == 0 && !filter.empty()) return SidebarOverlayState::noFilterMatches;
    return SidebarOverlayState::none;
}

} // namespace tandril
