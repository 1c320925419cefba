/*
 * Constructs worktree snapshots, derives their folder name and converts them to and from JSON. The
 * shorter constructor delegates to the longer one, and the JSON functions and the hash cover all
 * eight fields. A new field therefore has to be added to fromJson, toJson and the hash together.
 */
#include "core/WorktreeSnapshot.h"

#include "core/Hashing.h"
#include "core/PathForm.h"

namespace tandril {

// The role is tied to text here, so a renamed enumerator can keep its raw value.
TANDRIL_RAW_ENUM_DEFINE(WorktreeRole, {WorktreeRole::primary, "primary"}, {WorktreeRole::linked, "linked"})

WorktreeSnapshot::WorktreeSnapshot(std::string path, std::string branch, std::optional<std::string> head,
                                   GitStatus status, bool isPrimary)
    : WorktreeSnapshot(std::move(path), std::move(branch), std::move(head), status,
                       isPrimary ? WorktreeRole::primary : WorktreeRole::linked, std::nullopt, std::nullopt)
{
}

// Takes no branch metadata: that field starts empty and has to be assigned afterwards. Inside the
// parentheses each name means the parameter, not the member, so every move takes from the
// argument.
WorktreeSnapshot::WorktreeSnapshot(std::string path, std::string branch, std::optional<std::string> head,
                                   GitStatus status, WorktreeRole role, std::optional<std::string> lockedReason,
                                   std::optional<std::string> prunableReason)
    : path(std::move(path)),
      branch(std::move(branch)),
      head(std::move(head)),
      status(status),
      role(role),
      lockedReason(std::move(lockedReason)),
      prunableReason(std::move(prunableReason))
{
}

std::string WorktreeSnapshot::name() const { return lastPathComponent(path); }

// Path, branch, status and role are required, while the other four fields may be absent. Each
// field is assigned, so a reused value does not keep an old optional.
void fromJson(const Json& json, WorktreeSnapshot& value)
{
    value.path = requiredKey<std::string>(json, "path");
    value.branch = requiredKey<std::string>(json, "branch");
    value.head = optionalKey<std::string>(json, "head");
    value.status = requiredKey<GitStatus>(json, "status");
    value.role = requiredKey<WorktreeRole>(json, "role");
    // Presence carries the meaning: an empty text still means locked, while an absent key means
    // not locked. The same holds for prunableReason, and WorktreeHealth tests both that way.
    value.lockedReason = optionalKey<std::string>(json, "lockedReason");
    value.prunableReason = optionalKey<std::string>(json, "prunableReason");
    value.branchMetadata = optionalKey<WorktreeBranchMetadata>(json, "branchMetadata");
}

Json toJson(const WorktreeSnapshot& value)
{
    Json json = Json::object();
    json["path"] = value.path;
    json["branch"] = value.branch;
    putOptional(json, "head", value.head);
    json["status"] = toJson(value.status);
    json["role"] = toJson(value.role);
    putOptional(json, "lockedReason", value.lockedReason);
    putOptional(json, "prunableReason", value.prunableReason);
    putOptional(json, "branchMetadata", value.branchMetadata);
    return json;
}

} // namespace tandril

// Follows the defaulted equality, so a refreshed status or new metadata normally changes the hash
// although the path is the same. A snapshot used as a key in an unordered container must not be
// modified there; to follow a worktree across refreshes, key on its path.
std::size_t std::hash<tandril::WorktreeSnapshot>::operator()(const tandril::WorktreeSnapshot& value) const noexcept
{
    std::size_t seed = 0;
    tandril::hashCombine(seed, value.path);
    tandril::hashCombine(seed, value.branch);
    tandril::hashCombine(seed, value.head);
    tandril::hashCombine(seed, value.status);
    tandril::hashCombine(seed, value.role);
    tandril::hashCombine(seed, value.lockedReason);
    tandril::hashCombine(seed, value.prunableReason);
    tandril::hashCombine(seed, value.branchMetadata);
    return seed;
}
