#pragma once

// Branches offered when a worktree is created: local and remote references, and a local
// branch as a choice for a new worktree.

#include "core/Json.h"

#include <optional>
#include <string>

namespace tandril {

enum class WorktreeReferenceKind { local, remote };
TANDRIL_RAW_ENUM_DECLARE(WorktreeReferenceKind)

struct WorktreeReference {
    std::string name; // without its namespace; a remote branch starts with its remote and "/"
    WorktreeReferenceKind kind = WorktreeReferenceKind::local;
    std::optional<std::string> checkedOutWorktreePath; // local branches only

    // The kind's raw value, ":" and the name ("remote:origin/main"); the branch picker keys on it.
    std::string id() const;
    bool isCheckedOut() const { return checkedOutWorktreePath.has_value(); }

    bool operator==(const WorktreeReference&) const = default;
};

struct WorktreeCreationBranch {
    std::string name;
    std::optional<std::string> checkedOutWorktreePath;

    const std::string& id() const { return name; }
    bool isCheckedOut() const { return checkedOutWorktreePath.has_value(); }

    bool operator==(const WorktreeCreationBranch&) const = default;
};

void fromJson(const Json& json, WorktreeReference& value);
Json toJson(const WorktreeReference& value);
void fromJson(const Json& json, WorktreeCreationBranch& value);
Json toJson(const WorktreeCreationBranch& value);

} // namespace tandril

template <>
struct std::hash<tandril::WorktreeReference> {
    std::size_t operator()(const tandril::WorktreeReference& value) const noexcept;
};

template <>
struct std::hash<tandril::WorktreeCreationBranch> {
    std::size_t operator()(const tandril::WorktreeCreationBranch& value) const noexcept;
};
