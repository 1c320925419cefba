/*
 * Gathers output under one mutex, joining a chunk to the last piece when the step is the same, and
 * hands everything over in one take().
 */
#include "app/workspace/worktrees/SetupOutputQueue.h"

#include <algorithm>
#include <utility>

namespace tandril {

SetupOutputQueue::SetupOutputQueue(std::size_t keptBytes, Keep keep) : keptBytes_(keptBytes), keep_(keep) {}

bool SetupOutputQueue::push(const ExecutionOutputEvent& event)
{
    std::lock_guard lock(mutex_);
    const bool wasEmpty = pieces_.empty();
    if (pieces_.empty() || pieces_.back().stepID != event.stepID) pieces_.push_back({event.stepID, {}});
    std::string& text = pieces_.back().text;
    text += event.text;
    pendingBytes_ += event.text.size();
    // Cut only now and then, so a flood of small chunks is not copied chunk by chunk.
    if (text.size() > 2 * keptBytes_) {
        // With 100 kept bytes, text may grow to 200 and is cut at 201. The subtraction relies on
        // keep_ never returning a longer text.
        const std::size_t before = text.size();
        text = keep_(std::move(text));
        pendingBytes_ -= before - text.size();
    }
    largestPendingBytes_ = std::max(largestPendingBytes_, pendingBytes_);
    return wasEmpty;
}

std::vector<SetupOutputQueue::Piece> SetupOutputQueue::take()
{
    std::lock_guard lock(mutex_);
    pendingBytes_ = 0;
    // Emptying the list under the lock makes the next push() return true and so ask for a new
    // take.
    return std::exchange(pieces_, {});
}

std::size_t SetupOutputQueue::largestPendingBytes() const
{
    std::lock_guard lock(mutex_);
    return largestPendingBytes_;
}

} // namespace tandril
