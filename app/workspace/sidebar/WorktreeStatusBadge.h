#pragma once

// The small tinted capsule with a short word (stale reasons, the Brakel mark, pull-request
// states) and the titles of the domain's state enumerations. The titles are looked up afresh on
// every call, so a changed language shows at the next rendering.

#include "core/HostedPullRequest.h"
#include "core/WorktreeHealth.h"
#include "core/WorktreeSection.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

class QPainter;
class QPalette;

namespace tandril {

QString badgeTitle(const HostedPullRequest& request);
QString title(WorktreeCleanupBlocker blocker);
QString title(WorktreeSection section);
QString title(StaleWorktreeReason reason);
// The reason's tint, for the palette's light or dark look.
QColor color(StaleWorktreeReason reason, const QPalette& palette);

// Where a badge is drawn: whether its window is the key (active) window, the palette's look
// and whether the user asked for more contrast.
struct BadgeEnvironment {
    bool isKeyWindow = true;
    bool isDark = false;
    bool increasedContrast = false;
};

struct WorktreeStatusBadge {
    QString title; // shown as it stands, never looked up
    QColor color;
    bool isSelected = false;

    // Highlighted only when selected in the key window.
    bool isHighlighted(const BadgeEnvironment& environment) const { return isSelected && environment.isKeyWindow; }
    // The fill behind the text: white at 0.24 highlighted, else the tint at 0.3 (dark) or 0.2.
    QColor fillColor(const BadgeEnvironment& environment) const;
    QColor textColor(const BadgeEnvironment& environment, const QPalette& palette) const;

    // Caption size, medium weight, derived from the surrounding font.
    static QFont font(const QFont& base);
    // Its ideal size: the whole title on one line, never compressed.
    QSize sizeHint(const QFont& base) const;
    // Draws the badge with its top-left corner at `origin`, at its ideal size.
    void paint(QPainter& painter, QPoint origin, const QFont& base, const QPalette& palette,
               const BadgeEnvironment& environment) const;

    bool operator==(const WorktreeStatusBadge&) const = default;
};

} // namespace tandril
