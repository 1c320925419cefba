/*
 * Collects sightings of working folders from agent logs and developer folders, then merges them
 * into one suggestion per repository. The source methods return paths with a chat count and
 * perhaps a date; `suggestions` looks up the repository of each path, drops skipped and excluded
 * ones, groups the rest by git common directory, sorts and cuts to the limit. On a stop request
 * the log readers return what they have so far, so `suggestions` must check the token before it
 * uses their lists. The methods share only the settings made in the constructor.
 */
#include "services/suggestions/RepositorySuggestionService.h"

#include "core/PathForm.h"
#include "core/StandardOrder.h"
#include "services/chats/ChatFiles.h"
#include "services/chats/ChatJSONLCursor.h"
#include "services/chats/CodexChatReader.h"

#include <algorithm>
#include <map>
#include <set>

namespace tandril {

namespace {

// Transcripts opened per project in search of a folder; the remaining ones still count as chats.
constexpr int claudeTranscriptsRead = 3;
// Bounds the ".git" probes below each first-level folder that is not a repository itself.
constexpr std::size_t secondLevelFolderLimit = 50;

const char* const developerFolderNames[] = {"Developer", "Projects", "Code", "code", "src", "repos", "Repos",
                                            "git", "GitHub", "Workspace", "workspace", "dev", "Dev", "Sites"};

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

bool isAbsolute(const std::string& path)
{
    return !path.empty() && path.front() == '/';
}

// The first absolute "cwd" a handler finds stops the read.
std::optional<std::string> firstWorkingDirectory(const std::string& path, std::stop_token stop,
                                                 const std::function<const Json*(const Json&)>& cwdOf)
{
    std::optional<std::string> found;
    ChatJSONLCursor cursor;
    readRecordsWhile(
        path, cursor, chatRecordLimit,
        [&](Json& record) {
            const Json* cwd = cwdOf(record);
            // The type test must come before get_ref, which throws when the value is not a string.
            // Records without a usable "cwd" are passed over and reading goes on.
            if (!cwd || !cwd->is_string() || !isAbsolute(cwd->get_ref<const std::string&>())) return true;
            // Copied, because `cwd` points into a record that belongs to the reader.
            found = cwd->get<std::string>();
            return false;
        },
        stop);
    return found;
}

// Null for a missing key and for a value that is not an object, so nested lookups need no type
// checks. The pointer is valid only as long as `object` is.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

// A negative session limit becomes 0. codexActivities converts it to std::size_t, where -1 would
// turn into a huge number and lift the limit.
RepositorySuggestionService::RepositorySuggestionService(const std::string& home, int codexSessionLimit,
                                                         double recentChatInterval, Now now)
    : home_(withoutTrailingSlash(standardizePath(home))), codexSessionLimit_(std::max(codexSessionLimit, 0)),
      recentChatInterval_(recentChatInterval), now_(std::move(now))
{
    // Calling an empty std::function throws, so the system clock takes its place.
    if (!now_) now_ = [] { return Date(std::chrono::system_clock::now()); };
}

std::optional<GitRepositoryEntry> RepositorySuggestionService::gitRepositoryEntry(const std::string& path) const
{
    // The qualifier reaches the free function, which the member of the same name hides here.
    return tandril::gitRepositoryEntry(path, home_);
}

std::optional<RepositoryActivity> RepositorySuggestionService::claudeProjectActivity(const std::string& projectFolder,
                                                                                     std::stop_token stop) const
{
    std::vector<std::pair<Date, std::string>> transcripts;
    for (const auto& name : visibleEntries(projectFolder)) {
        if (pathExtension(name) != "jsonl") continue;
        const auto path = appendingPath(projectFolder, name);
        transcripts.emplace_back(fileModificationDate(path), path);
    }
    if (transcripts.empty()) return std::nullopt;
    // Newest first, so front() holds the project's last activity and the newest transcript is read
    // first.
    std::stable_sort(transcripts.begin(), transcripts.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < transcripts.size() && i < claudeTranscriptsRead; ++i) {
        auto cwd = firstWorkingDirectory(transcripts[i].second, stop,
                                         [](const Json& record) { return member(record, "cwd"); });
        if (cwd) {
            // Count and date describe the whole project, not the transcript that named the folder.
            // With 8 transcripts where only the second newest has a "cwd", the result is that
            // folder, 8 chats and the date of the newest.
            return RepositoryActivity{*cwd, RepositorySuggestion::Source::claude, static_cast<int>(transcripts.size()),
                                      transcripts.front().first};
        }
    }
    return std::nullopt;
}

std::vector<RepositoryActivity> RepositorySuggestionService::claudeActivities(std::stop_token stop) const
{
    std::vector<RepositoryActivity> activities;
    const auto projects = appendingPath(home_, ".claude/projects");
    for (const auto& name : visibleEntries(projects)) {
        if (stop.stop_requested()) break;
        if (auto activity = claudeProjectActivity(appendingPath(projects, name), stop)) {
            activities.push_back(std::move(*activity));
        }
    }
    return activities;
}

std::vector<RepositoryActivity> RepositorySuggestionService::codexActivities(std::stop_token stop) const
{
    // The interval is in seconds: 86400 keeps sessions modified within the last day.
    const Date cutoff = now_() - std::chrono::duration<double>(recentChatInterval_);
    std::vector<std::pair<Date, std::string>> candidates;
    for (const char* root : {".codex/sessions", ".codex/archived_sessions"}) {
        enumerateVisibleItems(
            appendingPath(home_, root),
            [&](const std::string& item) {
                if (pathExtension(item) != "jsonl") return true;
                const auto date = fileModificationDate(item);
                if (date >= cutoff) candidates.emplace_back(date, item);
                return true;
            },
            stop);
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Cut only after sorting both roots together, so the limit keeps the newest sessions whichever
    // root holds them.
    if (candidates.size() > static_cast<std::size_t>(codexSessionLimit_)) candidates.resize(codexSessionLimit_);
    std::vector<RepositoryActivity> activities;
    for (const auto& [date, path] : candidates) {
        if (stop.stop_requested()) break;
        // Review sessions count like any other here: they still show where work happens.
        auto meta = readCodexSessionMeta(path, stop);
        // A session without a folder has already used a place under the limit; no older one moves
        // up.
        if (meta.workingDirectory) {
            activities.push_back({*meta.workingDirectory, RepositorySuggestion::Source::codex, 1, date});
        }
    }
    return activities;
}

std::vector<RepositoryActivity> RepositorySuggestionService::copilotActivities(std::stop_token stop) const
{
    std::vector<RepositoryActivity> activities;
    const auto sessions = appendingPath(home_, ".copilot/session-state");
    for (const auto& name : visibleEntries(sessions)) {
        if (stop.stop_requested()) break;
        const auto events = appendingPath(appendingPath(sessions, name), "events.jsonl");
        auto cwd = firstWorkingDirectory(events, stop, [](const Json& record) -> const Json* {
            const Json* type = member(record, "type");
            // Only "session.start" records are searched, at data.context.cwd. For others the null
            // result makes the reader go on to the next record.
            if (!type || *type != "session.start") return nullptr;
            const Json* data = member(record, "data");
            const Json* context = data ? member(*data, "context") : nullptr;
            return context ? member(*context, "cwd") : nullptr;
        });
        if (cwd) {
            activities.push_back({*cwd, RepositorySuggestion::Source::copilot, 1, fileModificationDate(events)});
        }
    }
    return activities;
}

std::vector<RepositoryActivity> RepositorySuggestionService::developerFolderActivities() const
{
    std::vector<RepositoryActivity> activities;
    std::set<std::string> scanned;
    // Accepts a ".git" file as well as a directory, so linked worktrees are found too.
    const auto holdsGit = [](const std::string& folder) {
        return followedAttributes(appendingPath(folder, ".git")).has_value();
    };
    for (const char* name : developerFolderNames) {
        const auto folder = appendingPath(home_, name);
        auto attributes = followedAttributes(folder);
        if (!attributes || !attributes->isDirectory) continue;
        // Two names can lead to one folder, for instance through a symbolic link. Comparing
        // resolved paths keeps it from being scanned twice.
        if (!scanned.insert(normalizedDirectoryPath(folder)).second) continue;
        for (const auto& child : childDirectories(folder)) {
            if (holdsGit(child)) {
                // A repository is not searched for others inside it. It has no chats or date of
                // its own; `suggestions` takes the date from the git files.
                activities.push_back({child, RepositorySuggestion::Source::developerFolder, 0, std::nullopt});
                continue;
            }
            auto grandchildren = childDirectories(child);
            if (grandchildren.size() > secondLevelFolderLimit) grandchildren.resize(secondLevelFolderLimit);
            for (const auto& grandchild : grandchildren) {
                if (holdsGit(grandchild)) {
                    activities.push_back({grandchild, RepositorySuggestion::Source::developerFolder, 0, std::nullopt});
                }
            }
        }
    }
    return activities;
}

std::vector<std::string> RepositorySuggestionService::skippedRoots() const
{
    std::vector<std::string> roots;
    for (const char* name : {"Desktop", "Documents", "Downloads", "Library/Mobile Documents", "Pictures", "Movies", "Music"}) {
        roots.push_back(withoutTrailingSlash(appendingPath(home_, name)));
    }
    roots.push_back("/Volumes");
    return roots;
}

bool RepositorySuggestionService::suggestionOrder(const RepositorySuggestion& a, const RepositorySuggestion& b)
{
    if (a.hasChats() != b.hasChats()) return a.hasChats();
    // A missing date counts as the distant past, which puts it after dated suggestions of the same
    // chat group.
    const Date aDate = a.lastActivity.value_or(distantPast);
    const Date bDate = b.lastActivity.value_or(distantPast);
    if (aDate != bDate) return aDate > bDate;
    return localizedStandardLess(a.name, b.name);
}

std::optional<std::vector<RepositorySuggestion>> RepositorySuggestionService::suggestions(
    const std::vector<std::string>& excluding, int limit, std::stop_token stop) const
{
    std::vector<RepositoryActivity> sightings;
    for (auto&& found : {claudeActivities(stop), codexActivities(stop), copilotActivities(stop)}) {
        sightings.insert(sightings.end(), found.begin(), found.end());
    }
    // A stop may have left the lists incomplete, so they are discarded. The folder scan below
    // takes no token, hence the check before it.
    if (stop.stop_requested()) return std::nullopt;
    auto developer = developerFolderActivities();
    sightings.insert(sightings.end(), developer.begin(), developer.end());

    std::set<std::string> excluded;
    // Normalized like gitCommonDirectoryPath, with which these are compared later. The caller must
    // therefore pass git common directories, not working folders.
    for (const auto& path : excluding) excluded.insert(normalizedDirectoryPath(path));
    const auto skipped = skippedRoots();
    std::map<std::string, std::optional<GitRepositoryEntry>> lookups;
    std::map<std::string, RepositorySuggestion> suggestions;
    for (const auto& sighting : sightings) {
        if (stop.stop_requested()) return std::nullopt;
        if (!isAbsolute(sighting.path)) continue;
        const auto plain = withoutTrailingSlash(standardizePath(sighting.path));
        // Comparing with root + "/" keeps a sibling such as "Documents2" from matching
        // "Documents". The test comes before the lookup, so skipped paths are never searched for a
        // repository.
        const bool isSkipped = std::any_of(skipped.begin(), skipped.end(), [&plain](const std::string& root) {
            return plain == root || plain.rfind(root + "/", 0) == 0;
        });
        if (isSkipped) continue;
        // Many chats share a folder, so each path is looked up once per call. Failures are stored
        // as well and not repeated.
        auto lookup = lookups.find(sighting.path);
        if (lookup == lookups.end()) lookup = lookups.emplace(sighting.path, gitRepositoryEntry(sighting.path)).first;
        if (!lookup->second) continue;
        const auto& entry = *lookup->second;
        if (excluded.count(entry.gitCommonDirectoryPath)) continue;
        auto [found, created] = suggestions.try_emplace(entry.gitCommonDirectoryPath);
        auto& suggestion = found->second;
        // The first sighting fixes name and path; later ones add only sources, chats and a later
        // date. This matters for a repository without a root, where the path is the worktree seen
        // first, so the order of the sources counts.
        if (created) {
            suggestion = {entry.name, entry.importPath, entry.gitCommonDirectoryPath, entry.worktreeCount, {}, 0,
                          entry.lastGitActivity};
        }
        suggestion.sources.insert(sighting.source);
        if (sighting.source != RepositorySuggestion::Source::developerFolder) suggestion.chatCount += sighting.chatCount;
        // The date starts as the last git activity and only moves forward: git on Monday and a
        // chat on Tuesday give Tuesday.
        if (sighting.lastActivity && (!suggestion.lastActivity || *sighting.lastActivity > *suggestion.lastActivity)) {
            suggestion.lastActivity = sighting.lastActivity;
        }
    }
    std::vector<RepositorySuggestion> ordered;
    ordered.reserve(suggestions.size());
    for (auto& [path, suggestion] : suggestions) ordered.push_back(std::move(suggestion));
    // The map yields suggestions by common directory, and the stable sort keeps that order for
    // equal ones, so the result does not depend on sighting order.
    std::stable_sort(ordered.begin(), ordered.end(), suggestionOrder);
    // A negative limit is treated as 0 and gives an empty list, which is still an answer, unlike
    // the empty optional.
    if (ordered.size() > static_cast<std::size_t>(std::max(limit, 0))) ordered.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return ordered;
}

} // namespace tandril
