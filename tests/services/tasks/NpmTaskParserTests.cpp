#include "services/tasks/NpmTaskParser.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::taskNames;

TEST(NpmTaskParser, KeysSortByScalarValueNotFileOrder)
{
    const auto tasks = NpmTaskParser::parse(
        R"({"scripts": {"test": "jest", "build": "tsc", "Lint": "eslint .", "build:prod": "x", "buildx": "y"}})");
    EXPECT_EQ(taskNames(tasks), (std::vector<std::string>{"Lint", "build", "build:prod", "buildx", "test"}));
    EXPECT_EQ(tasks[1], (DiscoveredTask{"build", TaskRunner::npm, "npm run build", "tsc", std::nullopt}));
}

TEST(NpmTaskParser, UnusableEntriesAreLeftOut)
{
    const auto tasks = NpmTaskParser::parse(R"({"scripts": {
        "empty": "", "blank": "  \n", "number": 1, "null": null, "array": ["a"],
        "   ": "echo blank key", " lead": "echo lead", "nul\u0000name": "echo nul",
        "-x": "echo dash", "start:dev": "vite", "a b": " spaced ", "=cmd": "echo eq"}})");
    ASSERT_EQ(taskNames(tasks), (std::vector<std::string>{" lead", "-x", "=cmd", "a b", "start:dev"}));
    EXPECT_EQ(tasks[0].command, "npm run ' lead'");
    EXPECT_EQ(tasks[1].command, "npm run -- -x");
    EXPECT_EQ(tasks[2].command, "npm run '=cmd'");
    EXPECT_EQ(tasks[3].command, "npm run 'a b'");
    EXPECT_EQ(tasks[3].sourceCommand, " spaced ");
    EXPECT_EQ(tasks[4].command, "npm run start:dev");
}

TEST(NpmTaskParser, OddDocumentsGiveNothingAndInvalidJsonThrows)
{
    EXPECT_TRUE(NpmTaskParser::parse(R"([1, 2])").empty());
    EXPECT_TRUE(NpmTaskParser::parse(R"({"name": "x"})").empty());
    EXPECT_TRUE(NpmTaskParser::parse(R"({"scripts": ["a"]})").empty());
    EXPECT_ANY_THROW(NpmTaskParser::parse(R"({"scripts": {"a": "b",}})"));
    EXPECT_ANY_THROW(NpmTaskParser::parse(""));
}

} // namespace
} // namespace tandril
