#pragma once

// The stored Dock icon appearance: applied at launch, and announced to the tile plug-in with a
// session D-Bus signal when the user changes it.

#include "app/dock/DockIconAppearance.h"

#include <QSettings>

#include <optional>
#include <string>

namespace tandril {

class DockJobStatusController;

struct DockIconPreference {
    static constexpr const char* settingsKey = "TandrilDockIconAppearance";
    static constexpr const char* bundleIdentifier = "io.corvell.mirrowbay";
    // The signal: path, interface and member of the session-bus broadcast.
    static constexpr const char* signalPath = "/io/corvell/mirrowbay";
    static constexpr const char* signalInterface = "io.corvell.mirrowbay.DockTile";
    static constexpr const char* signalName = "TandrilDockIconAppearanceDidChange";

    // The stored raw string; none when absent or not text.
    static std::optional<std::string> storedRawValue(const QSettings& settings);
    // treeStump only for exactly "treeStump".
    static DockIconAppearance storedAppearance(const QSettings& settings);

    // Reads the stored choice, logs it and hands it to the controller, which redraws at once.
    static void applyStored(const QSettings& settings, DockJobStatusController& controller);
    // Broadcasts the appearance (object: the bundle identifier; argument: {"appearance": raw}).
    // Answers whether the session bus took the message.
    static bool postChange(const QSettings& settings, DockIconAppearance appearance);
};

} // namespace tandril
