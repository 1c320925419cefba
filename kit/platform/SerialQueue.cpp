#include "platform/SerialQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tandril {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by due time and a sequence number, so equal due times keep submission order.
    std::map<std::pair<Clock::time_point, std::uint64_t>, Task> tasks;
    std::uint64_t nextSequence = 0;
    bool stopping = false;
    std::thread thread;
    std::thread::id threadId;

    void run()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (tasks.empty()) {
                wake.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            if (first->first.first > Clock::now()) {
                wake.wait_until(lock, first->first.first);
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            lock.unlock();
            task();
            task = nullptr; // captured state is released before the lock is taken again
            lock.lock();
        }
        // Dropped tasks are destroyed outside the lock: what they hold may post to this queue or
        // end other queues when it is released.
        auto dropped = std::move(tasks);
        tasks.clear();
        lock.unlock();
        dropped.clear();
    }
};

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), state_(std::make_shared<State>())
{
    std::lock_guard lock(state_->mutex);
    state_->thread = std::thread([state = state_] { state->run(); });
    state_->threadId = state_->thread.get_id();
    // Thread names are limited to 15 characters; the last part of the label tells most.
    std::string name = label_;
    if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    ::pthread_setname_np(state_->thread.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (isCurrent()) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

void SerialQueue::async(Task task) { asyncAfter(Clock::duration::zero(), std::move(task)); }

void SerialQueue::asyncAfter(Clock::duration delay, Task task)
{
    // The task may release this queue as soon as the lock is let go; the state outlives it.
    const auto state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) return;
        state->tasks.emplace(std::pair{Clock::now() + delay, state->nextSequence++}, std::move(task));
    }
    state->wake.notify_all();
}

void SerialQueue::sync(const Task& task)
{
    if (isCurrent()) {
        task();
        return;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable signal;
        bool started = false;
        bool done = false;
        std::exception_ptr failure;
    };
    // The task may release this queue; its state stays for the wait below.
    const auto state = state_;
    auto completion = std::make_shared<Completion>();
    async([completion, task] {
        {
            std::lock_guard lock(completion->mutex);
            completion->started = true;
        }
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(completion->mutex);
        completion->failure = failure;
        completion->done = true;
        completion->signal.notify_all();
    });
    std::unique_lock lock(completion->mutex);
    while (!completion->done) {
        if (completion->signal.wait_for(lock, std::chrono::milliseconds(50), [&] { return completion->done; })) break;
        // A queue being torn down drops tasks that have not started; do not wait for them.
        bool stopping;
        {
            std::lock_guard stateLock(state->mutex);
            stopping = state->stopping;
        }
        if (stopping && !completion->started) return;
    }
    if (completion->failure) std::rethrow_exception(completion->failure);
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == state_->threadId; }

} // namespace tandril
