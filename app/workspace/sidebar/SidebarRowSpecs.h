#pragma once

// What each kind of sidebar row shows, computed without widgets: the delegate paints these and
// the tests read them.

#include "app/workspace/sidebar/RepositoryWorktreeGroup.h"
#include "app/workspace/worktrees/WorktreeSetupRowState.h"

#include <QString>

#include <optional>

namespace tandril {

// Row heights of the outline, in points.
namespace SidebarRowHeight {
inline constexpr int repository = 35;
inline constexpr int repositoryWithBadge = 55; // the Brakel badge takes a line of its own
inline constexpr int section = 27;
inline constexpr int worktree = 45;
inline constexpr int error = 86; // until it is measured at its width: it grows with its message
inline constexpr int other = 35;
} // namespace SidebarRowHeight

struct RepositoryHeaderRowSpec {
    QString repositoryName; // shown as it stands, elided in the middle; also the tooltip
    bool isBrakel = false;
    bool isSelected = false;
    bool isRefreshing = false;
    bool isPreparingWorktree = false; // disables the new-worktree button only

    int height() const { return isBrakel ? SidebarRowHeight::repositoryWithBadge : SidebarRowHeight::repository; }
    static QString brakelBadgeTitle() { return QStringLiteral("Brakel"); } // the same in every language
    static QString newWorktreeTitle();
    static QString moreActionsTitle();

    bool operator==(const RepositoryHeaderRowSpec&) const = default;
};

struct SectionHeaderRowSpec {
    WorktreeSection section = WorktreeSection::worktrees;
    QString symbol;        // "pin.fill" for pinned, "sparkles" for agents, else empty
    QString title;
    QString countText;     // agents only
    QString staleText;     // agents with stale worktrees only
    QString accessibilityValue;

    static SectionHeaderRowSpec make(WorktreeSection section, std::size_t count, std::size_t staleCount);

    bool operator==(const SectionHeaderRowSpec&) const = default;
};

// The one trailing mark of a worktree row: the most urgent state wins.
struct WorktreeRowAccessory {
    enum class Kind { none, staleBadge, setup, running, behind };
    Kind kind = Kind::none;
    std::optional<StaleWorktreeReason> staleReason; // staleBadge
    QString badgeTitle;                             // staleBadge
    std::optional<WorktreeSetupRowState> setup;     // setup
    QString behindText;                             // behind: "↓3"
    QString accessibilityLabel;

    bool operator==(const WorktreeRowAccessory&) const = default;
};

struct WorktreeRowSpec {
    QString title;          // the folder's name, as it stands
    QString subtitle;       // the branch, or the detached-head text
    bool isSubtitleItalic = false;
    bool isRoot = false;
    bool isSelected = false; // semibold title; colours follow only in the key window
    WorktreeRowAccessory accessory;
    QString accessibilityLabel;

    static WorktreeRowSpec make(const WorktreeSnapshot& worktree, bool isSelected, bool isRunning,
                                std::optional<WorktreeSetupRowState> setupActivity,
                                std::optional<StaleWorktreeReason> staleReason, const Date& now);

    bool operator==(const WorktreeRowSpec&) const = default;
};

struct ErrorRowSpec {
    QString title;
    QString message; // verbatim, at most three lines
    QString retryTitle;
    QString reselectTitle;

    static ErrorRowSpec make(const std::string& message);
    bool operator==(const ErrorRowSpec&) const = default;
};

// The inactive badge's title: the age of the branch's last commit in days or weeks ("3d",
// "2w"), else the plain inactive word.
QString inactiveBadgeTitle(const WorktreeSnapshot& worktree, const Date& now);

// The branch line: a detached HEAD (or a branch named "detached") as the detached text with
// the short commit, else the branch.
QString branchLineText(const WorktreeSnapshot& worktree);

} // namespace tandril
