/*
 * Turns the counts of a worktree's git status into a clean test, a short badge and a one-line
 * summary, and converts them to and from JSON. Each of the three readings checks isKnown first,
 * because an unknown status holds only zeros and would otherwise pass for a clean one. The badge
 * shows a single fact chosen by priority, while the summary lists the facts that apply.
 */
#include "core/GitStatus.h"

#include "core/CoreMessages.h"
#include "core/Hashing.h"
#include "core/Localized.h"

#include <vector>

namespace tandril {

const GitStatus& GitStatus::unknown()
{
    // Built on the first call and shared afterwards; the initializers follow the field order of
    // the struct, so a reordered or added field must be matched here.
    static const GitStatus instance{0, 0, 0, 0, 0, 0, 0, false};
    return instance;
}

bool GitStatus::isClean() const
{
    // Only the changed count stands for local work here; the staged, unstaged, untracked and
    // conflicted counts are not consulted.
    return isKnown && changedCount == 0 && aheadCount == 0 && behindCount == 0;
}

std::string GitStatus::badgeTitle() const
{
    if (!isKnown) return coreText("gitUnknownBadge");
    // Plain digits, deliberately not localized.
    if (changedCount > 0) return std::to_string(changedCount);
    // With 0 changed, 2 ahead and 1 behind, this test fails and the next line shows both counts; 3
    // changed files would already have returned "3".
    if (aheadCount == 0 && behindCount == 0) return coreText("gitCleanBadge");
    if (aheadCount >= 1 && behindCount >= 1) return CoreMessages::gitDivergenceCounts(aheadCount, behindCount);
    if (aheadCount >= 1) return CoreMessages::gitAheadCount(aheadCount);
    return CoreMessages::gitBehindCount(behindCount);
}

std::string GitStatus::summary() const
{
    if (!isKnown) return coreText("gitStatusUnavailable");
    std::vector<std::string> parts;
    // The first part is added whatever the counts, so 0 changed and 2 ahead gives the clean text,
    // then the ahead text.
    parts.push_back(changedCount == 0 ? coreText("gitCleanSummary") : CoreMessages::gitChangedCount(changedCount));
    if (aheadCount >= 1) parts.push_back(CoreMessages::gitAheadCount(aheadCount));
    if (behindCount >= 1) parts.push_back(CoreMessages::gitBehindCount(behindCount));
    std::string joined;
    for (const auto& part : parts) {
        if (!joined.empty()) joined += ", ";
        joined += part;
    }
    return joined;
}

void fromJson(const Json& json, GitStatus& value)
{
    value.changedCount = requiredKey<std::int64_t>(json, "changedCount");
    value.stagedCount = requiredKey<std::int64_t>(json, "stagedCount");
    value.unstagedCount = requiredKey<std::int64_t>(json, "unstagedCount");
    value.untrackedCount = requiredKey<std::int64_t>(json, "untrackedCount");
    value.conflictedCount = requiredKey<std::int64_t>(json, "conflictedCount");
    value.aheadCount = requiredKey<std::int64_t>(json, "aheadCount");
    value.behindCount = requiredKey<std::int64_t>(json, "behindCount");
    value.isKnown = requiredKey<bool>(json, "isKnown");
}

Json toJson(const GitStatus& value)
{
    // Each inner pair starts with a string, so the braces build a JSON object; the keys must stay
    // the same as those fromJson reads.
    return Json{{"changedCount", value.changedCount},       {"stagedCount", value.stagedCount},
                {"unstagedCount", value.unstagedCount},     {"untrackedCount", value.untrackedCount},
                {"conflictedCount", value.conflictedCount}, {"aheadCount", value.aheadCount},
                {"behindCount", value.behindCount},         {"isKnown", value.isKnown}};
}

} // namespace tandril

std::size_t std::hash<tandril::GitStatus>::operator()(const tandril::GitStatus& value) const noexcept
{
    std::size_t seed = 0;
    for (auto count : {value.changedCount, value.stagedCount, value.unstagedCount, value.untrackedCount,
                       value.conflictedCount, value.aheadCount, value.behindCount}) {
        tandril::hashCombine(seed, count);
    }
    tandril::hashCombine(seed, value.isKnown);
    return seed;
}
