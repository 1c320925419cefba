#pragma once

// A handle on asynchronous work driven from the main thread. The work may be cancelled through
// the handle's stop source; others wait for its end by adding continuations, which run on the
// main thread in the order they were added, exactly once, when the work calls finish().
// Copies share one state. Everything but stopToken() belongs to the main thread.

#include <functional>
#include <memory>
#include <stop_token>

namespace tandril {

class Task {
public:
    Task(); // a new task that has neither finished nor been cancelled
    static Task finished(); // a task that has already ended

    void cancel() const;
    bool isCancelled() const;
    std::stop_token stopToken() const;

    bool isFinished() const;
    // Marks the end and runs the continuations; later calls do nothing.
    void finish() const;
    // Runs `continuation` at the end, or at once when the task has already ended.
    void whenFinished(std::function<void()> continuation) const;
    // Runs `handler` when the task is cancelled before it ends, or at once when it already was.
    void onCancel(std::function<void()> handler) const;

    friend bool operator==(const Task& a, const Task& b) { return a.state_ == b.state_; }

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tandril
