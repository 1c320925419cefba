#include "gallery/Gallery.h"

#include "app/workspace/statusbar/WorkspaceStatusBar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandril::gallery {
namespace {

// The bar under a strip of content, so that its top divider shows against what lies above.
std::unique_ptr<QWidget> barBelowContent(WorkspaceStatusBarInputs inputs)
{
    const Date now(std::chrono::seconds(2'000'000'000));
    auto view = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(view.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* content = new QLabel;
    content->setAutoFillBackground(true);
    content->setBackgroundRole(QPalette::Base);
    content->setMinimumHeight(40);
    layout->addWidget(content, 1);
    auto* bar = new WorkspaceStatusBar([now] { return now; });
    inputs.lastRefreshedAt = now - std::chrono::minutes(5);
    bar->setInputs(inputs);
    layout->addWidget(bar);
    return view;
}

Registrar running("status-bar-running-command", [](Context&) -> Rendering {
    WorkspaceStatusBarInputs inputs;
    inputs.runningTask = WorkspaceStatusRunningTask{"npm run dev", "feature-login", Date()};
    inputs.showsUpdateAvailable = true;
    return barBelowContent(inputs);
}, QSize(720, 68));

// A command line longer than the bar: shortened at its end, the update pill whole.
Registrar longRunning("status-bar-long-command", [](Context&) -> Rendering {
    WorkspaceStatusBarInputs inputs;
    inputs.runningTask = WorkspaceStatusRunningTask{
        "playwright test --project=chromium --project=firefox --reporter=line --retries=2", "feature-checkout-flow", Date()};
    inputs.showsUpdateAvailable = true;
    return barBelowContent(inputs);
}, QSize(560, 68));

} // namespace
} // namespace tandril::gallery
