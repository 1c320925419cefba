#pragma once

// Setup output on its way from the runner's reading thread to the main thread. The reader hands
// each chunk over and reads on at once; the main thread takes what has gathered, at most once a
// frame. Only the tail that the model keeps of a step's output can ever show, so the queue keeps
// no more of each step's waiting text than that: memory stays bounded however much the child
// writes, and what the console shows is the same as if every chunk had been delivered.

#include "core/ExecutionPlan.h"
#include "core/Uuid.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace tandril {

class SetupOutputQueue {
public:
    // Text of one step, in arrival order; pieces of one step that follow each other are joined.
    struct Piece {
        Uuid stepID;
        std::string text;
    };

    // `keep` gives the tail of a text that still matters; a step's waiting text is cut to it once
    // it is longer than twice `keptBytes`.
    using Keep = std::string (*)(std::string text);
    SetupOutputQueue(std::size_t keptBytes, Keep keep);

    // Any thread. True when the queue was empty: the caller then asks the main thread to take it.
    bool push(const ExecutionOutputEvent& event);
    // Everything that gathered since the last take.
    std::vector<Piece> take();
    // The most bytes that ever waited at once.
    std::size_t largestPendingBytes() const;

private:
    const std::size_t keptBytes_;
    const Keep keep_;
    mutable std::mutex mutex_;
    std::vector<Piece> pieces_;
    std::size_t pendingBytes_ = 0;
    std::size_t largestPendingBytes_ = 0;
};

} // namespace tandril
