/*
 * Converts an icon appearance to its stored text and its localized title, and parses the text
 * back. The spellings in rawValue() and dockIconAppearance() must stay the same, or a stored
 * choice would no longer be recognized.
 */
#include "app/dock/DockIconAppearance.h"

#include "app/ui/AppText.h"

namespace tandril {

std::string rawValue(DockIconAppearance appearance)
{
    return appearance == DockIconAppearance::treeStump ? "treeStump" : "standard";
}

std::optional<DockIconAppearance> dockIconAppearance(std::string_view value)
{
    if (value == "standard") return DockIconAppearance::standard;
    if (value == "treeStump") return DockIconAppearance::treeStump;
    return std::nullopt;
}

QString title(DockIconAppearance appearance)
{
    return appearance == DockIconAppearance::treeStump ? appText("dockTreeStumpAppearance")
                                                       : appText("dockStandardAppearance");
}

} // namespace tandril
