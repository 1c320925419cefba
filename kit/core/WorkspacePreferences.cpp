/*
 * Turns workspace preferences into JSON and back, and derives folders from the worktrees root.
 * There are two ways in: fromJson is strict, while decodeWorkspacePreferencesFieldwise takes
 * stored text field by field and collects what it drops beside the value. Both must use the key
 * names that toJson writes.
 */
#include "core/WorkspacePreferences.h"

#include "core/PathForm.h"

#include <vector>

namespace tandril {

std::string WorkspacePreferences::defaultWorktreesRootPath()
{
    return appendingPath(pathForm(homeDirectory()), ".worktrees");
}

std::string WorkspacePreferences::worktreesRootURL() const
{
    // The stored path stays as it was given; the standardized form is worked out on each call.
    return standardizePath(worktreesRootPath);
}

std::string WorkspacePreferences::worktreeDirectory(std::string_view repositoryName) const
{
    return WorktreePathTemplate::resolve(worktreesRootPath, worktreePathTemplate, repositoryName);
}

void fromJson(const Json& json, WorkspacePreferences& value)
{
    // Filled apart from `value` and moved over at the end, so an exception from any read leaves
    // the caller's preferences unchanged.
    WorkspacePreferences result;
    auto hidden = requiredKey<std::vector<std::string>>(json, "hiddenWorktreePaths");
    // JSON has no sets, so the list is read as a vector first; repeated paths collapse into one
    // here.
    result.hiddenWorktreePaths = {hidden.begin(), hidden.end()};
    auto collapsed = requiredKey<std::vector<Uuid>>(json, "collapsedRepositoryIDs");
    result.collapsedRepositoryIDs = {collapsed.begin(), collapsed.end()};
    result.worktreesRootPath = requiredKey<std::string>(json, "worktreesRootPath");
    result.worktreePathTemplate = requiredKey<std::string>(json, "worktreePathTemplate");
    result.terminalSettings = requiredKey<TerminalSettings>(json, "terminalSettings");
    value = std::move(result);
}

FieldwiseDecoding<WorkspacePreferences> decodeWorkspacePreferencesFieldwise(std::string_view text)
{
    const Json json = parseStoredJsonText(text);
    // The value starts with the struct's defaults, so a field that the decoder does not set keeps
    // its default, such as ".worktrees" in the home folder for the root path.
    FieldwiseDecoding<WorkspacePreferences> result;
    auto& value = result.value;
    FieldwiseDecoder decoder(json, result.dropped);
    std::vector<std::string> hidden;
    decoder.elements("hiddenWorktreePaths", hidden, true);
    value.hiddenWorktreePaths = {hidden.begin(), hidden.end()};
    std::vector<Uuid> collapsed;
    decoder.elements("collapsedRepositoryIDs", collapsed, true);
    value.collapsedRepositoryIDs = {collapsed.begin(), collapsed.end()};
    decoder.required("worktreesRootPath", value.worktreesRootPath);
    decoder.required("worktreePathTemplate", value.worktreePathTemplate);
    // The nested object gets a decoder of its own, and the lambda fills the terminal settings in
    // place inside `result`.
    decoder.nested("terminalSettings", true,
                   [&](FieldwiseDecoder& settings) { decodeFieldwise(settings, value.terminalSettings); });
    return result;
}

Json toJson(const WorkspacePreferences& value)
{
    Json hidden = Json::array();
    // A std::set iterates in sorted order, so equal preferences give the same array whatever order
    // the paths were added in. The identifiers below are ordered by their bytes in the same way.
    for (const auto& path : value.hiddenWorktreePaths) hidden.push_back(path);
    Json collapsed = Json::array();
    for (const auto& id : value.collapsedRepositoryIDs) collapsed.push_back(toJson(id));
    return Json{{"hiddenWorktreePaths", hidden},
                {"collapsedRepositoryIDs", collapsed},
                {"worktreesRootPath", value.worktreesRootPath},
                {"worktreePathTemplate", value.worktreePathTemplate},
                {"terminalSettings", toJson(value.terminalSettings)}};
}

} // namespace tandril
