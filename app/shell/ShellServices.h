#pragma once

namespace tandril {

class ContrastPreference;
class DockJobStatusController;
class FocusedWorkspaceCommandActions;
class TandrilUpdateManager;
class TipEngine;

// The application's own long-lived objects that its windows use; built once by Application,
// which outlives every window.
struct ShellServices {
    TandrilUpdateManager& updateManager;
    TipEngine& tips;
    // Where the workspace window in front publishes its commands for the menu bar.
    FocusedWorkspaceCommandActions& commandActions;
    // The process-wide owner of command runs and Dock jobs; absent: each window makes its own
    // (tests and the gallery).
    DockJobStatusController* dockJobs = nullptr;
    // The desktop's contrast preference; absent: standard contrast.
    ContrastPreference* contrast = nullptr;
};

} // namespace tandril
