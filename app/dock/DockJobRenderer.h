#pragma once

#include "app/dock/DockIconAppearance.h"
#include "app/dock/DockJobBadge.h"

#include <functional>
#include <optional>

namespace tandril {

// The seam between the Dock job status controller and the desktop: draw the tile, ask whether
// the application is active, bring it forward. The live value is DockTile's.
struct DockJobRenderer {
    std::function<void(DockIconAppearance, const std::optional<DockJobBadge>&)> display;
    std::function<bool()> isAppActive;
    std::function<void()> activateApp;

    // Does nothing and reports the application as inactive.
    static DockJobRenderer testValue()
    {
        return {[](DockIconAppearance, const std::optional<DockJobBadge>&) {}, [] { return false; }, [] {}};
    }
};

} // namespace tandril
