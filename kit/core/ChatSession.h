#pragma once

// A coding agent's chat transcript, the agent that recorded it, and how it can be reopened.

#include "core/Json.h"

#include <array>
#include <optional>
#include <string>
#include <variant>

namespace tandril {

// ChatSession::Provider. Its raw values are the names shown to the user and its coded form.
enum class ChatSessionProvider { claude, codex, copilot, copilotVSCode };
TANDRIL_RAW_ENUM_DECLARE(ChatSessionProvider)

// The name shown for a provider: its raw value, not localized.
std::string displayName(ChatSessionProvider provider);

// How a session is reopened: resumed by a command-line agent in a terminal, or a URL that the
// agent's own application opens. Not coded.
struct ChatLaunchTarget {
    struct Claude {
        std::string sessionID;
        bool operator==(const Claude&) const = default;
    };
    struct Copilot {
        std::string sessionID;
        bool operator==(const Copilot&) const = default;
    };
    struct Url {
        std::string url; // absolute URL text, path percent-encoded
        bool operator==(const Url&) const = default;
    };
    using Value = std::variant<Claude, Copilot, Url>;

    Value value;

    ChatLaunchTarget(Claude target) : value(std::move(target)) {}
    ChatLaunchTarget(Copilot target) : value(std::move(target)) {}
    ChatLaunchTarget(Url target) : value(std::move(target)) {}

    bool operator==(const ChatLaunchTarget&) const = default;
};

struct ChatSession {
    using Provider = ChatSessionProvider;
    static constexpr std::array<Provider, 4> allProviders{Provider::claude, Provider::codex, Provider::copilot,
                                                          Provider::copilotVSCode};

    std::string id; // unique across providers; opaque
    Provider provider = Provider::claude;
    std::string title;
    std::string path; // the transcript file
    Date updatedAt{};
    std::optional<std::string> providerSessionID; // needed to resume

    // None without a provider session id; none for Copilot (VS Code).
    std::optional<ChatLaunchTarget> launchTarget() const;
    // "Resume in Claude", "Open in Codex", "Resume in Copilot" or "Show in File Manager", localized.
    std::string launchActionTitle() const;

    bool operator==(const ChatSession&) const = default;
};

// One segment of a URL path percent-encoded: everything outside the unreserved characters and
// "!$&'()*+,-.:;=@_~" becomes %XX (upper-case hex) per UTF-8 byte, "/" included, so the text
// stays one segment whatever it holds.
std::string percentEncodedPathSegment(std::string_view segment);

void fromJson(const Json& json, ChatSession& value);
Json toJson(const ChatSession& value);

} // namespace tandril
