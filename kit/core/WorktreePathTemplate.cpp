/*
 * Builds a worktree folder path by filling in the template first, then appending its parts one by
 * one to the standardized root.
 */
#include "core/WorktreePathTemplate.h"

#include "core/PathForm.h"

namespace tandril {

std::string WorktreePathTemplate::resolve(std::string_view rootPath, std::string_view templateText,
                                          std::string_view repositoryName)
{
    std::string filled;
    // Inserted text is not scanned again, so a repository named "{repo}" is kept literally.
    for (std::size_t index = 0; index < templateText.size();) {
        if (templateText.substr(index).starts_with(repositoryPlaceholder)) {
            filled += repositoryName;
            index += repositoryPlaceholder.size();
        } else {
            filled.push_back(templateText[index++]);
        }
    }
    std::string result = standardizePath(rootPath);
    std::size_t start = 0;
    while (start <= filled.size()) {
        std::size_t end = filled.find('/', start);
        if (end == std::string::npos) end = filled.size();
        std::string part = filled.substr(start, end - start);
        // Splitting follows the filling, so slashes and dots in the repository name are treated
        // alike: "../{repo}" with the name "a/b" appends "_", "a" and "b".
        if (!part.empty()) result = appendingPath(result, part == "." || part == ".." ? "_" : part);
        start = end + 1;
    }
    return standardizePath(result);
}

} // namespace tandril
