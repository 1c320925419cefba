#include "app/workspace/WorkspaceView.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/store/WorkspaceDatabaseState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace tandril {

WorkspaceView::WorkspaceView(std::shared_ptr<SharedValue> workspaceState, ShellServices shell, LiveServices services,
                             QWidget* parent)
    : QWidget(parent)
    , workspaceState_(std::move(workspaceState))
    , shell_(shell)
    , services_(std::move(services))
    , summary_(new QLabel)
{
    setObjectName(QStringLiteral("workspaceView"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, namedColor(QStringLiteral("ContentBackground")));
    setPalette(background);
    summary_->setAlignment(Qt::AlignCenter);
    summary_->setTextFormat(Qt::PlainText);
    summary_->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    connect(workspaceState_.get(), &SharedValue::valueChanged, this, &WorkspaceView::render);
    render();
}

void WorkspaceView::render()
{
    auto state = workspaceState_->get<WorkspaceDatabaseState>();
    summary_->setText(appText("workspaceRepositoryCount", "%lld repositories",
                              {static_cast<std::int64_t>(state.repositories.size())}));
}

} // namespace tandril
