/*
 * Converts branch facts to and from JSON and hashes them. The date and the commit count may be
 * absent, while the upstream state must be present, with "none" as an explicit text of its own.
 */
#include "core/WorktreeBranchMetadata.h"

#include "core/Hashing.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(RemoteBranchState, {RemoteBranchState::tracking, "tracking"},
                        {RemoteBranchState::deleted, "deleted"}, {RemoteBranchState::none, "none"})

void fromJson(const Json& json, WorktreeBranchMetadata& value)
{
    value.lastCommitDate = optionalKey<Date>(json, "lastCommitDate");
    value.remoteBranch = requiredKey<RemoteBranchState>(json, "remoteBranch");
    value.commitsNotOnRemotes = optionalKey<std::int64_t>(json, "commitsNotOnRemotes");
}

Json toJson(const WorktreeBranchMetadata& value)
{
    Json json = Json::object();
    putOptional(json, "lastCommitDate", value.lastCommitDate);
    // Written even for `none`, because fromJson requires the key.
    json["remoteBranch"] = toJson(value.remoteBranch);
    putOptional(json, "commitsNotOnRemotes", value.commitsNotOnRemotes);
    return json;
}

} // namespace tandril

std::size_t std::hash<tandril::WorktreeBranchMetadata>::operator()(
    const tandril::WorktreeBranchMetadata& value) const noexcept
{
    std::size_t seed = 0;
    // Presence is hashed before the date itself, so that a missing date is told apart from one
    // whose tick count is zero. The date then goes in as its plain tick count.
    tandril::hashCombine(seed, value.lastCommitDate.has_value());
    if (value.lastCommitDate) tandril::hashCombine(seed, value.lastCommitDate->time_since_epoch().count());
    tandril::hashCombine(seed, rawValue(value.remoteBranch));
    tandril::hashCombine(seed, value.commitsNotOnRemotes);
    return seed;
}
