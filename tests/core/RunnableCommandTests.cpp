/*
 * Pins down how task runners, discovered tasks and runnable commands behave as values. A saved
 * command or a discovered task is turned into a runnable command, which takes over the text to run
 * and derives an identity from its source. The checks then use that identity as a map key, while
 * full equality also looks at the contents.
 */
#include "core/DiscoveredTask.h"
#include "core/RunnableCommand.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace tandril;

TEST(TaskRunner, RawValuesAreCaseSensitive)
{
    EXPECT_EQ(TaskRunnerFromRawValue("make"), TaskRunner::make);
    EXPECT_EQ(TaskRunnerFromRawValue("Make"), std::nullopt);
    EXPECT_EQ(TaskRunnerFromRawValue(""), std::nullopt);
    std::string order;
    // Joins the raw values in list order, so adding, removing or reordering a runner changes the
    // expected text.
    for (auto runner : allTaskRunners) order += std::string(rawValue(runner)) + " ";
    EXPECT_EQ(order, "mise make just npm ");
    EXPECT_EQ(decodeJsonText<TaskRunner>(R"("npm")"), TaskRunner::npm);
    EXPECT_THROW(decodeJsonText<TaskRunner>(R"("NPM")"), JsonDecodingError);
    EXPECT_EQ(toJson(TaskRunner::just), Json("just"));
}

TEST(DiscoveredTask, DetailAndDescription)
{
    struct Case {
        std::optional<std::string> description;
        std::optional<std::string> sourceCommand;
        const char* detail;
        bool hasDescription;
    };
    // The detail is the trimmed description, else the trimmed source command, else the command
    // itself. In the fourth row an empty description gives way to the source command, shown
    // without its tab and newline, and hasDescription stays false.
    const Case cases[] = {
        {"  Builds it \n", "cc main.c", "Builds it", true},
        {"   ", "   ", "make build", false},
        {std::nullopt, std::nullopt, "make build", false},
        {"", "\tcc -o app main.c\n", "cc -o app main.c", false},
        {"\u2003", std::nullopt, "make build", false}, // an em space is white space
    };
    for (const auto& c : cases) {
        DiscoveredTask task{"build", TaskRunner::make, "make build", c.sourceCommand, c.description};
        EXPECT_EQ(task.detail(), c.detail);
        EXPECT_EQ(task.hasDescription(), c.hasDescription) << c.detail;
    }
    // The last fallback is returned as it stands, outer spaces included.
    DiscoveredTask untrimmed{"t", TaskRunner::npm, "  npm run t  ", std::nullopt, std::nullopt};
    EXPECT_EQ(untrimmed.detail(), "  npm run t  ");
}

TEST(RunnableCommand, FromSavedCommandKeepsNameUnlessBlank)
{
    const Uuid id = Uuid::random();
    struct Case {
        const char* name;
        const char* shownName;
    };
    // A blank name is replaced by the command, but a name with visible text keeps its outer
    // spaces.
    const Case cases[] = {
        {"Tests", "Tests"},
        {"  Tests ", "  Tests "},
        {"", "make test"},
        {" \t\n", "make test"},
    };
    for (const auto& c : cases) {
        RunnableCommand runnable(RepositoryCommand{id, Uuid::random(), c.name, "make test"});
        EXPECT_EQ(runnable.name, c.shownName);
        EXPECT_EQ(runnable.command, "make test");
        EXPECT_EQ(runnable.id, RunnableCommand::ID::repositoryCommand(id));
    }
}

TEST(RunnableCommand, IdentitiesKeepKindsAndRunnersApart)
{
    DiscoveredTask makeBuild{"build", TaskRunner::make, "make build", std::nullopt, std::nullopt};
    DiscoveredTask justBuild{"build", TaskRunner::just, "just build", std::nullopt, std::nullopt};
    RunnableCommand fromMake(makeBuild);
    RunnableCommand fromJust(justBuild);
    EXPECT_EQ(fromMake.name, "build");
    EXPECT_EQ(fromMake.command, "make build");
    EXPECT_EQ(fromMake.id, RunnableCommand::ID::discoveredTask({TaskRunner::make, "build"}));
    EXPECT_NE(fromMake.id, fromJust.id);

    const Uuid shared = Uuid::random();
    RunnableCommand first(RepositoryCommand{shared, Uuid::random(), "A", "a"});
    RunnableCommand second(RepositoryCommand{shared, Uuid::random(), "B", "b"});
    RunnableCommand other(RepositoryCommand{Uuid::random(), Uuid::random(), "A", "a"});
    EXPECT_EQ(first.id, second.id);
    EXPECT_NE(first.id, other.id);
    // The ids match because they rest on the saved command's Uuid, yet names and commands differ,
    // so equality must not stop at the id.
    EXPECT_NE(first, second);

    std::unordered_map<RunnableCommand::ID, int> runs;
    runs[fromMake.id] = 1;
    runs[fromJust.id] = 2;
    runs[first.id] = 3;
    runs[second.id] = 4;
    runs[RunnableCommand::ID::discoveredTask({TaskRunner::make, "build"})] = 5;
    // Five writes leave three keys: first and second share one, and the rebuilt make identity
    // overwrites 1 with 5.
    EXPECT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs.at(fromMake.id), 5);
    EXPECT_EQ(runs.at(fromJust.id), 2);

    RunnableCommand direct(RunnableCommand::ID::repositoryCommand(shared), "A", "a");
    EXPECT_EQ(direct, first);
}
