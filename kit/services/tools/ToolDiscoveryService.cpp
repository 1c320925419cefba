/*
 * Turns command names into executable paths by running an external lookup program and, for a typed
 * query, by also scanning the search-path folders. Single-name resolution runs in the environment
 * supplied for a folder, while discovery runs in the process environment with only PATH replaced.
 * Lookup failures travel as ToolDiscoveryError, whose kind decides in executablePath() whether a
 * tool's own path may stand in. discoverTools() gathers candidates first, then drops duplicates by
 * resolved path, attaches the owning application and sorts. No results are kept between calls, so
 * each call looks again.
 */
#include "services/tools/ToolDiscoveryService.h"

#include "core/PathForm.h"
#include "core/StandardOrder.h"
#include "core/UnicodeText.h"
#include "services/tools/CaseFolding.h"
#include "services/tools/DesktopApplicationSearch.h"
#include "services/UserShellEnvironment.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace tandril {
namespace {

namespace fs = std::filesystem;

// Empty pieces are dropped: "a::b" split at ':' gives "a" and "b", and a path's leading "/" adds
// no component. Empty text gives an empty list.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The candidates of one search-path folder, in name order.
void appendFolderCandidates(const std::string& folder, const std::string& query, std::vector<std::string>& out)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return;
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::string name = it->path().filename().string();
        if (name.starts_with('.')) continue;
        if (!containsIgnoringCase(name, query)) continue;
        std::error_code statError;
        // The execute bit on a folder means it can be entered, so folders would pass the access()
        // test below if they were not skipped here.
        if (fs::is_directory(it->path(), statError)) continue;
        if (::access(it->path().c_str(), X_OK) != 0) continue;
        names.push_back(std::move(name));
    }
    // Directory iteration has no defined order; sorting makes it repeatable which of two links to
    // the same file comes first, and discoverTools() keeps the first.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) out.push_back(appendingPath(folder, name));
}

// The innermost ".app" folder on a resolved path (never its first component).
std::optional<std::string> enclosingApplicationBundle(const std::string& resolvedPath)
{
    std::vector<std::string> components = split(resolvedPath, '/');
    // Walking from the end finds the innermost bundle: "/x/A.app/y/B.app/z" splits into five parts
    // and i = 3 matches first, giving "/x/A.app/y/B.app". The loop ends after i = 1, so a path
    // with fewer than two components gives none.
    for (std::size_t i = components.size(); i-- > 1;) {
        if (components[i].ends_with(".app")) {
            std::string host;
            for (std::size_t j = 0; j <= i; ++j) host += "/" + components[j];
            return host;
        }
    }
    return std::nullopt;
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

ToolDiscoveryService::ToolDiscoveryService(EnvironmentFunction environment, ProcessEnvironment processEnvironment)
    : environmentSource(std::move(environment)), processEnvironment(std::move(processEnvironment))
{
}

ToolDiscoveryService::ToolDiscoveryService(const TerminalSettings& settings, UserShellEnvironment& shellEnvironment)
    : ToolDiscoveryService([settings, shell = &shellEnvironment](
                               const std::optional<std::string>& folder) { return shell->environment(folder, settings); })
{
}

ProcessEnvironment ToolDiscoveryService::environment(const std::optional<std::string>& folder) const
{
    // Calling an empty function would throw, so without a source the process environment answers
    // instead.
    return environmentSource ? environmentSource(folder) : processEnvironment;
}

std::string ToolDiscoveryService::runLookup(const std::vector<std::string>& arguments,
                                            const ProcessEnvironment& lookupEnvironment) const
{
    SubprocessRequest request;
    request.executable = lookupProgram;
    request.arguments = arguments;
    request.environment = lookupEnvironment;
    request.grouping = SubprocessRequest::Grouping::processGroup;
    request.standardOutput = SubprocessOutput::capture(lookupCaptureLimit);
    request.standardError = SubprocessOutput::capture(lookupCaptureLimit);
    SubprocessResult result = Subprocess::run(request);
    if (result.succeeded()) return result.standardOutput;
    // The error text prefers standard error and falls back to standard output; resolveCommand()
    // reads blank text as a name that was not found.
    throw ToolDiscoveryError::commandFailed(result.standardError.empty() ? result.standardOutput
                                                                         : result.standardError);
}

std::string ToolDiscoveryService::resolveCommand(const std::string& name, const std::optional<std::string>& folder) const
{
    try {
        return trimmingWhitespaceAndNewlines(runLookup({name}, environment(folder)));
    } catch (const ToolDiscoveryError& error) {
        // Only a failure without visible output is taken as an unknown name; one that printed
        // something keeps its text, and errors of other types are not caught here.
        if (error.kind() == ToolDiscoveryError::Kind::commandFailed &&
            trimmingWhitespaceAndNewlines(error.text()).empty()) {
            throw ToolDiscoveryError::commandNotFound(name);
        }
        throw;
    }
}

std::string ToolDiscoveryService::searchPath() const
{
    ProcessEnvironment login = environment(std::nullopt);
    if (auto it = login.find("PATH"); it != login.end()) return it->second;
    return fallbackSearchPath;
}

std::string ToolDiscoveryService::executablePath(const WorkspaceTool& tool, const std::optional<std::string>& folder,
                                                 bool pickedFile) const
{
    if (tool.launchStyle == WorkspaceTool::LaunchStyle::application) return tool.executablePath;
    const bool runnable = tool.executablePath.starts_with('/') && isExecutableFile(tool.executablePath);
    // A picked file runs itself, never a namesake on the search path; the command name only
    // stands in once that file is gone.
    if (pickedFile && runnable) return tool.executablePath;
    if (tool.commandName && !tool.commandName->empty()) {
        try {
            return resolveCommand(*tool.commandName, folder);
        } catch (const ToolDiscoveryError& error) {
            // The tool's own file stands in only for a name that was not found; a lookup that
            // failed with output still reaches the caller.
            if (error.kind() != ToolDiscoveryError::Kind::commandNotFound || !runnable) throw;
            return tool.executablePath;
        }
    }
    // Without a command name, "bin/run" goes out as written, while "run" is looked up on the
    // folder's search path.
    if (tool.executablePath.find('/') != std::string::npos) return tool.executablePath;
    return resolveCommand(tool.executablePath, folder);
}

std::vector<ToolDiscoveryResult> ToolDiscoveryService::discoverTools(const std::string& typedName) const
{
    const std::string query = trimmingWhitespaceAndNewlines(typedName);
    if (query.empty()) return {};
    const std::string path = searchPath();

    std::vector<std::string> candidates;
    ProcessEnvironment lookupEnvironment = processEnvironment;
    lookupEnvironment["PATH"] = path;
    try {
        for (auto& line : split(runLookup({allMatchesFlag, query}, lookupEnvironment), '\n')) {
            candidates.push_back(std::move(line));
        }
    } catch (const std::exception&) {
        // A failing lookup only removes candidates.
    }
    // The scan adds partial and differently cased matches. They come after the lookup's lines, so
    // a file found both ways keeps its lookup entry.
    for (const auto& folder : split(path, ':')) appendFolderCandidates(folder, query, candidates);

    // The applications-folder match depends on the query alone, so one search serves every
    // candidate outside an application bundle.
    std::optional<std::optional<DesktopApplication>> desktopMatch;
    std::set<std::string> seen;
    std::vector<ToolDiscoveryResult> results;
    for (const auto& candidate : candidates) {
        std::string resolved = resolvingSymlinks(candidate);
        // Candidates that lead to the same file collapse into the first one; the result keeps that
        // candidate's own name and path rather than the link target's.
        if (!seen.insert(resolved).second) continue;
        ToolDiscoveryResult result;
        result.commandName = lastPathComponent(candidate);
        result.executablePath = candidate;
        result.resolvedExecutablePath = resolved;
        if (auto bundle = enclosingApplicationBundle(resolved)) {
            result.hostApplicationPath = *bundle;
            result.bundleIdentifier = desktopApplicationIdentifier(*bundle, processEnvironment);
        } else {
            // The outer optional tells whether the search has run, the inner one whether it found
            // anything, so a search without a match is not repeated for later candidates.
            if (!desktopMatch) desktopMatch = findDesktopApplication(query, processEnvironment);
            if (*desktopMatch) {
                result.hostApplicationPath = (*desktopMatch)->path;
                result.bundleIdentifier = (*desktopMatch)->identifier;
            }
        }
        results.push_back(std::move(result));
    }
    // Only a case-sensitive match counts as exact: for the query "node", "node" precedes "Node"
    // and "node-gyp". Being stable, the sort leaves entries that compare equal in the order they
    // were gathered.
    std::stable_sort(results.begin(), results.end(), [&](const ToolDiscoveryResult& a, const ToolDiscoveryResult& b) {
        bool aExact = a.commandName == query;
        bool bExact = b.commandName == query;
        if (aExact != bExact) return aExact;
        return localizedStandardCompare(a.commandName, b.commandName) < 0;
    });
    return results;
}

} // namespace tandril
