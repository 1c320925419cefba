#pragma once

// The terminal application in which chats are resumed and commands are run.

#include "core/Json.h"

#include <array>
#include <string>
#include <string_view>

namespace tandril {

enum class ChatTerminalApplication { terminal, iTerm2, ghostty, warp };
TANDRIL_RAW_ENUM_DECLARE(ChatTerminalApplication)

// In the order the terminal settings list them.
inline constexpr std::array<ChatTerminalApplication, 4> allChatTerminalApplications{
    ChatTerminalApplication::terminal, ChatTerminalApplication::iTerm2, ChatTerminalApplication::ghostty,
    ChatTerminalApplication::warp};

// "Terminal", "iTerm2", "Ghostty", "Warp".
std::string_view displayName(ChatTerminalApplication application);
// The identifier the application is published under; the launcher finds it by this.
std::string_view bundleIdentifier(ChatTerminalApplication application);

} // namespace tandril
