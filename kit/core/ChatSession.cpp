/*
 * Works out how a recorded chat can be reopened, and converts sessions to and from JSON. The
 * provider decides both the launch target and the title of the action, so the two switches have to
 * stay in step when a provider is added.
 */
#include "core/ChatSession.h"

#include "core/Localized.h"
#include "core/PercentEncoding.h"

namespace tandril {

// These texts are also what the JSON holds, so rewording one changes which stored sessions can be
// decoded.
TANDRIL_RAW_ENUM_DEFINE(ChatSessionProvider, {ChatSessionProvider::claude, "Claude"},
                        {ChatSessionProvider::codex, "Codex"}, {ChatSessionProvider::copilot, "Copilot CLI"},
                        {ChatSessionProvider::copilotVSCode, "Copilot (VS Code)"})

std::string displayName(ChatSessionProvider provider)
{
    return std::string(rawValue(provider));
}

std::string percentEncodedPathSegment(std::string_view segment)
{
    static constexpr std::string_view allowedPunctuation = "!$&'()*+,-.:;=@_~";
    // The percent sign is not among the allowed characters, so text that looks encoded already is
    // encoded again: "a/b c" gives "a%2Fb%20c", and "%2F" gives "%252F".
    return percentEncoded(segment, [](unsigned char byte) {
        return isASCIIAlphanumeric(byte) ||
               (byte < 0x80 && allowedPunctuation.find(static_cast<char>(byte)) != std::string_view::npos);
    });
}

std::optional<ChatLaunchTarget> ChatSession::launchTarget() const
{
    // Every kind of target carries the session id, so nothing can be launched without one.
    if (!providerSessionID) return std::nullopt;
    switch (provider) {
    case Provider::claude:
        return ChatLaunchTarget::Claude{*providerSessionID};
    case Provider::copilot:
        return ChatLaunchTarget::Copilot{*providerSessionID};
    case Provider::codex:
        // The identifier is one path segment below "threads": encoded, it cannot add segments, a
        // query or a fragment. "." and ".." would still climb out (their encoded forms count as
        // dot segments too), so they give no link.
        if (*providerSessionID == "." || *providerSessionID == "..") return std::nullopt;
        return ChatLaunchTarget::Url{"codex://threads/" + percentEncodedPathSegment(*providerSessionID)};
    case Provider::copilotVSCode:
        return std::nullopt;
    }
    // Reached only if provider holds a value outside the enumerators. Having no default label lets
    // compilers warn when a new provider is not handled above.
    return std::nullopt;
}

std::string ChatSession::launchActionTitle() const
{
    switch (provider) {
    case Provider::claude:
        return coreText("chatResumeClaudeAction");
    case Provider::codex:
        return coreText("chatOpenCodexAction");
    case Provider::copilot:
        return coreText("chatResumeCopilotAction");
    case Provider::copilotVSCode:
        return coreText("chatRevealTranscriptAction");
    }
    return {};
}

void fromJson(const Json& json, ChatSession& value)
{
    value.id = requiredKey<std::string>(json, "id");
    value.provider = requiredKey<ChatSessionProvider>(json, "provider");
    value.title = requiredKey<std::string>(json, "title");
    value.path = requiredKey<std::string>(json, "path");
    value.updatedAt = requiredKey<Date>(json, "updatedAt");
    // The one key that may be missing; such a session can be listed, but launchTarget gives none
    // for it.
    value.providerSessionID = optionalKey<std::string>(json, "providerSessionID");
}

Json toJson(const ChatSession& value)
{
    Json json{{"id", value.id},
              {"provider", toJson(value.provider)},
              {"title", value.title},
              {"path", value.path},
              {"updatedAt", toJson(value.updatedAt)}};
    putOptional(json, "providerSessionID", value.providerSessionID);
    return json;
}

} // namespace tandril
