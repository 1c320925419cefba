#include "app/dock/DockMenu.h"

#include "app/dock/DockJobStatusController.h"
#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"
#include "app/ui/RenderScheduler.h"

#include <QPointer>

#include <algorithm>
#include <vector>

namespace tandril {

void fillDockJobMenu(QMenu& menu, const DockJobStatus::Jobs& running, const DockJobStatus::Jobs& failures,
                     DockJobStatusController& controller)
{
    menu.clear();
    QPointer<DockJobStatusController> target(&controller);
    const std::pair<const DockJobStatus::Jobs*, QString> sections[] = {
        {&failures, appText("dockFailedJobsTitle")},
        {&running, appText("dockRunningJobsTitle")},
    };
    for (const auto& [jobs, title] : sections) {
        if (jobs->empty()) continue;
        if (!menu.actions().isEmpty()) menu.addSeparator();
        menu.addAction(escapedMnemonics(title))->setEnabled(false);
        std::vector<DockJobStatus::Job> ordered;
        for (const auto& [key, job] : *jobs) ordered.push_back(job);
        // The standard string order: case-sensitive, by code units, not by locale.
        std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
            return std::tie(a.worktreeName, a.name) < std::tie(b.worktreeName, b.name);
        });
        for (const auto& job : ordered) {
            auto* action = menu.addAction(escapedMnemonics(appText(
                "dockJobMenuItemTitle", {job.name, job.worktreeName})));
            action->setData(QVariant::fromValue(job));
            QObject::connect(action, &QAction::triggered, action, [target, action] {
                if (target) target->showJob(action->data());
            });
        }
    }
    if (!failures.empty()) {
        menu.addSeparator();
        auto* clear = menu.addAction(escapedMnemonics(appText("dockClearBadgesAction")));
        QObject::connect(clear, &QAction::triggered, clear, [target] {
            if (target) target->clearFailures();
        });
    }
}

QMenu* makeDockJobMenu(DockJobStatusController& controller, const QString& title, QWidget* parent,
                       QList<QAction*> trailing)
{
    auto* menu = new QMenu(title, parent);
    QPointer<DockJobStatusController> target(&controller);
    QList<QPointer<QAction>> extra(trailing.begin(), trailing.end());
    auto rebuild = [menu, target, extra] {
        if (!target) return;
        // Not while it is open: the items may be in the middle of reporting a choice. It is
        // rebuilt again before it next shows.
        if (menu->isVisible()) return;
        const auto& status = target->jobs().status();
        fillDockJobMenu(*menu, status.running, status.failures, *target);
        if (menu->actions().isEmpty()) {
            menu->addAction(escapedMnemonics(appText("dockNoJobsMenuItem")))->setEnabled(false);
        }
        bool separated = false;
        for (const QPointer<QAction>& action : extra) {
            if (!action) continue;
            if (!separated) menu->addSeparator();
            separated = true;
            menu->addAction(action);
        }
    };
    // A change on the next turn, not now: QMenu hides before its item reports the choice, and
    // the choice (Clear Failure Badges) may be what changed the jobs.
    auto* pending = new RenderScheduler(rebuild, menu);
    QObject::connect(menu, &QMenu::aboutToShow, pending, &RenderScheduler::renderNow);
    QObject::connect(&controller.jobs(), &DockJobStatusModel::statusChanged, pending, &RenderScheduler::schedule);
    pending->renderNow();
    return menu;
}

} // namespace tandril
