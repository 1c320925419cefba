#pragma once

#include <cstddef>
#include <string>

namespace tandril {

// Which empty state covers the sidebar's outline.
enum class SidebarOverlayState { none, noRepositories, noFilterMatches };

// No repositories wins over any filter; a filter that left no group is the second case.
SidebarOverlayState sidebarOverlayState(std::size_t repositoryCount, std::size_t groupCount, const std::string& filter);

} // namespace tandril
