/*
 * Checks what a chat session offers for reopening it, how it is written as JSON, and the names of
 * the terminal applications. The provider and the optional provider session identifier together
 * decide the launch target, which is a command-line resume, a URL, or nothing. Providers are
 * stored under their display names, whereas terminal applications have raw values of their own, so
 * the two kinds of name must not be swapped when decoding.
 */
#include "core/ChatSession.h"
#include "core/TerminalApplication.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Fixes everything except the two inputs that the launch target depends on. The quarter second in
// the date has an exact binary form, so the JSON test can compare the number as text and the
// decoded value for equality.
ChatSession session(ChatSession::Provider provider, std::optional<std::string> providerSessionID)
{
    return {"id-1", provider, "Fix the build", "/home/me/.agent/log.jsonl", Date{std::chrono::duration<double>(1700000000.25)},
            std::move(providerSessionID)};
}

} // namespace

TEST(ChatSession, LaunchTargets)
{
    using Provider = ChatSession::Provider;
    struct Case {
        Provider provider;
        std::optional<std::string> providerSessionID;
        std::optional<ChatLaunchTarget> target;
    };
    // Characters that would end or split the path segment are percent-encoded: "a b/c?d#e%f" turns
    // its space into %20, its slash into %2F and its own percent sign into %25. Letters, digits,
    // dots and hyphens stay as they are, and é becomes its two UTF-8 bytes, %C3%A9. Encoding can't
    // help with "." and "..", which a URL parser reads as steps in the path, so they give no
    // target.
    const Case cases[] = {
        {Provider::claude, "s1", ChatLaunchTarget::Claude{"s1"}},
        {Provider::claude, std::nullopt, std::nullopt},
        {Provider::copilot, "s2", ChatLaunchTarget::Copilot{"s2"}},
        {Provider::copilot, std::nullopt, std::nullopt},
        {Provider::codex, "abc", ChatLaunchTarget::Url{"codex://threads/abc"}},
        {Provider::codex, "a b/c?d#e%f", ChatLaunchTarget::Url{"codex://threads/a%20b%2Fc%3Fd%23e%25f"}},
        // the identifier stays one segment below "threads"
        {Provider::codex, "../../settings?x#y", ChatLaunchTarget::Url{"codex://threads/..%2F..%2Fsettings%3Fx%23y"}},
        {Provider::codex, "0199aa00-1111.2", ChatLaunchTarget::Url{"codex://threads/0199aa00-1111.2"}},
        {Provider::codex, "..", std::nullopt},
        {Provider::codex, ".", std::nullopt},
        {Provider::codex, "é", ChatLaunchTarget::Url{"codex://threads/%C3%A9"}},
        {Provider::codex, std::nullopt, std::nullopt},
        {Provider::copilotVSCode, "s3", std::nullopt},
        {Provider::copilotVSCode, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session(c.provider, c.providerSessionID).launchTarget(), c.target)
            << rawValue(c.provider) << " " << c.providerSessionID.value_or("<none>");
    }
    // The same identifier under two providers must compare unequal, because the alternative held
    // is part of the value.
    EXPECT_NE(ChatLaunchTarget(ChatLaunchTarget::Claude{"x"}), ChatLaunchTarget(ChatLaunchTarget::Copilot{"x"}));
}

TEST(ChatSession, ActionTitlesAndProviderNames)
{
    using Provider = ChatSession::Provider;
    struct Case {
        Provider provider;
        const char* title;
        const char* name;
    };
    const Case cases[] = {
        {Provider::claude, "Resume in Claude", "Claude"},
        {Provider::codex, "Open in Codex", "Codex"},
        {Provider::copilot, "Resume in Copilot", "Copilot CLI"},
        {Provider::copilotVSCode, "Show in File Manager", "Copilot (VS Code)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(session(c.provider, std::nullopt).launchActionTitle(), c.title);
        EXPECT_EQ(displayName(c.provider), c.name);
        // The display name doubles as the raw value written to JSON, so changing a name here would
        // also make stored sessions undecodable.
        EXPECT_EQ(ChatSessionProviderFromRawValue(c.name), c.provider);
    }
    // The lookup is case-sensitive: "Claude" is known and "claude" is not.
    EXPECT_EQ(ChatSessionProviderFromRawValue("claude"), std::nullopt);
    EXPECT_EQ(ChatSession::allProviders.back(), Provider::copilotVSCode);
}

TEST(ChatSession, Json)
{
    auto full = session(ChatSession::Provider::copilot, "abc");
    Json json = toJson(full);
    EXPECT_EQ(json.dump(), R"({"id":"id-1","path":"/home/me/.agent/log.jsonl","provider":"Copilot CLI",)"
                           R"("providerSessionID":"abc","title":"Fix the build","updatedAt":1700000000.25})");
    EXPECT_EQ(decodeJson<ChatSession>(json), full);

    auto without = session(ChatSession::Provider::copilotVSCode, std::nullopt);
    // A missing identifier leaves the key out instead of writing null, though reading accepts
    // both.
    EXPECT_FALSE(toJson(without).contains("providerSessionID"));
    EXPECT_EQ(decodeJson<ChatSession>(toJson(without)), without);
    Json nulled = json;
    nulled["providerSessionID"] = nullptr;
    EXPECT_EQ(decodeJson<ChatSession>(nulled).providerSessionID, std::nullopt);

    // Takes one key at a time out of a fresh copy, so each failure is due to that key alone. The
    // provider session identifier is not in the list because it is optional.
    for (const char* key : {"id", "provider", "title", "path", "updatedAt"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(decodeJson<ChatSession>(missing), JsonDecodingError) << key;
    }
    Json lowerCase = json;
    lowerCase["provider"] = "claude";
    EXPECT_THROW(decodeJson<ChatSession>(lowerCase), JsonDecodingError);
}

TEST(ChatTerminalApplication, RawValuesNamesAndIdentifiers)
{
    struct Case {
        ChatTerminalApplication application;
        const char* raw;
        const char* name;
    };
    const Case cases[] = {
        {ChatTerminalApplication::terminal, "terminal", "Terminal"},
        {ChatTerminalApplication::iTerm2, "iTerm2", "iTerm2"},
        {ChatTerminalApplication::ghostty, "ghostty", "Ghostty"},
        {ChatTerminalApplication::warp, "warp", "Warp"},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        // The table must keep the order of allChatTerminalApplications, as the index pairs them
        // row by row.
        EXPECT_EQ(allChatTerminalApplications[index++], c.application);
        EXPECT_EQ(rawValue(c.application), c.raw);
        EXPECT_EQ(displayName(c.application), c.name);
        EXPECT_FALSE(bundleIdentifier(c.application).empty());
        EXPECT_EQ(decodeJson<ChatTerminalApplication>(toJson(c.application)), c.application);
    }
    EXPECT_EQ(bundleIdentifier(ChatTerminalApplication::warp), "dev.warp.Warp-Stable");
    // "Terminal" is the display name; the lookup takes the raw value "terminal".
    EXPECT_EQ(ChatTerminalApplicationFromRawValue("Terminal"), std::nullopt);
    EXPECT_EQ(ChatTerminalApplicationFromRawValue("terminal"), ChatTerminalApplication::terminal);
    EXPECT_THROW(decodeJsonText<ChatTerminalApplication>(R"("Ghostty")"), JsonDecodingError);
}
