#pragma once

#include <string>
#include <string_view>

namespace tandril {

// Where a repository's new worktrees go: a template under a root folder.
struct WorktreePathTemplate {
    static constexpr std::string_view defaultTemplate = "{repo}";
    // The only placeholder replaced.
    static constexpr std::string_view repositoryPlaceholder = "{repo}";

    // Every "{repo}" replaced by the name, split on "/" with empty parts dropped, "." and ".."
    // parts made "_", appended under the standardized root. Nothing can leave the root; a
    // template without parts gives the root. Paths, not URLs; no "~" expansion.
    static std::string resolve(std::string_view rootPath, std::string_view templateText, std::string_view repositoryName);
};

} // namespace tandril
