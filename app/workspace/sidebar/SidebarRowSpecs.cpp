/*
 * Turns worktree state handed in by the caller into finished texts and flags, and keeps nothing
 * between calls. A worktree row takes its second line from branchLineText and, when it is stale
 * through inactivity, its badge from inactiveBadgeTitle. The clock is not read here: the moment
 * comes in as an argument, so ages follow the caller's time. What does not apply to a row stays at
 * its default, an empty string or Kind::none.
 */
#include "app/workspace/sidebar/SidebarRowSpecs.h"

#include "app/ui/AppText.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QLocale>

#include <cmath>

namespace tandril {

QString RepositoryHeaderRowSpec::newWorktreeTitle()
{
    return appText("worktreeNewTitle");
}

QString RepositoryHeaderRowSpec::moreActionsTitle()
{
    return appText("moreActionsHelp");
}

SectionHeaderRowSpec SectionHeaderRowSpec::make(WorktreeSection section, std::size_t count, std::size_t staleCount)
{
    SectionHeaderRowSpec spec;
    spec.section = section;
    spec.title = tandril::title(section);
    if (section == WorktreeSection::pinned) spec.symbol = QStringLiteral("pin.fill");
    if (section == WorktreeSection::agents) {
        spec.symbol = QStringLiteral("sparkles");
        // QLocale() is the default locale, so 1234 reads "1,234" in US English. The count is set
        // even at zero, while staleText then stays empty.
        spec.countText = QLocale().toString(static_cast<qlonglong>(count));
        if (staleCount >= 1) {
            spec.staleText = appText("worktreeStaleCount", {static_cast<std::int64_t>(staleCount)});
        }
        spec.accessibilityValue = appText("agentsGroupAccessibility",
                                          {static_cast<std::int64_t>(count), static_cast<std::int64_t>(staleCount)});
    }
    return spec;
}

QString inactiveBadgeTitle(const WorktreeSnapshot& worktree, const Date& now)
{
    if (worktree.branchMetadata && worktree.branchMetadata->lastCommitDate) {
        // count() is read as seconds, so the age holds only while Date's duration ticks in
        // seconds. A commit dated after now gives a negative value, which the clamp below turns
        // into day 0.
        const double seconds = (now - *worktree.branchMetadata->lastCommitDate).count();
        // Abbreviated, one unit: whole weeks from seven days on, else whole days.
        const auto days = static_cast<std::int64_t>(std::floor(std::max(0.0, seconds) / 86400));
        // Both divisions drop the remainder: 600000 seconds are 6 days, and 13 days are 1 week.
        if (days >= 7) return appText("worktreeAgeWeeks", {days / 7});
        return appText("worktreeAgeDays", {days});
    }
    return appText("worktreeInactiveBadge");
}

QString branchLineText(const WorktreeSnapshot& worktree)
{
    // The word "detached" is the only mark of a detached HEAD. Without a head commit the word
    // itself is shown; a head shorter than seven characters is used whole.
    if (worktree.branch != "detached") return QString::fromStdString(worktree.branch);
    if (!worktree.head) return QString::fromStdString(worktree.branch);
    return appText("branchDetachedTitle", {worktree.head->substr(0, 7)});
}

WorktreeRowSpec WorktreeRowSpec::make(const WorktreeSnapshot& worktree, bool isSelected, bool isRunning,
                                      std::optional<WorktreeSetupRowState> setupActivity,
                                      std::optional<StaleWorktreeReason> staleReason, const Date& now)
{
    WorktreeRowSpec spec;
    spec.title = QString::fromStdString(worktree.name());
    spec.subtitle = branchLineText(worktree);
    // Follows the branch alone, so the plain word is italic too when there is no head.
    spec.isSubtitleItalic = worktree.branch == "detached";
    spec.isRoot = worktree.isPrimary();
    spec.isSelected = isSelected;
    spec.accessibilityLabel = appText("worktreeRowAccessibility",
                                      {worktree.name(), worktree.branch});

    auto& accessory = spec.accessory;
    // The first match wins: stale, setup, running, behind. A stale worktree with a running command
    // that is also two commits behind shows only its badge.
    if (staleReason) {
        accessory.kind = WorktreeRowAccessory::Kind::staleBadge;
        accessory.staleReason = staleReason;
        const bool inactive = *staleReason == StaleWorktreeReason::inactive;
        accessory.badgeTitle = inactive ? inactiveBadgeTitle(worktree, now) : tandril::title(*staleReason);
        accessory.accessibilityLabel = tandril::title(*staleReason) + QLatin1Char(' ') + (inactive ? accessory.badgeTitle : QString());
    } else if (setupActivity) {
        accessory.kind = WorktreeRowAccessory::Kind::setup;
        accessory.setup = setupActivity;
        switch (*setupActivity) {
        case WorktreeSetupRowState::running:
            accessory.accessibilityLabel = appText("brakelSetupRunningAccessibility");
            break;
        case WorktreeSetupRowState::failed:
            accessory.accessibilityLabel = appText("brakelSetupFailedAccessibility");
            break;
        case WorktreeSetupRowState::cancelled:
            accessory.accessibilityLabel = appText("brakelSetupCancelledAccessibility");
            break;
        }
    } else if (isRunning) {
        accessory.kind = WorktreeRowAccessory::Kind::running;
        accessory.accessibilityLabel = appText("commandRunningAccessibility");
    } else if (worktree.status.behindCount >= 1) {
        accessory.kind = WorktreeRowAccessory::Kind::behind;
        // Reached only from one commit up, so "↓0" never appears; at zero the kind stays none.
        accessory.behindText = QString(QChar(0x2193)) + QString::number(worktree.status.behindCount);
        accessory.accessibilityLabel = accessory.behindText;
    }
    return spec;
}

ErrorRowSpec ErrorRowSpec::make(const std::string& message)
{
    // The values fill the struct by position and all four are QString, so reordering its fields
    // would swap texts without a compile error.
    return {appText("repositoryRefreshFailedTitle"), QString::fromStdString(message),
            appText("retryAction"), appText("repositoryReselectAction")};
}

} // namespace tandril
