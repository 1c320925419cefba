/*
 * Reads and writes the selection as a JSON object with two independent optional keys, either
 * strictly from JSON or key by key from stored text.
 */
#include "core/WorkspaceSelection.h"

namespace tandril {

void fromJson(const Json& json, WorkspaceSelection& value)
{
    value.repositoryID = optionalKey<Uuid>(json, "repositoryID");
    value.worktreeID = optionalKey<std::string>(json, "worktreeID");
}

FieldwiseDecoding<WorkspaceSelection> decodeWorkspaceSelectionFieldwise(std::string_view text)
{
    const Json json = parseStoredJsonText(text);
    FieldwiseDecoding<WorkspaceSelection> result;
    FieldwiseDecoder decoder(json, result.dropped);
    decoder.optional("repositoryID", result.value.repositoryID);
    decoder.optional("worktreeID", result.value.worktreeID);
    return result;
}

Json toJson(const WorkspaceSelection& value)
{
    // Starts as an object so that a selection with neither part is still written as an object, not
    // as JSON null.
    Json json = Json::object();
    putOptional(json, "repositoryID", value.repositoryID);
    putOptional(json, "worktreeID", value.worktreeID);
    return json;
}

} // namespace tandril
