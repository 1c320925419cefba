/*
 * Looks up the display text for worktree sections, stale reasons, cleanup blockers and request
 * states, and a colour for stale reasons. The functions keep no state and do not call each other.
 * Their switches have no default branch, so compilers that warn about unhandled enumerators can
 * point out a new one; a value that matches no case yields an empty text or an invalid colour.
 */
#include "app/workspace/repositories/WorktreeHealthTexts.h"

#include "app/ui/AppText.h"

namespace tandril::WorktreeHealthTexts {

QString sectionTitle(WorktreeSection section)
{
    switch (section) {
    case WorktreeSection::primary:
        return appText("worktreePrimarySection", "Primary");
    case WorktreeSection::pinned:
        return appText("worktreePinnedSection", "Pinned");
    case WorktreeSection::worktrees:
        return appText("worktreesTitle", "Worktrees");
    case WorktreeSection::agents:
        return appText("worktreeAgentsSection", "Agents");
    }
    return {};
}

QString staleReasonTitle(StaleWorktreeReason reason)
{
    switch (reason) {
    // Merged and closed use the same keys as requestBadgeTitle(), so a stale worktree and its
    // request are described with the same word.
    case StaleWorktreeReason::merged:
        return appText("worktreeMergedBadge", "Merged");
    case StaleWorktreeReason::closed:
        return appText("worktreeClosedBadge", "Closed");
    case StaleWorktreeReason::gone:
        return appText("worktreeGoneBadge", "Gone");
    case StaleWorktreeReason::inactive:
        return appText("worktreeInactiveBadge", "Inactive");
    }
    return {};
}

// Fixed RGB values that do not follow the palette, so they are the same in light and dark themes.
QColor staleReasonColor(StaleWorktreeReason reason)
{
    switch (reason) {
    case StaleWorktreeReason::merged:
        return QColor(0xAF, 0x52, 0xDE); // purple
    case StaleWorktreeReason::closed:
        return QColor(0xFF, 0x3B, 0x30); // red
    case StaleWorktreeReason::gone:
        return QColor(0x8E, 0x8E, 0x93); // gray
    case StaleWorktreeReason::inactive:
        return QColor(0xFF, 0x95, 0x00); // orange
    }
    // A default QColor is invalid rather than a chosen black; isValid() tells the two apart.
    return {};
}

// Names a single obstacle; a caller with several blockers asks once for each.
QString blockerTitle(WorktreeCleanupBlocker blocker)
{
    switch (blocker) {
    case WorktreeCleanupBlocker::primary:
        return appText("cleanupBlockedPrimary", "Primary worktree");
    case WorktreeCleanupBlocker::unknownStatus:
        return appText("cleanupBlockedUnknownStatus", "Status unknown");
    case WorktreeCleanupBlocker::uncommittedChanges:
        return appText("cleanupBlockedUncommittedChanges", "Uncommitted changes");
    case WorktreeCleanupBlocker::unpushedCommits:
        return appText("cleanupBlockedUnpushedCommits", "Unpushed commits");
    case WorktreeCleanupBlocker::locked:
        return appText("cleanupBlockedLocked", "Locked");
    case WorktreeCleanupBlocker::prunable:
        return appText("cleanupBlockedPrunable", "Prunable");
    case WorktreeCleanupBlocker::unverifiedHead:
        return appText("cleanupBlockedUnverifiedHead", "Commits not verified on a remote");
    }
    return {};
}

QString requestBadgeTitle(const HostedPullRequest& request)
{
    switch (request.state) {
    case HostedPullRequestState::open:
        // The draft flag matters only while the request is open: a draft that was closed reads
        // "Closed", not "Draft".
        return request.isDraft ? appText("hostingDraftStatus", "Draft") : appText("worktreeOpenBadge", "Open");
    case HostedPullRequestState::merged:
        return appText("worktreeMergedBadge", "Merged");
    case HostedPullRequestState::closed:
        return appText("worktreeClosedBadge", "Closed");
    }
    return {};
}

} // namespace tandril::WorktreeHealthTexts
