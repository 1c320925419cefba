#include "gallery/Gallery.h"

#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// The toolbar's title in its three states: nothing selected, a repository, a worktree.
std::unique_ptr<QWidget> toolbarStates()
{
    auto column = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(column.get());
    layout->setSpacing(0);
    const Repository repository(Uuid::random(), "billing-service", "/src/billing-service");
    GitStatus changed;
    changed.isKnown = true;
    changed.changedCount = 3;
    const WorktreeSnapshot worktree("/src/billing-service-retry", "retry-webhooks", std::nullopt, changed, false);
    // A branch and a repository name too long for the title: shortened, never cut off.
    const Repository longName(Uuid::random(), "payments-and-billing-service-monorepo-for-all-regions", "/src/p");
    const WorktreeSnapshot longBranch("/src/p-x", "feature/JIRA-4821-retry-failed-webhooks-with-exponential-backoff",
                                      std::nullopt, changed, false);
    for (const WorkspaceToolbarTitle& title : {WorkspaceToolbarTitle{}, WorkspaceToolbarTitle{repository, std::nullopt},
                                               WorkspaceToolbarTitle{repository, worktree},
                                               WorkspaceToolbarTitle{longName, longBranch}}) {
        auto* toolbar = new WorkspaceToolbar;
        toolbar->update(WorkspaceToolbarContent{title});
        layout->addWidget(toolbar);
    }
    return column;
}

Registrar toolbar("workspace-toolbar", [](Context&) -> Rendering { return toolbarStates(); }, QSize(900, 190));

} // namespace
} // namespace tandril::gallery
