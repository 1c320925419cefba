/*
 * Checks the values that describe a tool found on the machine and the outcome of launching one. A
 * discovery result takes its label from the host application path when there is one, and its id
 * does not depend on which link led to the executable, though equality does. Launch results draw a
 * new identity unless the caller passes one.
 */
#include "core/ToolDiscoveryResult.h"
#include "core/ToolLaunchResult.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

TEST(ToolDiscoveryResult, DisplayName)
{
    struct Case {
        std::optional<std::string> hostApplicationPath;
        std::optional<std::string> bundleIdentifier;
        const char* name;
    };
    // The label is the last path component without its extension, and just the part after the last
    // dot goes: /opt/my.editor.app gives my.editor. A leading or a trailing dot does not start an
    // extension, and a trailing slash is ignored.
    const Case cases[] = {
        {"/Applications/Visual Studio Code.app", "com.example.code", "Visual Studio Code"},
        {"/Applications/Visual Studio Code.app/", std::nullopt, "Visual Studio Code"},
        {"/opt/Editor", std::nullopt, "Editor"},
        {"/opt/my.editor.app", std::nullopt, "my.editor"},
        {"/opt/.hidden", std::nullopt, ".hidden"},
        {"/opt/Editor.", std::nullopt, "Editor."},
        {std::nullopt, "com.example.code", "code"},
        {std::nullopt, std::nullopt, "code"},
    };
    for (const auto& c : cases) {
        ToolDiscoveryResult result{"code", "/usr/local/bin/code", "/opt/code/bin/code", c.hostApplicationPath,
                                   c.bundleIdentifier};
        EXPECT_EQ(result.displayName(), c.name);
    }
}

TEST(ToolDiscoveryResult, IdentityAndJson)
{
    ToolDiscoveryResult viaLink{"code", "/usr/local/bin/code", "/opt/code/bin/code", std::nullopt, std::nullopt};
    ToolDiscoveryResult direct{"code", "/opt/code/bin/code", "/opt/code/bin/code", std::nullopt, std::nullopt};
    EXPECT_EQ(viaLink.id(), direct.id());
    EXPECT_NE(viaLink, direct);

    Json json = toJson(viaLink);
    EXPECT_EQ(json.dump(), R"({"commandName":"code","executablePath":"/usr/local/bin/code",)"
                           R"("resolvedExecutablePath":"/opt/code/bin/code"})");
    EXPECT_EQ(decodeJson<ToolDiscoveryResult>(json), viaLink);
    ToolDiscoveryResult hosted = viaLink;
    hosted.hostApplicationPath = "/Applications/Code.app";
    hosted.bundleIdentifier = "com.example.code";
    EXPECT_EQ(decodeJson<ToolDiscoveryResult>(toJson(hosted)), hosted);
    // Four entries leave three: the repeated viaLink collapses, while direct differs in
    // executablePath and hosted in its optional fields.
    std::unordered_set<ToolDiscoveryResult> set{viaLink, direct, viaLink, hosted};
    EXPECT_EQ(set.size(), 3u);
    // The host path and the bundle identifier may be absent, but these three keys are required.
    for (const char* key : {"commandName", "executablePath", "resolvedExecutablePath"}) {
        Json missing = json;
        missing.erase(key);
        EXPECT_THROW(decodeJson<ToolDiscoveryResult>(missing), JsonDecodingError) << key;
    }
}

TEST(ToolLaunchResult, EachResultHasItsOwnIdentity)
{
    ToolLaunchResult first("Editor", ToolLaunchResult::Kind::success, "Opened");
    ToolLaunchResult second("Editor", ToolLaunchResult::Kind::success, "Opened");
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    // Equality covers the id, so the pair below matches because both take the same one.
    const Uuid id = Uuid::random();
    EXPECT_EQ(ToolLaunchResult("Editor", ToolLaunchResult::Kind::failure, "Not found", id),
              ToolLaunchResult("Editor", ToolLaunchResult::Kind::failure, "Not found", id));
}
