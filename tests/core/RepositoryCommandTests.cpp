#include "core/RepositoryCommand.h"
#include "core/WorkspaceTool.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace tandril;

namespace {

const Uuid repositoryR = Uuid::fromString("11111111-1111-4111-8111-111111111111");
const Uuid repositoryX = Uuid::fromString("22222222-2222-4222-8222-222222222222");

// Commands named by their letter, with distinct identifiers.
RepositoryCommand command(const std::string& name, const Uuid& repository)
{
    static int counter = 0;
    ++counter;
    char text[37];
    std::snprintf(text, sizeof text, "%08X-0000-4000-8000-%012X", static_cast<unsigned>(name[0]),
                  static_cast<unsigned>(counter));
    return {Uuid::fromString(text), repository, name, "echo " + name};
}

std::string names(const std::vector<RepositoryCommand>& commands)
{
    std::string joined;
    for (const auto& c : commands) joined += (joined.empty() ? "" : ",") + c.name;
    return joined;
}

struct Fixture {
    std::vector<RepositoryCommand> commands;
    const Uuid& id(const std::string& name) const
    {
        for (const auto& c : commands)
            if (c.name == name) return c.id;
        throw std::out_of_range(name);
    }
};

Fixture interleaved()
{
    return {{command("r1", repositoryR), command("x", repositoryX), command("r2", repositoryR),
             command("y", repositoryX), command("r3", repositoryR)}};
}

Fixture single()
{
    return {{command("a", repositoryR), command("b", repositoryR), command("c", repositoryR), command("d", repositoryR)}};
}

} // namespace

TEST(RepositoryCommand, JsonRequiresEveryKey)
{
    RepositoryCommand saved{Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), repositoryR, "Test", "make test"};
    Json json = toJson(saved);
    EXPECT_EQ(json.dump(), R"({"command":"make test","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                           R"("name":"Test","repositoryID":"11111111-1111-4111-8111-111111111111"})");
    EXPECT_EQ(decodeJson<RepositoryCommand>(json), saved);
    Json lower = json;
    lower["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(decodeJson<RepositoryCommand>(lower), saved);
    for (const char* key : {"id", "repositoryID", "name", "command"}) {
        Json without = json;
        without.erase(key);
        EXPECT_THROW(decodeJson<RepositoryCommand>(without), JsonDecodingError) << key;
        Json nulled = json;
        nulled[key] = nullptr;
        EXPECT_THROW(decodeJson<RepositoryCommand>(nulled), JsonDecodingError) << key;
    }
    Json badID = json;
    badID["repositoryID"] = "not-a-uuid";
    EXPECT_THROW(decodeJson<RepositoryCommand>(badID), JsonDecodingError);
}

TEST(RepositoryCommand, MoveCommandsKeepsOtherRepositoriesInPlace)
{
    struct Case {
        std::set<std::int64_t> offsets;
        int destination;
        const char* result;
    };
    const Case cases[] = {
        {{2}, 0, "r3,x,r1,y,r2"},
        {{0}, 3, "r2,x,r3,y,r1"},
        {{0}, 2, "r2,x,r1,y,r3"},
        {{0, 2}, 1, "r1,x,r3,y,r2"},
        {{1}, 1, "r1,x,r2,y,r3"},
        {{}, 0, "r1,x,r2,y,r3"},     // no offsets
        {{3}, 0, "r1,x,r2,y,r3"},    // offset equal to the repository's count
        {{-1}, 0, "r1,x,r2,y,r3"},
        {{0}, 4, "r1,x,r2,y,r3"},    // destination beyond the end
        {{0}, -1, "r1,x,r2,y,r3"},
    };
    for (const auto& c : cases) {
        auto fixture = interleaved();
        moveRepositoryCommands(fixture.commands, repositoryR, c.offsets, c.destination);
        EXPECT_EQ(names(fixture.commands), c.result) << "destination " << c.destination;
    }
    auto fixture = interleaved();
    moveRepositoryCommands(fixture.commands, repositoryX, {1}, 0);
    EXPECT_EQ(names(fixture.commands), "r1,y,r2,x,r3");
}

TEST(RepositoryCommand, MoveCommandBeforeAnother)
{
    struct Case {
        const char* moving;
        const char* target;
        const char* result;
    };
    const Case cases[] = {
        {"a", "c", "b,a,c,d"},
        {"d", "b", "a,d,b,c"},
        {"b", "a", "b,a,c,d"},
        {"a", "b", "a,b,c,d"},
        {"c", "c", "a,b,c,d"},
    };
    for (const auto& c : cases) {
        auto fixture = single();
        moveRepositoryCommand(fixture.commands, repositoryR, fixture.id(c.moving), fixture.id(c.target));
        EXPECT_EQ(names(fixture.commands), c.result) << c.moving << " before " << c.target;
    }

    auto fixture = interleaved();
    moveRepositoryCommand(fixture.commands, repositoryR, fixture.id("r3"), fixture.id("r1"));
    EXPECT_EQ(names(fixture.commands), "r3,x,r1,y,r2");
    // Identifiers of another repository's commands, or unknown ones, change nothing.
    for (auto [moving, target] : {std::pair{fixture.id("x"), fixture.id("r1")}, std::pair{fixture.id("r1"), fixture.id("y")},
                                  std::pair{Uuid::random(), fixture.id("r1")}}) {
        auto before = names(fixture.commands);
        moveRepositoryCommand(fixture.commands, repositoryR, moving, target);
        EXPECT_EQ(names(fixture.commands), before);
    }
    std::vector<RepositoryCommand> empty;
    moveRepositoryCommand(empty, repositoryR, Uuid::random(), Uuid::random());
    EXPECT_TRUE(empty.empty());
}

TEST(WorkspaceTool, JsonOmitsAbsentOptionalsAndRequiresTheRest)
{
    WorkspaceTool bare{Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Editor", std::nullopt,
                       "/usr/bin/editor", WorkspaceTool::LaunchStyle::executable, "--wait {path}",
                       std::nullopt, std::nullopt, false};
    Json json = toJson(bare);
    EXPECT_EQ(json.dump(), R"({"arguments":"--wait {path}","closeWindowsBeforeLaunch":false,)"
                           R"("executablePath":"/usr/bin/editor","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
                           R"("launchStyle":"executable","name":"Editor"})");
    EXPECT_EQ(decodeJson<WorkspaceTool>(json), bare);

    WorkspaceTool full = bare;
    full.commandName = "code";
    full.hostApplicationPath = "/Applications/Code.app";
    full.bundleIdentifier = "com.example.code";
    full.launchStyle = WorkspaceTool::LaunchStyle::application;
    full.closeWindowsBeforeLaunch = true;
    Json fullJson = toJson(full);
    EXPECT_EQ(fullJson["commandName"], "code");
    EXPECT_EQ(fullJson["launchStyle"], "application");
    EXPECT_EQ(decodeJson<WorkspaceTool>(fullJson), full);

    Json nulled = fullJson;
    for (const char* key : {"commandName", "hostApplicationPath", "bundleIdentifier"}) nulled[key] = nullptr;
    EXPECT_EQ(decodeJson<WorkspaceTool>(nulled), (WorkspaceTool{full.id, full.name, std::nullopt, full.executablePath,
                                                                full.launchStyle, full.arguments, std::nullopt,
                                                                std::nullopt, true}));

    for (const char* key : {"id", "name", "executablePath", "launchStyle", "arguments", "closeWindowsBeforeLaunch"}) {
        Json without = json;
        without.erase(key);
        EXPECT_THROW(decodeJson<WorkspaceTool>(without), JsonDecodingError) << key;
    }
    for (const char* style : {"Application", "app", ""}) {
        Json wrong = json;
        wrong["launchStyle"] = style;
        EXPECT_THROW(decodeJson<WorkspaceTool>(wrong), JsonDecodingError) << style;
    }
    Json wrongType = json;
    wrongType["closeWindowsBeforeLaunch"] = 0;
    EXPECT_THROW(decodeJson<WorkspaceTool>(wrongType), JsonDecodingError);
}

TEST(WorkspaceTool, CommandSummaryAndLaunchStyleTexts)
{
    struct Case {
        std::optional<std::string> commandName;
        const char* summary;
    };
    const Case cases[] = {
        {"code", "code -> /usr/local/bin/code"},
        {std::nullopt, "/usr/local/bin/code"},
        {"", "/usr/local/bin/code"},
        {" ", "  -> /usr/local/bin/code"},
    };
    for (const auto& c : cases) {
        WorkspaceTool tool;
        tool.commandName = c.commandName;
        tool.executablePath = "/usr/local/bin/code";
        EXPECT_EQ(tool.commandSummary(), c.summary);
    }
    EXPECT_EQ(displayName(WorkspaceTool::LaunchStyle::application), "Application");
    EXPECT_EQ(displayName(WorkspaceTool::LaunchStyle::executable), "Executable");
    EXPECT_EQ(rawValue(WorkspaceTool::LaunchStyle::executable), "executable");
    EXPECT_EQ(WorkspaceTool::allLaunchStyles.front(), WorkspaceTool::LaunchStyle::application);
}

TEST(RepositoryCommand, ValuesHashOverEveryField)
{
    RepositoryCommand saved{Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), repositoryR, "Test", "make test"};
    RepositoryCommand renamed = saved;
    renamed.name = "Tests";
    std::unordered_set<RepositoryCommand> commands{saved, renamed, saved};
    EXPECT_EQ(commands.size(), 2u);

    WorkspaceTool tool{Uuid::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "Editor", std::nullopt,
                       "/usr/bin/editor", WorkspaceTool::LaunchStyle::executable, "", std::nullopt, std::nullopt, false};
    WorkspaceTool closing = tool;
    closing.closeWindowsBeforeLaunch = true;
    WorkspaceTool emptyCommand = tool;
    emptyCommand.commandName = "";
    std::unordered_set<WorkspaceTool> tools{tool, closing, emptyCommand, tool};
    EXPECT_EQ(tools.size(), 3u);
    EXPECT_EQ(std::hash<WorkspaceTool>{}(tool), std::hash<WorkspaceTool>{}(WorkspaceTool(tool)));
}
