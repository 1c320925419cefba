#include "app/shell/WorkspaceCommandActions.h"

namespace tandril {

void FocusedWorkspaceCommandActions::publish(Publisher window, WorkspaceCommandActions actions)
{
    publisher_ = window;
    current_ = std::move(actions);
}

void FocusedWorkspaceCommandActions::withdraw(Publisher window)
{
    if (window != publisher_) return;
    publisher_ = nullptr;
    current_.reset();
}

const WorkspaceSupportDiagnostics& FocusedWorkspaceCommandActions::supportDiagnostics() const
{
    return current_ ? current_->supportDiagnostics : WorkspaceSupportDiagnostics::empty();
}

} // namespace tandril
