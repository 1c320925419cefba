/*
 * Reads a worktree's task files and merges what their parsers find into one task list, along with
 * the file names to watch. discover settles the justfile and the watched names first, then deals
 * the runners out to jobs that call runnerTasks, each runner filling its own slot of one shared
 * result map. make, just and npm read a single file each, while miseTasks merges several
 * configuration files and task folders. The stop token is tested between steps, and once it is set
 * it stays set, so the test after the jobs also discards lists that were cut short.
 */
#include "services/tasks/TaskDiscoveryService.h"

#include "core/PathForm.h"
#include "services/tasks/ConcurrentJobs.h"
#include "services/tasks/JustfileTaskParser.h"
#include "services/tasks/MakefileTaskParser.h"
#include "services/tasks/MiseTaskParser.h"
#include "services/tasks/NpmTaskParser.h"
#include "services/tasks/TaskFileReader.h"
#include "services/tasks/TaskParserError.h"
#include "services/tasks/TaskText.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <unordered_map>

namespace tandril {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string asciiLowercased(std::string text)
{
    // The cast to unsigned char matters: std::tolower is undefined for a negative value, which a
    // byte of a UTF-8 name is wherever char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Below this size a task file is parsed sooner than a helper thread can be woken to parse it.
constexpr off_t smallTaskFileBytes = 16 * 1024;

bool isSmallFile(const std::optional<std::string>& path)
{
    struct stat info {};
    // No path or a failed stat counts as small, because that runner has next to nothing to do. A
    // file of exactly 16384 bytes already counts as large.
    return !path || ::stat(path->c_str(), &info) != 0 || info.st_size < smallTaskFileBytes;
}

// A task file's text as its runner reads it: valid UTF-8, a leading byte-order mark skipped.
std::optional<std::string> taskFileText(const std::string& path)
{
    auto text = TaskFileReader::readText(path);
    // The difference in size is 3 when the text starts with a mark and 0 otherwise, and erasing 0
    // bytes changes nothing.
    if (text) text->erase(0, text->size() - tasktext::withoutByteOrderMark(*text).size());
    return text;
}

} // namespace

TaskDiscoveryService::TaskDiscoveryService(MiseConfigDiscovery miseConfigDiscovery)
    : miseConfigDiscovery_(std::move(miseConfigDiscovery))
{
}

const std::vector<std::string>& TaskDiscoveryService::defaultFileNames()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The language makes this initialization safe across threads.
    static const std::vector<std::string> names = [] {
        auto list = MiseConfigDiscovery::defaultWatchedNames();
        for (const char* name : {"GNUmakefile", "makefile", "Makefile", "justfile", "Justfile", ".justfile",
                                 "package.json"}) {
            list.emplace_back(name);
        }
        return list;
    }();
    return names;
}

std::optional<std::string> TaskDiscoveryService::justfilePath(const std::string& worktreePath)
{
    // The folder is listed rather than probed for fixed names, because any mix of case counts,
    // such as "JustFile".
    DIR* directory = ::opendir(worktreePath.c_str());
    if (!directory) return std::nullopt;
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(directory)) {
        // Copied at once, since the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        const auto lowered = asciiLowercased(name);
        if (lowered == "justfile" || lowered == ".justfile") found.push_back(name);
    }
    ::closedir(directory);
    // With "justfile" and "Justfile" side by side, two names are found and neither is chosen.
    if (found.size() != 1) return std::nullopt;
    return appendingPath(worktreePath, found.front());
}

std::optional<std::string> TaskDiscoveryService::makefilePath(const std::string& worktreePath)
{
    // The order decides: when both "makefile" and "Makefile" exist, the first is returned.
    for (const char* name : {"GNUmakefile", "makefile", "Makefile"}) {
        const auto path = appendingPath(worktreePath, name);
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) return path;
    }
    return std::nullopt;
}

std::vector<DiscoveredTask> TaskDiscoveryService::runnerTasks(TaskRunner runner, const std::string& worktreePath,
                                                              const std::optional<std::string>& justfile,
                                                              std::stop_token stop) const
{
    if (stop.stop_requested()) return {};
    std::optional<std::string> path;
    // Settles which single file to read. mise leaves here, having many; the justfile comes from
    // the caller, so the folder is not listed again.
    switch (runner) {
    case TaskRunner::mise: return miseTasks(worktreePath, stop);
    case TaskRunner::npm: path = appendingPath(worktreePath, "package.json"); break;
    case TaskRunner::make: path = makefilePath(worktreePath); break;
    case TaskRunner::just: path = justfile; break;
    }
    if (!path) return {};
    const auto text = taskFileText(*path);
    // Tested again because the stop may have come during the read; the parse is then spared.
    if (!text || stop.stop_requested()) return {};
    switch (runner) {
    case TaskRunner::npm:
        try {
            return NpmTaskParser::parse(*text);
        } catch (const std::exception&) {
            return {};
        }
    case TaskRunner::make: return MakefileTaskParser::parse(*text);
    case TaskRunner::just: return JustfileTaskParser::parse(*text);
    // Not reached, as mise returned from the first switch.
    case TaskRunner::mise: break;
    }
    return {};
}

std::vector<DiscoveredTask> TaskDiscoveryService::miseTasks(const std::string& worktreePath,
                                                            std::stop_token stop) const
{
    // The map holds the latest definition of each name, and the vector beside it the order in
    // which names first appeared, which an unordered map would lose.
    std::unordered_map<std::string, MiseTaskParser::Definition> definitions;
    std::vector<std::string> names;
    for (const auto& relative : miseConfigDiscovery_.configurationFiles(worktreePath, stop)) {
        if (stop.stop_requested()) return {};
        const auto text = taskFileText(appendingPath(worktreePath, relative));
        if (!text) continue;
        std::vector<MiseTaskParser::Definition> parsed;
        try {
            parsed = MiseTaskParser::parse(*text);
        } catch (const TaskParserError&) {
            // A file that does not parse loses only its own tasks; the other files still count.
            continue;
        }
        for (auto& definition : parsed) {
            // A copy, not a reference: the definition holding the name is moved away two lines
            // below while the name serves as key.
            const auto name = definition.task.name;
            if (!definitions.contains(name)) names.push_back(name);
            // A later file replaces the definition but not the position. Files giving build, test
            // and then build again list the second build first, then test.
            definitions.insert_or_assign(name, std::move(definition));
        }
    }
    std::vector<DiscoveredTask> tasks;
    for (const auto& name : names) {
        const auto& definition = definitions.at(name);
        // Hidden is tested only after all files are merged, so the last definition of a name
        // decides whether it shows.
        if (!definition.isHidden) tasks.push_back(definition.task);
    }
    // File tasks never override a configuration task, even a hidden one; a later file task of
    // the same name replaces an earlier one in place.
    std::vector<DiscoveredTask> fileTasks;
    std::unordered_map<std::string, std::size_t> filePositions;
    for (const char* folder : MiseTaskParser::taskFolders) {
        if (stop.stop_requested()) return {};
        for (auto& task : MiseTaskParser::fileTasks(appendingPath(worktreePath, folder))) {
            if (definitions.contains(task.name)) continue;
            if (auto position = filePositions.find(task.name); position != filePositions.end()) {
                fileTasks[position->second] = std::move(task);
            } else {
                // Recorded before the push: the current size is the index the task is about to
                // get, and the move may empty task.name.
                filePositions.emplace(task.name, fileTasks.size());
                fileTasks.push_back(std::move(task));
            }
        }
    }
    tasks.insert(tasks.end(), std::make_move_iterator(fileTasks.begin()), std::make_move_iterator(fileTasks.end()));
    return tasks;
}

TaskDiscoveryService::Discovery TaskDiscoveryService::discover(const std::string& worktreePath,
                                                               std::stop_token stop) const
{
    // Returns before the disk is touched, so only the default names are given.
    if (stop.stop_requested()) return {{}, defaultFileNames()};
    const auto justfile = justfilePath(worktreePath);

    std::vector<std::string> fileNames = defaultFileNames();
    for (auto& name : miseConfigDiscovery_.watchedFileNames(worktreePath, stop)) {
        // Only names not yet listed are added, which keeps the defaults in front and each name
        // single.
        if (!contains(fileNames, name)) fileNames.push_back(std::move(name));
    }
    if (justfile) {
        auto name = lastPathComponent(*justfile);
        if (!contains(fileNames, name)) fileNames.push_back(std::move(name));
    }
    // A file task added to an existing task folder changes only that folder.
    for (auto& name : MiseTaskParser::taskFolderNames(worktreePath)) {
        if (!contains(fileNames, name)) fileNames.push_back(std::move(name));
    }

    // The runners run at once, mise (which lists and reads the most files) on this thread. A
    // runner whose one task file is small runs here too, after it: waking a helper thread
    // takes longer than parsing such a file. The merge order is fixed.
    std::map<TaskRunner, std::vector<DiscoveredTask>> results;
    // Makes a job for a list of runners. The job refers to locals of this call, so run must not
    // return before every job has ended.
    const auto job = [this, &results, &worktreePath, &justfile, stop](std::vector<TaskRunner> runners) {
        return [this, &results, &worktreePath, &justfile, stop, runners = std::move(runners)] {
            // at never inserts, so jobs on different threads write to separate, existing slots
            // while the map's structure stays unchanged.
            for (TaskRunner runner : runners) results.at(runner) = runnerTasks(runner, worktreePath, justfile, stop);
        };
    };
    std::vector<TaskRunner> onThisThread{TaskRunner::mise};
    // The first place is held for this thread's job, which is complete only when the loop has
    // found all small runners.
    std::vector<ConcurrentJobs::Job> jobs(1);
    for (TaskRunner runner : allTaskRunners) {
        // Creates the empty slot; without it, at would throw inside the job.
        results[runner];
        if (runner == TaskRunner::mise) continue;
        // Must pick the same files as runnerTasks, or the size test would judge a file that is not
        // the one parsed.
        const auto path = runner == TaskRunner::npm    ? std::optional(appendingPath(worktreePath, "package.json"))
                          : runner == TaskRunner::make ? makefilePath(worktreePath)
                                                       : justfile;
        if (isSmallFile(path)) {
            onThisThread.push_back(runner);
        } else {
            jobs.push_back(job({runner}));
        }
    }
    jobs.front() = job(std::move(onThisThread));
    ConcurrentJobs::run(std::move(jobs));

    Discovery discovery{{}, std::move(fileNames)};
    // Tested after the jobs have ended, so lists left empty or partial by a stop are not returned
    // as a result.
    if (stop.stop_requested()) return discovery;
    std::size_t count = 0;
    for (const auto& [runner, list] : results) count += list.size();
    discovery.tasks.reserve(count);
    // Joined in the order of allTaskRunners, whichever job finished first.
    for (TaskRunner runner : allTaskRunners) {
        auto& list = results[runner];
        discovery.tasks.insert(discovery.tasks.end(), std::make_move_iterator(list.begin()),
                               std::make_move_iterator(list.end()));
    }
    return discovery;
}

} // namespace tandril
