#pragma once

#include <string>
#include <string_view>

namespace tandril {

// The path form of a folder or file: trailing "/" removed one at a time while the text has at
// least two characters ("/" stays "/").
std::string pathForm(std::string_view path);

// Lexically standardized: "." parts dropped, ".." removes the part before it, repeated "/"
// folded; a relative path stays relative. "/.." is "/".
std::string standardizePath(std::string_view path);

// Resolves symbolic links in the longest existing prefix, then standardizes.
std::string resolvingSymlinks(std::string_view path);

// Two paths name the same folder when both, symbolic links resolved and standardized, are equal.
bool isSameFolder(std::string_view a, std::string_view b);

// The canonical form in which paths given to git and to the file watcher are compared:
// standardized (a relative path taken from the current folder), symbolic links of the part that
// exists resolved, a missing tail kept as written, no trailing "/".
std::string canonicalPath(std::string_view path);

// `path` lies within `folder` when it equals it or continues it after a "/" (exact characters,
// so a sibling whose name merely begins with the folder's does not); everything lies within "/".
bool pathLiesWithin(std::string_view path, std::string_view folder);

// Whether anything (followed through symbolic links) exists at the path; never for "".
bool somethingExists(const std::string& path);

// The first folder that exists at the path or above it; "/" when none does.
std::string nearestExistingDirectory(std::string_view path);

// Appends a component (or relative path) to a folder path.
std::string appendingPath(std::string_view folder, std::string_view component);

// The last component ("" for "/"), and the folder holding it.
std::string lastPathComponent(std::string_view path);
std::string deletingLastPathComponent(std::string_view path);

// The shell quoting rule: the operand in single quotes, each single quote inside as '"'"'.
std::string shellQuoted(std::string_view operand);

// The user's home folder: HOME, else the password database.
std::string homeDirectory();

} // namespace tandril
