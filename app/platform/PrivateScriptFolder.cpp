/*
 * Finds a folder that only this user can enter, trying the runtime folder first and a temporary
 * one second. A folder that already exists is handed out only after isPrivateFolder has passed it,
 * on each call anew. An empty result means that neither place worked.
 */
#include "app/platform/PrivateScriptFolder.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

// A folder of ours only: lstat does not follow a planted link.
bool isPrivateFolder(const std::string& path)
{
    struct stat info {};
    // Mask 077 covers the group and other bits: 0700 passes, 0750 leaves 050 and fails.
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

std::optional<std::string> runtimeFolder(const ProcessEnvironment& environment)
{
    auto runtime = environment.find("XDG_RUNTIME_DIR");
    if (runtime == environment.end() || !runtime->second.starts_with('/')) return std::nullopt;
    std::string folder = runtime->second;
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/tandril";
    // An existing folder is no failure here, since the check below decides whether it may be used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    return isPrivateFolder(folder) ? std::optional<std::string>(folder) : std::nullopt;
}

std::optional<std::string> temporaryFolder(const ProcessEnvironment& environment)
{
    // One folder per temporary folder for the process's lifetime, not one per script.
    static std::mutex mutex;
    static std::map<std::string, std::string> made;
    std::lock_guard lock(mutex);
    auto temporary = environment.find("TMPDIR");
    std::string base = temporary != environment.end() && temporary->second.starts_with('/') ? temporary->second : "/tmp";
    if (base.size() > 1 && base.back() == '/') base.pop_back();
    // A remembered folder that has since been removed or opened to others fails the check, and a
    // new one is made.
    if (auto known = made.find(base); known != made.end() && isPrivateFolder(known->second)) return known->second;
    std::string pattern = base + "/tandril-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (!::mkdtemp(pattern.data())) return std::nullopt;
    made[base] = pattern;
    return pattern;
}

} // namespace

std::optional<std::string> privateScriptFolder(const ProcessEnvironment& environment)
{
    if (auto folder = runtimeFolder(environment)) return folder;
    return temporaryFolder(environment);
}

} // namespace tandril
