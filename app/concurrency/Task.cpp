#include "app/concurrency/Task.h"

#include <utility>
#include <vector>

namespace tandril {

struct Task::State {
    std::stop_source stop;
    bool finished = false;
    bool cancelling = false; // a handler may end the task while it runs
    std::vector<std::function<void()>> continuations;
    std::vector<std::unique_ptr<std::stop_callback<std::function<void()>>>> cancelHandlers;
};

Task::Task() : state_(std::make_shared<State>()) {}

Task Task::finished()
{
    Task task;
    task.finish();
    return task;
}

void Task::cancel() const
{
    auto keep = state_;
    if (keep->cancelling) {
        return;
    }
    keep->cancelling = true;
    keep->stop.request_stop();
    keep->cancelling = false;
    if (keep->finished) {
        keep->cancelHandlers.clear();
    }
}

bool Task::isCancelled() const
{
    return state_->stop.stop_requested();
}

std::stop_token Task::stopToken() const
{
    return state_->stop.get_token();
}

bool Task::isFinished() const
{
    return state_->finished;
}

void Task::finish() const
{
    if (state_->finished) {
        return;
    }
    // Keep the state alive while continuations run: one of them may drop the last other copy.
    auto keep = state_;
    keep->finished = true;
    // Handlers may hold other tasks; dropping them here breaks reference cycles. A handler
    // that is running right now is dropped when cancel() returns instead.
    if (!keep->cancelling) {
        keep->cancelHandlers.clear();
    }
    auto continuations = std::exchange(keep->continuations, {});
    for (auto& continuation : continuations) {
        continuation();
    }
}

void Task::whenFinished(std::function<void()> continuation) const
{
    if (state_->finished) {
        continuation();
        return;
    }
    state_->continuations.push_back(std::move(continuation));
}

void Task::onCancel(std::function<void()> handler) const
{
    if (state_->finished) {
        return;
    }
    state_->cancelHandlers.push_back(
        std::make_unique<std::stop_callback<std::function<void()>>>(state_->stop.get_token(), std::move(handler)));
}

} // namespace tandril
