/*
 * Converts the whole-workspace document between JSON and WorkspaceState, and works out the folder
 * and path where that document lives by default. Decoding checks the schema version first, then
 * fills in each field or its default. The decoded state splits into a database part and a
 * preferences part. The folder override is process-wide and shared between threads under one
 * mutex.
 */
#include "core/store/WorkspaceState.h"

#include "core/CoreMessages.h"
#include "core/PathForm.h"

#include <cstdlib>
#include <mutex>

namespace tandril {
namespace {

// Guards folderOverride(). As a function-local static it is built on first use, so it also works
// when called during the initialisation of other statics.
std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

// An empty string means that no override is set. Hold folderMutex() for as long as the returned
// reference is used.
std::string& folderOverride()
{
    static std::string folder;
    return folder;
}

// Reads a JSON list into a set, so repeated entries collapse: ["a", "b", "a"] becomes {"a", "b"}.
template <class T>
std::set<T> setKeyOrEmpty(const Json& object, const std::string& key)
{
    auto list = optionalKey<std::vector<T>>(object, key);
    if (!list) return {};
    return std::set<T>(list->begin(), list->end());
}

// std::set iterates in sorted order, so equal sets give the same array whatever order their values
// were added in.
template <class T>
Json setJson(const std::set<T>& values)
{
    Json array = Json::array();
    for (const auto& value : values) array.push_back(toJson(value));
    return array;
}

std::string describe(const WorkspaceStateCodingError::Case& errorCase)
{
    if (const auto* invalid = std::get_if<WorkspaceStateCodingError::InvalidSchemaVersion>(&errorCase)) {
        return CoreMessages::workspaceSchemaInvalid(invalid->version);
    }
    // std::get throws if the variant holds something else, so a new alternative in Case needs its
    // own branch above.
    const auto& unsupported = std::get<WorkspaceStateCodingError::UnsupportedSchemaVersion>(errorCase);
    return CoreMessages::workspaceSchemaUnsupported(unsupported.found, unsupported.supported);
}

} // namespace

// message_ is computed from the member case_, which works because case_ is declared, and therefore
// initialised, first.
WorkspaceStateCodingError::WorkspaceStateCodingError(Case errorCase)
    : case_(errorCase)
    , message_(describe(case_))
{
}

WorkspaceState::WorkspaceState(std::vector<Repository> repositories_, std::vector<WorkspaceTool> tools_,
                               std::vector<RepositoryCommand> repositoryCommands_,
                               std::set<std::string> hiddenWorktreePaths_, std::set<Uuid> collapsedRepositoryIDs_,
                               std::string worktreesRootPath_, std::string worktreePathTemplate_,
                               TerminalSettings terminalSettings_)
    : schemaVersion(currentSchemaVersion)
    , repositories(std::move(repositories_))
    , tools(std::move(tools_))
    , repositoryCommands(std::move(repositoryCommands_))
    , hiddenWorktreePaths(std::move(hiddenWorktreePaths_))
    , collapsedRepositoryIDs(std::move(collapsedRepositoryIDs_))
    , worktreesRootPath(std::move(worktreesRootPath_))
    , worktreePathTemplate(std::move(worktreePathTemplate_))
    , terminalSettings(std::move(terminalSettings_))
{
}

WorkspaceDatabaseState WorkspaceState::databaseState() const
{
    // The values are matched by position, so they must follow the field order of
    // WorkspaceDatabaseState.
    return {repositories, tools, repositoryCommands};
}

// Copies the five content fields that databaseState() leaves out. A new content field has to be
// added to one of the two, or it is lost when the state is split.
WorkspacePreferences WorkspaceState::preferences() const
{
    WorkspacePreferences preferences;
    preferences.hiddenWorktreePaths = hiddenWorktreePaths;
    preferences.collapsedRepositoryIDs = collapsedRepositoryIDs;
    preferences.worktreesRootPath = worktreesRootPath;
    preferences.worktreePathTemplate = worktreePathTemplate;
    preferences.terminalSettings = terminalSettings;
    return preferences;
}

std::string WorkspaceState::worktreesRootURL() const
{
    return preferences().worktreesRootURL();
}

std::string WorkspaceState::worktreeDirectory(std::string_view repositoryName) const
{
    return preferences().worktreeDirectory(repositoryName);
}

// Passing an empty string returns to the lookup in the environment. Paths worked out earlier do
// not change, so call this before anything asks for the default file.
void WorkspaceState::setApplicationDataFolder(std::string folder)
{
    std::lock_guard lock(folderMutex());
    folderOverride() = std::move(folder);
}

std::string WorkspaceState::applicationDataFolder()
{
    {
        std::lock_guard lock(folderMutex());
        // The copy to return is made while the lock is still held.
        if (!folderOverride().empty()) return folderOverride();
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG specification asks. Unset, "" and "data"
    // therefore all lead to ~/.local/share.
    std::string data = xdg && xdg[0] == '/' ? pathForm(xdg) : appendingPath(homeDirectory(), ".local/share");
    return appendingPath(data, "Tandril");
}

std::string WorkspaceState::defaultFileURL()
{
    return appendingPath(applicationDataFolder(), "WorkspaceState.json");
}

void fromJson(const Json& json, WorkspaceState& value)
{
    json::expectObject(json);
    // A document without a version counts as version 1. Versions 1 and 2 pass, 0 is reported as
    // invalid, and 3 as unsupported with found 3 and supported 2.
    std::int64_t version = keyOrDefault<std::int64_t>(json, "schemaVersion", 1);
    if (version < 1) {
        throw WorkspaceStateCodingError(WorkspaceStateCodingError::InvalidSchemaVersion{version});
    }
    if (version > WorkspaceState::currentSchemaVersion) {
        throw WorkspaceStateCodingError(
            WorkspaceStateCodingError::UnsupportedSchemaVersion{version, WorkspaceState::currentSchemaVersion});
    }
    // Decoding goes into a local, so an exception from any field leaves the caller's value as it
    // was.
    WorkspaceState state;
    state.repositories = keyOrDefault<std::vector<Repository>>(json, "repositories", {});
    state.tools = keyOrDefault<std::vector<WorkspaceTool>>(json, "tools", {});
    state.repositoryCommands = keyOrDefault<std::vector<RepositoryCommand>>(json, "repositoryCommands", {});
    state.hiddenWorktreePaths = setKeyOrEmpty<std::string>(json, "hiddenWorktreePaths");
    state.collapsedRepositoryIDs = setKeyOrEmpty<Uuid>(json, "collapsedRepositoryIDs");
    state.worktreesRootPath =
        keyOrDefault<std::string>(json, "worktreesRootPath", WorkspacePreferences::defaultWorktreesRootPath());
    state.worktreePathTemplate = keyOrDefault<std::string>(json, "worktreePathTemplate", "{repo}");
    state.terminalSettings = keyOrDefault<TerminalSettings>(json, "terminalSettings", TerminalSettings{});
    // The version that was read is not kept: a version 1 document becomes a version 2 state, and
    // toJson then writes 2.
    state.schemaVersion = WorkspaceState::currentSchemaVersion;
    value = std::move(state);
}

Json toJson(const WorkspaceState& value)
{
    Json json = Json::object();
    json["schemaVersion"] = toJson(value.schemaVersion);
    json["repositories"] = toJson(value.repositories);
    json["tools"] = toJson(value.tools);
    json["repositoryCommands"] = toJson(value.repositoryCommands);
    json["hiddenWorktreePaths"] = setJson(value.hiddenWorktreePaths);
    json["collapsedRepositoryIDs"] = setJson(value.collapsedRepositoryIDs);
    json["worktreesRootPath"] = toJson(value.worktreesRootPath);
    json["worktreePathTemplate"] = toJson(value.worktreePathTemplate);
    json["terminalSettings"] = toJson(value.terminalSettings);
    return json;
}

} // namespace tandril
