// The file tasks of mise: executable files in a project's task folders, named after their
// paths, which may describe or hide themselves in "#MISE" header comments.

#include "services/tasks/MiseTaskParser.h"

#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "services/tasks/ConcurrentJobs.h"
#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskFileReader.h"
#include "services/tasks/TaskParserError.h"
#include "services/tasks/TaskText.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {

using namespace tasktext;

namespace {

std::string_view trimmingSlashes(std::string_view path)
{
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Calls `visit(directory, name, isFolder)` for each entry of the open folder and returns the
// names of its subfolders. Links are not followed into folders, so a cycle of links cannot trap
// a walk; the entry type comes from the listing where the file system gives it, and is looked up
// relative to the open folder otherwise (resolving the whole path again for every entry costs
// more than the test itself).
template <class Visit>
std::vector<std::string> listFolder(const std::string& path, Visit visit)
{
    std::vector<std::string> subfolders;
    DIR* directory = ::opendir(path.c_str());
    if (!directory) return subfolders;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            isFolder = S_ISDIR(info.st_mode);
        }
        if (isFolder) subfolders.emplace_back(name);
        visit(::dirfd(directory), entry->d_name, isFolder);
    }
    ::closedir(directory);
    return subfolders;
}

// Every entry below `folder` that is not itself a folder and passes the executable test.
void collectExecutableFiles(const std::string& folder, std::vector<std::string>& files)
{
    const auto subfolders = listFolder(folder, [&](int directory, const char* name, bool isFolder) {
        if (!isFolder && ::faccessat(directory, name, X_OK, 0) == 0) files.push_back(folder + "/" + name);
    });
    for (const auto& subfolder : subfolders) collectExecutableFiles(folder + "/" + subfolder, files);
}

// The folders below `folder` (relative to the worktree), walked as the files are.
void collectFolders(const std::string& worktreePath, const std::string& folder, std::vector<std::string>& folders)
{
    auto subfolders = listFolder(appendingPath(worktreePath, folder), [](int, const char*, bool) {});
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& subfolder : subfolders) {
        const std::string path = folder + "/" + subfolder;
        folders.push_back(path);
        collectFolders(worktreePath, path, folders);
    }
}

} // namespace

std::vector<std::string> MiseTaskParser::taskFolderNames(const std::string& worktreePath)
{
    std::vector<std::string> folders;
    for (const char* folder : taskFolders) {
        struct stat info {};
        if (::stat(appendingPath(worktreePath, folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        folders.emplace_back(folder);
        collectFolders(worktreePath, folder, folders);
    }
    return folders;
}

std::vector<DiscoveredTask> MiseTaskParser::fileTasks(const std::string& folderPath)
{
    std::vector<std::string> files;
    collectExecutableFiles(folderPath, files);
    std::sort(files.begin(), files.end());
    // Each file is opened and read for its header; a large tree is shared out in slices.
    std::vector<std::optional<DiscoveredTask>> made(files.size());
    constexpr std::size_t filesPerJob = 32;
    std::vector<ConcurrentJobs::Job> jobs;
    for (std::size_t begin = 0; begin < files.size(); begin += filesPerJob) {
        jobs.emplace_back([&, begin] {
            const std::size_t end = std::min(files.size(), begin + filesPerJob);
            for (std::size_t i = begin; i < end; ++i) made[i] = fileTask(files[i], folderPath);
        });
    }
    ConcurrentJobs::run(std::move(jobs));
    std::vector<DiscoveredTask> tasks;
    for (auto& task : made) {
        if (task) tasks.push_back(std::move(*task));
    }
    return tasks;
}

std::optional<DiscoveredTask> MiseTaskParser::fileTask(const std::string& filePath, const std::string& folderPath)
{
    const auto folder = std::string(trimmingSlashes(folderPath)) + "/";
    const auto file = trimmingSlashes(filePath);
    if (!file.starts_with(folder)) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = file.substr(folder.size());
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty()) pieces.push_back(piece);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (!pieces.empty() && pieces.back() == "_default") pieces.pop_back();
    std::string name;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) name.push_back(':');
        name += pieces[i];
    }
    if (name.empty()) name = "default";
    auto header = headerDescription(filePath);
    if (std::holds_alternative<Hidden>(header)) return std::nullopt;
    return DiscoveredTask{name, TaskRunner::mise, taskCommandLine(TaskRunner::mise, name), std::nullopt,
                          std::move(std::get<std::optional<std::string>>(header))};
}

MiseTaskParser::HeaderDescription MiseTaskParser::headerDescription(const std::string& filePath)
{
    const auto bytes = TaskFileReader::readBytes(filePath);
    if (!bytes) return std::optional<std::string>{};
    // Most task files have no header at all.
    if (bytes->find("MISE") == std::string::npos || !isValidUtf8(*bytes)) return std::optional<std::string>{};
    std::u32string header = U"[tasks.script]";
    bool hasHeader = false;
    // Every marker holds "MISE", so only such lines need decoding; a line of valid text is
    // valid text itself, as LF never occurs inside a multi-byte sequence.
    std::string_view rest = tasktext::withoutByteOrderMark(*bytes);
    while (true) {
        const auto end = rest.find('\n');
        const auto line = rest.substr(0, end);
        if (line.find("MISE") != std::string_view::npos) {
            if (auto content = headerContent(*decode(line))) {
                header.push_back(U'\n');
                header += *content;
                hasHeader = true;
            }
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (!hasHeader) return std::optional<std::string>{};
    std::vector<DiscoveredTask> visible;
    try {
        visible = visibleTasks(header);
    } catch (const TaskParserError&) {
        return std::optional<std::string>{};
    }
    if (visible.empty()) return Hidden{};
    return visible.front().description;
}

std::optional<std::u32string> MiseTaskParser::headerContent(std::u32string_view line)
{
    line = trimWhitespace(line);
    for (std::u32string_view marker : {U"#MISE", U"# [MISE]", U"//MISE", U"// [MISE]"}) {
        if (!line.starts_with(marker)) continue;
        const auto rest = trimWhitespace(line.substr(marker.size()));
        if (rest.empty()) return std::nullopt;
        return std::u32string(rest);
    }
    return std::nullopt;
}

} // namespace tandril
