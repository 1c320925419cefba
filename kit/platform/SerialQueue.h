#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace tandril {

// A serial executor on one thread of its own: tasks run one at a time, in the order of their
// due times (submission order for equal times). Stands in for a serial dispatch queue.
//
// Destroying the queue drops the tasks that have not started and waits for the running one,
// unless it is destroyed from one of its own tasks; then the thread ends after that task.
class SerialQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Task task);
    void asyncAfter(Clock::duration delay, Task task);

    // Runs the task on the queue and waits for it; runs it at once when called from the queue.
    // Exceptions thrown by the task reach the caller.
    void sync(const Task& task);

    // Whether the calling thread is this queue's thread.
    bool isCurrent() const;

    // Waits until every task submitted before this call that is due by now has run.
    void drain() { sync([] {}); }

private:
    struct State;
    std::string label_;
    std::shared_ptr<State> state_;
};

} // namespace tandril
