/*
 * Turns path text into forms that can be compared, split and joined. Most functions work on the
 * characters alone; only the symlink, existence, current-folder and home lookups ask the system.
 * canonicalPath chains the others: it makes the path absolute, resolvingSymlinks standardizes it
 * and resolves links, and pathForm trims the end. Comparisons such as pathLiesWithin look at exact
 * characters, so both arguments need to be in the same form beforehand.
 */
#include "core/PathForm.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace tandril {

std::string pathForm(std::string_view path)
{
    std::string result(path);
    while (result.size() >= 2 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

// Splits at "/" and keeps a stack of parts, so "/a/./b//../c" becomes "/a/c". The parts are views
// into `path`, copied only when the result is joined. Empty input stays empty, while a relative
// path that cancels out, such as "a/..", becomes ".".
std::string standardizePath(std::string_view path)
{
    if (path.empty()) return {};
    const bool absolute = path.front() == '/';
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == ".") {
            // skip
        } else if (part == "..") {
            // A ".." already on the stack cannot be cancelled, so "../../x" keeps both. At the
            // root of an absolute path there is nothing to remove and the ".." is dropped.
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!absolute) {
                parts.push_back(part);
            }
        } else {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) result.push_back('/');
        result.append(parts[i]);
    }
    if (result.empty()) result = absolute ? "/" : ".";
    return result;
}

std::string resolvingSymlinks(std::string_view path)
{
    std::string standardized = standardizePath(path);
    if (standardized.empty() || standardized.front() != '/') return standardized;
    // Find the longest existing prefix that realpath can resolve.
    std::string prefix = standardized;
    std::string rest;
    // Each failed realpath moves the last component from `prefix` to the front of `rest`. If
    // "/link" points to "/data" and "new/file" does not exist below it, "/link/new/file" fails
    // twice, then gives "/data/new/file". The walk ends at "/" because deletingLastPathComponent
    // of an absolute path never goes above it.
    while (true) {
        char buffer[PATH_MAX];
        if (::realpath(prefix.c_str(), buffer) != nullptr) {
            std::string resolved(buffer);
            if (!rest.empty()) resolved = appendingPath(resolved, rest);
            return standardizePath(resolved);
        }
        if (prefix == "/") return standardized;
        std::string last = lastPathComponent(prefix);
        rest = rest.empty() ? last : last + "/" + rest;
        prefix = deletingLastPathComponent(prefix);
    }
}

bool isSameFolder(std::string_view a, std::string_view b)
{
    return resolvingSymlinks(a) == resolvingSymlinks(b);
}

std::string canonicalPath(std::string_view path)
{
    std::string absolute(path);
    if (absolute.empty() || absolute.front() != '/') {
        char buffer[PATH_MAX];
        const char* current = ::getcwd(buffer, sizeof buffer);
        // An empty path therefore means the current folder itself, since appending nothing returns
        // the folder unchanged.
        absolute = appendingPath(current != nullptr ? current : "/", absolute);
    }
    return pathForm(resolvingSymlinks(absolute));
}

bool pathLiesWithin(std::string_view path, std::string_view folder)
{
    if (path == folder) return true;
    // The root needs its own case: it already ends in "/", so the separator test below would look
    // one character too far.
    if (folder == "/") return path.starts_with('/');
    // For folder "/a/b", the path "/a/bc" has "c" at index 4 and is refused, while "/a/b/c" has
    // "/" there.
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

bool somethingExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

std::string nearestExistingDirectory(std::string_view path)
{
    std::string candidate = pathForm(standardizePath(path));
    // A relative path shrinks to "" and also ends in the "/" answer. Files on the way are passed
    // over because only directories count.
    while (!candidate.empty() && candidate != "/") {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return candidate;
        candidate = deletingLastPathComponent(candidate);
    }
    return "/";
}

std::string appendingPath(std::string_view folder, std::string_view component)
{
    std::string result(folder);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (component.empty()) return result;
    if (result.empty()) return std::string(component);
    if (result.back() != '/') result.push_back('/');
    result.append(component);
    return result;
}

std::string lastPathComponent(std::string_view path)
{
    std::string trimmed = pathForm(path);
    if (trimmed == "/") return "/";
    auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string deletingLastPathComponent(std::string_view path)
{
    std::string trimmed = pathForm(path);
    auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return trimmed.substr(0, slash);
}

std::string shellQuoted(std::string_view operand)
{
    std::string out = "'";
    for (char c : operand) {
        if (c == '\'') {
            // Closes the quoted text, adds a double-quoted single quote and opens again, as
            // nothing can be escaped inside single quotes.
            out.append("'\"'\"'");
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

std::string homeDirectory()
{
    // An empty HOME counts as unset.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return pathForm(home);
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return pathForm(entry->pw_dir);
    }
    return "/";
}

} // namespace tandril
