#pragma once

// Titles and colours of what the health rules find, as the repository page and inspector show
// them: sections, stale reasons, cleanup blockers and pull-request states.

#include "core/HostedPullRequest.h"
#include "core/WorktreeHealth.h"
#include "core/WorktreeSection.h"

#include <QColor>
#include <QString>

namespace tandril::WorktreeHealthTexts {

QString sectionTitle(WorktreeSection section);
QString staleReasonTitle(StaleWorktreeReason reason);
QColor staleReasonColor(StaleWorktreeReason reason);
QString blockerTitle(WorktreeCleanupBlocker blocker);
QString requestBadgeTitle(const HostedPullRequest& request);

} // namespace tandril::WorktreeHealthTexts
