/*
 * Holds the front window's actions and tells observers after each change, once the new value is in
 * place.
 */
#include "app/shell/WorkspaceCommandActions.h"

#include <algorithm>

namespace tandril {

void FocusedWorkspaceCommandActions::publish(Publisher window, WorkspaceCommandActions actions)
{
    publisher_ = window;
    current_ = std::move(actions);
    notify();
}

void FocusedWorkspaceCommandActions::withdraw(Publisher window)
{
    // When focus moves from A to B, B may publish before A withdraws; A's late withdrawal must not
    // clear B's value.
    if (window != publisher_) return;
    publisher_ = nullptr;
    current_.reset();
    notify();
}

const WorkspaceSupportDiagnostics& FocusedWorkspaceCommandActions::supportDiagnostics() const
{
    return current_ ? current_->supportDiagnostics : WorkspaceSupportDiagnostics::empty();
}

int FocusedWorkspaceCommandActions::observe(Observer observer)
{
    int handle = nextHandle_++;
    observers_.emplace_back(handle, std::move(observer));
    return handle;
}

void FocusedWorkspaceCommandActions::unobserve(int handle)
{
    std::erase_if(observers_, [handle](const auto& entry) { return entry.first == handle; });
}

void FocusedWorkspaceCommandActions::notify()
{
    // A copy: an observer may unobserve (or observe) while being told.
    auto observers = observers_;
    for (const auto& [handle, observer] : observers) {
        // Checked against the live list, so an observer removed earlier in this round is not
        // called. One added during the round waits for the next.
        bool stillObserving = std::any_of(observers_.begin(), observers_.end(),
                                          [handle](const auto& entry) { return entry.first == handle; });
        if (stillObserving) observer();
    }
}

} // namespace tandril
