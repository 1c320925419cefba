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
    for (const WorkspaceToolbarTitle& title : {WorkspaceToolbarTitle{}, WorkspaceToolbarTitle{repository, std::nullopt},
                                               WorkspaceToolbarTitle{repository, worktree}}) {
        auto* toolbar = new WorkspaceToolbar;
        toolbar->update(WorkspaceToolbarContent{title});
        layout->addWidget(toolbar);
    }
    return column;
}

Registrar toolbar("workspace-toolbar", [](Context&) -> Rendering { return toolbarStates(); }, QSize(900, 140));

} // namespace
} // namespace tandril::gallery
