/*
 * Words the badge as one localized status, with failures ahead of running jobs and the success
 * mark used only when both counts are zero; 2 failed and 1 running give the combined text,
 * failures first.
 */
#include "app/dock/DockJobBadge.h"

#include "app/ui/AppText.h"

namespace tandril {

QString DockJobBadge::accessibilityStatus() const
{
    const auto failed = [this] { return appText("dockFailedJobCount", {failureCount}); };
    const auto running = [this] { return appText("dockRunningJobCount", {runningCount}); };
    if (failureCount >= 1 && runningCount >= 1) {
        return appText("dockCombinedJobStatus",
                       {failed().toStdString(), running().toStdString()});
    }
    if (failureCount >= 1) return failed();
    if (runningCount >= 1) return running();
    return showsSuccess ? appText("dockJobsSucceeded") : appText("dockNoRunningJobs");
}

} // namespace tandril
