/*
 * Maps the states of pull requests, worktrees and sections to short display words and tints, and
 * draws such a word as a rounded capsule. The lookups and the drawing don't call each other: a
 * badge draws whatever title and colour it holds. Painting takes its size, font and two colours
 * from the badge's other methods, so a badge is measured and coloured afresh each time it is
 * painted.
 */
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>

namespace tandril {

QString badgeTitle(const HostedPullRequest& request)
{
    switch (request.state) {
    case HostedPullRequestState::open:
        // The draft flag counts only while the request is open; a merged or closed one gets its
        // own word even if the flag is still set.
        return request.isDraft ? appText("hostingDraftStatus") : appText("worktreeOpenBadge");
    case HostedPullRequestState::merged:
        return appText("worktreeMergedBadge");
    case HostedPullRequestState::closed:
        return appText("worktreeClosedBadge");
    }
    // Reached only by a value outside the enumeration. With no default case above, the compiler
    // can warn when a new state has no word.
    return {};
}

QString title(WorktreeCleanupBlocker blocker)
{
    switch (blocker) {
    case WorktreeCleanupBlocker::primary:
        return appText("cleanupBlockedPrimary");
    case WorktreeCleanupBlocker::unknownStatus:
        return appText("cleanupBlockedUnknownStatus");
    case WorktreeCleanupBlocker::uncommittedChanges:
        return appText("cleanupBlockedUncommittedChanges");
    case WorktreeCleanupBlocker::unpushedCommits:
        return appText("cleanupBlockedUnpushedCommits");
    case WorktreeCleanupBlocker::locked:
        return appText("cleanupBlockedLocked");
    case WorktreeCleanupBlocker::prunable:
        return appText("cleanupBlockedPrunable");
    case WorktreeCleanupBlocker::unverifiedHead:
        return appText("cleanupBlockedUnverifiedHead");
    }
    return {};
}

QString title(WorktreeSection section)
{
    switch (section) {
    case WorktreeSection::primary:
        return appText("worktreePrimarySection");
    case WorktreeSection::pinned:
        return appText("worktreePinnedSection");
    case WorktreeSection::worktrees:
        return appText("worktreesTitle");
    case WorktreeSection::agents:
        return appText("worktreeAgentsSection");
    }
    return {};
}

QString title(StaleWorktreeReason reason)
{
    switch (reason) {
    case StaleWorktreeReason::merged:
        return appText("worktreeMergedBadge");
    case StaleWorktreeReason::closed:
        return appText("worktreeClosedBadge");
    case StaleWorktreeReason::gone:
        return appText("worktreeGoneBadge");
    case StaleWorktreeReason::inactive:
        return appText("worktreeInactiveBadge");
    }
    return {};
}

QColor color(StaleWorktreeReason reason, const QPalette& palette)
{
    switch (reason) {
    case StaleWorktreeReason::merged:
        return SystemColors::purple(palette);
    case StaleWorktreeReason::closed:
        return SystemColors::red(palette);
    case StaleWorktreeReason::gone:
        return SystemColors::gray(palette);
    case StaleWorktreeReason::inactive:
        return SystemColors::orange(palette);
    }
    return {};
}

QColor WorktreeStatusBadge::fillColor(const BadgeEnvironment& environment) const
{
    if (isHighlighted(environment)) return QColor(255, 255, 255, qRound(255 * 0.24));
    QColor fill = color;
    fill.setAlphaF(environment.isDark ? 0.3f : 0.2f);
    return fill;
}

QColor WorktreeStatusBadge::textColor(const BadgeEnvironment& environment, const QPalette& palette) const
{
    // A highlighted badge names the Active group outright; otherwise the palette's current group
    // decides, so the text can dim with an inactive or disabled palette.
    return isHighlighted(environment) ? palette.color(QPalette::Active, QPalette::HighlightedText)
                                      : palette.color(QPalette::WindowText);
}

QFont WorktreeStatusBadge::font(const QFont& base)
{
    QFont caption = base;
    // The floor keeps small fonts legible: 12 points give 10.2, but 8 would give 6.8 and become 7.
    // A font sized in pixels reports -1 point and ends up at 7 as well.
    caption.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.85));
    caption.setWeight(QFont::Medium);
    return caption;
}

QSize WorktreeStatusBadge::sizeHint(const QFont& base) const
{
    QFontMetrics metrics(font(base));
    // 14 is 7 on the left and right, 4 is 2 above and below: the same insets paint takes off, so
    // change both together. A title 40 wide and 14 high gives 54 by 18.
    return {metrics.horizontalAdvance(title) + 14, metrics.height() + 4};
}

void WorktreeStatusBadge::paint(QPainter& painter, QPoint origin, const QFont& base, const QPalette& palette,
                                const BadgeEnvironment& environment) const
{
    const QRectF bounds(origin, sizeHint(base));
    // Half the height makes the ends full half circles: a badge 18 high gets a radius of 9.
    const qreal radius = bounds.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, fillColor(environment));
    if (environment.increasedContrast) {
        QPen outline(isHighlighted(environment) ? QColor(Qt::white) : color, 1);
        painter.setPen(outline);
        painter.drawPath(capsule);
    }
    painter.setFont(font(base));
    painter.setPen(textColor(environment, palette));
    painter.drawText(bounds.adjusted(7, 2, -7, -2), Qt::AlignCenter | Qt::TextSingleLine, title);
    painter.restore();
}

} // namespace tandril
