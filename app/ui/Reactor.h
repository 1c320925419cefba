#pragma once

// What a window does when watched values change between two of its renders. Each render calls
// evaluate(), which visits the registrations in the order they were made:
// - onChange(read, handler): runs the handler with the old and the new value when the value
//   differs from the previous evaluation; never for the first value.
// - task(identity, start): starts a task on the first evaluation and, whenever the identity
//   changes, cancels the running one and starts another for the new identity.
// stop() cancels every running task and forgets its identity (when the window goes away), so
// the next evaluation starts every task afresh (when it is shown again).

#include "app/concurrency/Task.h"

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tandril {

// A watched value that is costly to copy and compare (hundreds of paths): its producer hands out
// one shared instance until the value changes, so reading an unchanged value at every render
// costs a pointer comparison. Two instances compare by content.
template <class T>
struct SharedIdentity {
    std::shared_ptr<const T> value;

    bool operator==(const SharedIdentity& other) const
    {
        return value == other.value || (value && other.value && *value == *other.value);
    }
};

class Reactor {
public:
    Reactor() = default;
    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;
    ~Reactor() { stop(); }

    template <class T>
    void onChange(std::function<T()> read, std::function<void(const T& previous, const T& current)> handler)
    {
        auto last = std::make_shared<std::optional<T>>();
        entries_.push_back({[read = std::move(read), handler = std::move(handler), last] {
                                T current = read();
                                if (!last->has_value()) {
                                    *last = std::move(current);
                                    return;
                                }
                                if (**last == current) return;
                                T previous = std::exchange(**last, current);
                                handler(previous, current);
                            },
                            nullptr});
    }

    template <class Id>
    void task(std::function<Id()> identity, std::function<Task(const Id&)> start)
    {
        auto last = std::make_shared<std::optional<Id>>();
        auto running = std::make_shared<std::optional<Task>>();
        entries_.push_back({[identity = std::move(identity), start = std::move(start), last, running] {
                                Id current = identity();
                                if (last->has_value() && **last == current) return;
                                if (*running) (*running)->cancel();
                                *last = current;
                                *running = start(current);
                            },
                            [running, last] {
                                if (*running) (*running)->cancel();
                                running->reset();
                                last->reset();
                            }});
    }

    void evaluate()
    {
        for (auto& entry : entries_) entry.evaluate();
    }

    void stop()
    {
        for (auto& entry : entries_) {
            if (entry.stop) entry.stop();
        }
    }

private:
    struct Entry {
        std::function<void()> evaluate;
        std::function<void()> stop;
    };
    std::vector<Entry> entries_;
};

} // namespace tandril
