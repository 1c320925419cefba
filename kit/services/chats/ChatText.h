#pragma once

// The text rules shared by the chat readers: whitespace folded for titles and prompts, and titles
// held to 120 user-perceived characters.

#include <optional>
#include <string>
#include <string_view>

namespace tandril {

// Split at Unicode White_Space, empty pieces dropped, joined with single spaces; none when
// nothing remains.
std::optional<std::string> normalizedChatText(std::string_view text);

// 121 characters (grapheme clusters) or more become the first 119 and "…".
std::string truncatedChatTitle(std::string text);

// Both rules, as every reader applies them to a title or prompt.
std::optional<std::string> chatTitleText(std::string_view text);

// The first `count` user-perceived characters.
std::string prefixCharacters(std::string_view text, std::size_t count);

} // namespace tandril
