#pragma once

#include <string>
#include <string_view>

namespace tandril {

// The canonical form of a watched path: standardized (a relative path taken from the current
// folder), symbolic links of the part that exists resolved, a missing tail kept as written, no
// trailing "/". Paths given to git and to the watcher are compared in this form.
std::string canonicalPath(std::string_view path);

// The first folder that exists at the path or above it; "/" when none does.
std::string nearestExistingDirectory(std::string_view path);

// Whether anything (followed through symbolic links) exists at the path.
bool somethingExists(const std::string& path);

} // namespace tandril
