/*
 * Builds lists of worktree-relative paths where mise may keep its configuration, ordered so that
 * later entries override earlier ones. The environments are fixed at construction; after that the
 * methods change nothing and read the conf.d folders from disk on each call. configurationFiles
 * joins four groups: shared files, files of the environments, local files, and local files of the
 * environments. watchedFileNames adds the conf.d subfolders to that list. A stop request makes
 * further folder listings come back empty, so a stopped call returns a shorter list and not an
 * error.
 */
#include "services/tasks/MiseConfigDiscovery.h"

#include "core/PathForm.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace tandril {

namespace {

// The unknown state matters to the callers: an entry that could not be examined is never used as a
// folder, but confDFiles still takes it as a file if its name ends in ".toml".
struct FolderEntry {
    std::string name;
    std::optional<bool> isDirectory; // none when it could not be read
};

// The non-hidden entries of a folder sorted by name; nothing when it cannot be listed.
std::vector<FolderEntry> visibleEntries(const std::string& folder, std::stop_token stop)
{
    std::vector<FolderEntry> entries;
    // Checked once per folder, before it is opened; a listing under way runs to its end.
    if (stop.stop_requested()) return entries;
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) return entries;
    while (const dirent* entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;
        FolderEntry item{name, std::nullopt};
        struct stat info {};
        // The entry itself, as a directory listing reports it: a link to a folder is no folder.
        if (::lstat(appendingPath(folder, name).c_str(), &info) == 0) item.isDirectory = S_ISDIR(info.st_mode);
        entries.push_back(std::move(item));
    }
    ::closedir(directory);
    // readdir promises no order, and the order here becomes precedence. Names compare by bytes, so
    // "10.toml" comes before "2.toml".
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return entries;
}

std::string confD(const std::string& folder)
{
    return folder + "/conf.d";
}

// An empty list that is given still counts as given: it means no environments, and MISE_ENV is not
// read.
std::vector<std::string> environmentsFrom(std::optional<std::vector<std::string>> given)
{
    std::vector<std::string> candidates;
    if (given) {
        candidates = std::move(*given);
    } else {
        const char* value = std::getenv("MISE_ENV");
        const std::string text = value ? value : "";
        std::size_t start = 0;
        // The "<=" lets the piece after the last comma through, even an empty one: "a,,b" gives
        // "a", "" and "b". An unset variable gives a single empty piece, which the filter below
        // drops.
        while (start <= text.size()) {
            auto comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            candidates.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
    std::vector<std::string> kept;
    for (auto& name : candidates) {
        // The name becomes part of a file name, where a separator would turn it into a path to
        // another folder.
        if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) continue;
        kept.push_back(std::move(name));
    }
    return kept;
}

} // namespace

MiseConfigDiscovery::MiseConfigDiscovery(std::optional<std::vector<std::string>> environments)
    : environments_(environmentsFrom(std::move(environments)))
{
}

const std::vector<std::string>& MiseConfigDiscovery::defaultWatchedNames()
{
    // Built on the first call and kept for the life of the program, so the reference stays valid.
    // Folders are listed beside the files, but no names that depend on an environment.
    static const std::vector<std::string> names{
        ".config/mise/config.toml", ".config/mise/mise.toml", ".config/mise.toml", ".mise/config.toml",
        "mise/config.toml", "mise.toml", ".mise.toml", ".config/mise/config.local.toml",
        ".config/mise/mise.local.toml", ".config/mise.local.toml", ".mise/config.local.toml",
        "mise/config.local.toml", "mise.local.toml", ".mise.local.toml", ".config", ".config/mise",
        ".config/mise/conf.d", ".mise", ".mise/conf.d", "mise", "mise/conf.d"};
    return names;
}

// The worktree path serves only to list the folder; the results leave it out. A link to a folder
// is not included.
std::vector<std::string> MiseConfigDiscovery::confDFolders(const std::string& worktreePath, const std::string& folder,
                                                           std::stop_token stop)
{
    std::vector<std::string> folders;
    for (const auto& entry : visibleEntries(appendingPath(worktreePath, confD(folder)), stop)) {
        if (entry.isDirectory == true) folders.push_back(confD(folder) + "/" + entry.name);
    }
    return folders;
}

std::vector<std::string> MiseConfigDiscovery::confDFiles(const std::string& worktreePath, const std::string& folder,
                                                         std::stop_token stop)
{
    const auto entries = visibleEntries(appendingPath(worktreePath, confD(folder)), stop);
    std::vector<std::string> files;
    for (const auto& entry : entries) {
        const auto dot = entry.name.rfind('.');
        // Only the last extension counts, so "a.toml.bak" is passed over.
        const bool isToml = dot != std::string::npos && dot > 0 && entry.name.substr(dot + 1) == "toml";
        if (isToml && entry.isDirectory != true) files.push_back(confD(folder) + "/" + entry.name);
    }
    // A second pass, so that the subfolders' files come after all plain files and override them.
    // Each mise.toml is named without a look at whether it exists.
    for (const auto& entry : entries) {
        if (entry.isDirectory == true) files.push_back(confD(folder) + "/" + entry.name + "/mise.toml");
    }
    return files;
}

std::vector<std::string> MiseConfigDiscovery::environmentFiles(const std::string& environment, bool local,
                                                               const std::string& worktreePath,
                                                               std::stop_token stop) const
{
    // For "ci" the suffix is "ci.toml", or "ci.local.toml" for local files. The folder "mise" then
    // gives "mise/config.ci.toml" and, beside the folder, "mise.ci.toml".
    const std::string suffix = environment + (local ? ".local.toml" : ".toml");
    std::vector<std::string> files;
    for (const std::string folder : configurationFolders) {
        for (const auto& subfolder : confDFolders(worktreePath, folder, stop)) files.push_back(subfolder + "/mise." + suffix);
        files.push_back(folder + "/config." + suffix);
        files.push_back(folder + "." + suffix);
    }
    return files;
}

std::vector<std::string> MiseConfigDiscovery::configurationFiles(const std::string& worktreePath,
                                                                 std::stop_token stop) const
{
    std::vector<std::string> files;
    const auto append = [&files](std::vector<std::string> more) {
        files.insert(files.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    // The order of the pushes is the result: moving one changes which file wins. Within a folder,
    // the conf.d files come first and are the weakest.
    for (const std::string folder : configurationFolders) {
        append(confDFiles(worktreePath, folder, stop));
        files.push_back(folder + "/config.toml");
        // Only this folder has these two further names; the matching names for the other two
        // folders lie in the worktree root and follow after the loop.
        if (folder == ".config/mise") {
            files.push_back(".config/mise/mise.toml");
            files.push_back(".config/mise.toml");
        }
    }
    files.push_back("mise.toml");
    files.push_back(".mise.toml");
    // With the environments "a" and "b", the files of "b" come later and override those of "a".
    for (const auto& environment : environments_) append(environmentFiles(environment, false, worktreePath, stop));
    // Local files start only after all environments, so "mise.local.toml" overrides "mise.ci.toml"
    // but yields to "mise.ci.local.toml".
    for (const std::string folder : configurationFolders) {
        for (const auto& subfolder : confDFolders(worktreePath, folder, stop)) files.push_back(subfolder + "/mise.local.toml");
        files.push_back(folder + "/config.local.toml");
        if (folder == ".config/mise") {
            files.push_back(".config/mise/mise.local.toml");
            files.push_back(".config/mise.local.toml");
        }
    }
    files.push_back("mise.local.toml");
    files.push_back(".mise.local.toml");
    for (const auto& environment : environments_) append(environmentFiles(environment, true, worktreePath, stop));
    return files;
}

std::vector<std::string> MiseConfigDiscovery::watchedFileNames(const std::string& worktreePath,
                                                               std::stop_token stop) const
{
    auto names = configurationFiles(worktreePath, stop);
    // Names only subfolders present at this moment, so the list has to be built again to take in
    // one added later.
    for (const std::string folder : configurationFolders) {
        auto folders = confDFolders(worktreePath, folder, stop);
        names.insert(names.end(), folders.begin(), folders.end());
    }
    return names;
}

} // namespace tandril
