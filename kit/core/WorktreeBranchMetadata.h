#pragma once

#include "core/Json.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace tandril {

// The state of a branch's upstream. RemoteBranchStateFromRawValue gives no value for any
// text other than the exact raw values (not the case `none`).
enum class RemoteBranchState { tracking, deleted, none };
TANDRIL_RAW_ENUM_DECLARE(RemoteBranchState)

// Facts about a worktree's branch that git status does not give. A worktree for which nothing
// could be read has no value at all, which the health rules treat apart from absent fields.
struct WorktreeBranchMetadata {
    std::optional<Date> lastCommitDate;
    RemoteBranchState remoteBranch = RemoteBranchState::none;
    std::optional<std::int64_t> commitsNotOnRemotes;

    bool operator==(const WorktreeBranchMetadata&) const = default;
};

void fromJson(const Json& json, WorktreeBranchMetadata& value);
Json toJson(const WorktreeBranchMetadata& value);

} // namespace tandril

template <>
struct std::hash<tandril::WorktreeBranchMetadata> {
    std::size_t operator()(const tandril::WorktreeBranchMetadata& value) const noexcept;
};
