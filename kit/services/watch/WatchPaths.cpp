/*
 * Brings different spellings of a location to one form and probes the file system with stat, which
 * follows symbolic links.
 */
#include "services/watch/WatchPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "core/PathForm.h"

namespace tandril {

bool somethingExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string canonicalPath(std::string_view path)
{
    std::string absolute(path);
    // An empty path counts as relative, and "/" stands in when the current folder cannot be read.
    if (absolute.empty() || absolute.front() != '/') {
        char buffer[PATH_MAX];
        const char* current = ::getcwd(buffer, sizeof buffer);
        absolute = appendingPath(current != nullptr ? current : "/", absolute);
    }
    return pathForm(resolvingSymlinks(standardizePath(absolute)));
}

std::string nearestExistingDirectory(std::string_view path)
{
    std::string candidate = pathForm(standardizePath(path));
    // With only the folder "/a" present, "/a/b/c" is tried, then "/a/b", then "/a". A plain file
    // on the way does not count.
    while (!candidate.empty() && candidate != "/") {
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return candidate;
        candidate = deletingLastPathComponent(candidate);
    }
    return "/";
}

} // namespace tandril
