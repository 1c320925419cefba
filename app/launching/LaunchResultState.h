#pragma once

#include "core/ToolLaunchResult.h"
#include "core/Uuid.h"

#include <vector>

namespace tandril {

// What the window's destination holds while the launch results sheet is up. A new `id` is a
// new presentation, even with equal results.
struct LaunchResultState {
    Uuid id = Uuid::random();
    std::vector<ToolLaunchResult> results; // in the order they are shown

    friend bool operator==(const LaunchResultState&, const LaunchResultState&) = default;
};

} // namespace tandril
