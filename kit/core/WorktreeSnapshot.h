#pragma once

#include "core/GitStatus.h"
#include "core/Json.h"
#include "core/WorktreeBranchMetadata.h"

#include <functional>
#include <optional>
#include <string>

namespace tandril {

enum class WorktreeRole { primary, linked };
TANDRIL_RAW_ENUM_DECLARE(WorktreeRole)

// One worktree of a repository as the git service last read it. Identified by its path;
// compared over every field, so a refreshed snapshot with new counts is a new value.
struct WorktreeSnapshot {
    std::string path;   // as git lists it
    std::string branch; // without "refs/heads/"; "detached" for a detached head
    std::optional<std::string> head;
    GitStatus status;
    WorktreeRole role = WorktreeRole::linked;
    std::optional<std::string> lockedReason;   // present when locked, possibly empty
    std::optional<std::string> prunableReason; // present when prunable, possibly empty
    std::optional<WorktreeBranchMetadata> branchMetadata;

    WorktreeSnapshot() = default;
    WorktreeSnapshot(std::string path, std::string branch, std::optional<std::string> head, GitStatus status,
                     bool isPrimary);
    WorktreeSnapshot(std::string path, std::string branch, std::optional<std::string> head, GitStatus status,
                     WorktreeRole role, std::optional<std::string> lockedReason,
                     std::optional<std::string> prunableReason);

    const std::string& id() const { return path; }
    bool isPrimary() const { return role == WorktreeRole::primary; }
    // The folder's name; a trailing "/" does not make it empty.
    std::string name() const;

    bool operator==(const WorktreeSnapshot&) const = default;
};

void fromJson(const Json& json, WorktreeSnapshot& value);
Json toJson(const WorktreeSnapshot& value);

} // namespace tandril

template <>
struct std::hash<tandril::WorktreeSnapshot> {
    std::size_t operator()(const tandril::WorktreeSnapshot& value) const noexcept;
};
