/*
 * Gives each terminal application its raw value, its display name and its bundle identifier.
 * TerminalSettings reads an unknown raw value as `terminal`, so changing one here would lose a
 * choice already saved under the old spelling.
 */
#include "core/TerminalApplication.h"

namespace tandril {

TANDRIL_RAW_ENUM_DEFINE(ChatTerminalApplication, {ChatTerminalApplication::terminal, "terminal"},
                        {ChatTerminalApplication::iTerm2, "iTerm2"}, {ChatTerminalApplication::ghostty, "ghostty"},
                        {ChatTerminalApplication::warp, "warp"})

std::string_view displayName(ChatTerminalApplication application)
{
    // With no default label, compilers can warn when a new enumerator has no case here.
    switch (application) {
    case ChatTerminalApplication::terminal:
        return "Terminal";
    case ChatTerminalApplication::iTerm2:
        return "iTerm2";
    case ChatTerminalApplication::ghostty:
        return "Ghostty";
    case ChatTerminalApplication::warp:
        return "Warp";
    }
    // Reached only by a value outside the enumerators, which gets an empty name.
    return {};
}

std::string_view bundleIdentifier(ChatTerminalApplication application)
{
    switch (application) {
    case ChatTerminalApplication::terminal:
        return "com.apple.Terminal";
    case ChatTerminalApplication::iTerm2:
        return "com.googlecode.iterm2";
    case ChatTerminalApplication::ghostty:
        return "com.mitchellh.ghostty";
    case ChatTerminalApplication::warp:
        return "dev.warp.Warp-Stable";
    }
    return {};
}

} // namespace tandril
