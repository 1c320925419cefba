#pragma once

#include "core/FieldwiseDecoding.h"
#include "core/Json.h"
#include "core/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// The window's persisted selection: a repository, and within it a worktree by its path. A
// repository without a worktree means its header row in the sidebar.
struct WorkspaceSelection {
    std::optional<Uuid> repositoryID;
    std::optional<std::string> worktreeID;

    bool operator==(const WorkspaceSelection&) const = default;
};

// Keys "repositoryID" and "worktreeID", both optional.
void fromJson(const Json& json, WorkspaceSelection& value);
Json toJson(const WorkspaceSelection& value);
// For the stored selection: a key of the wrong form is dropped alone. Fails only when the
// text is not a JSON object.
FieldwiseDecoding<WorkspaceSelection> decodeWorkspaceSelectionFieldwise(std::string_view text);

} // namespace tandril
