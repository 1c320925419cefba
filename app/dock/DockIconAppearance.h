#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// How the application's icon looks: the standard icon or the tree-stump image.
enum class DockIconAppearance { standard, treeStump };

// "standard" or "treeStump".
std::string rawValue(DockIconAppearance appearance);
// Exactly the two raw values, case-sensitive; none for anything else.
std::optional<DockIconAppearance> dockIconAppearance(std::string_view rawValue);
// The localized title shown in the settings ("dockStandardAppearance", "dockTreeStumpAppearance").
QString title(DockIconAppearance appearance);

} // namespace tandril
