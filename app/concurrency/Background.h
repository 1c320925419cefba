#pragma once

// Runs a blocking operation on the worker pool and brings its outcome back to the main thread.
// The operation gets the task's stop token; its value or exception is handed to `deliver` on
// the main thread only while `receiver` still exists (a gone receiver drops it), and the task
// ends right after, so waiters run even when nobody was left to deliver to. Staleness beyond
// the receiver's life (generations, replaced tasks) is the caller's check inside `deliver`.

#include "app/concurrency/Task.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <utility>

namespace tandril {

enum class WorkPriority { utility = 0, normal = 1, userInitiated = 2 };

// Thrown by operations that noticed their stop token.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("cancelled") {}
};

// Whether an operation's failure only reports that it was stopped.
bool isCancellation(const std::exception_ptr& error);
// The error's text for the user: what() (the services' errors give their localized message there).
std::string describeError(const std::exception_ptr& error);

template <class T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error; // set exactly when value is not

    bool succeeded() const { return value.has_value(); }
};

// Waits up to `limit` for the work handed to the worker pool to end; false when some still runs
// (a git that hangs holds its thread). The pool's own end waits for all of it, without limit.
bool finishWorkerPool(std::chrono::milliseconds limit);

namespace detail {
void startOnWorkerPool(std::function<void()> job, WorkPriority priority);
void postToMainThread(std::function<void()> job);
} // namespace detail

// Returns `task` (a new one unless given), cancelled through its own stop source.
template <class T>
Task runInBackground(QObject* receiver, std::function<T(std::stop_token)> work,
                     std::function<void(Outcome<T>)> deliver, WorkPriority priority = WorkPriority::normal,
                     Task task = Task())
{
    QPointer<QObject> guard(receiver);
    detail::startOnWorkerPool(
        [task, guard, work = std::move(work), deliver = std::move(deliver)]() mutable {
            Outcome<T> outcome;
            try {
                outcome.value.emplace(work(task.stopToken()));
            } catch (...) {
                outcome.error = std::current_exception();
            }
            detail::postToMainThread(
                [task, guard, deliver = std::move(deliver), outcome = std::move(outcome)]() mutable {
                    if (guard) {
                        deliver(std::move(outcome));
                    }
                    task.finish();
                });
        },
        priority);
    return task;
}

} // namespace tandril
