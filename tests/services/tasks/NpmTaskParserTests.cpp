/*
 * Feeds package.json texts straight to the npm parser and checks which scripts become tasks, in
 * what order and with which command line. The first tests spell out the expected lists by hand.
 * The last one derives its expectation from a fully parsed JSON document, so the parser has to
 * agree with it text by text. No file is written and npm is not run.
 */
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
    // Plain code order, so "L" comes before "b", and ":" before "x", which puts "build:prod" ahead
    // of "buildx".
    EXPECT_EQ(taskNames(tasks), (std::vector<std::string>{"Lint", "build", "build:prod", "buildx", "test"}));
    EXPECT_EQ(tasks[1], (DiscoveredTask{"build", TaskRunner::npm, "npm run build", "tsc", std::nullopt}));
}

TEST(NpmTaskParser, UnusableEntriesAreLeftOut)
{
    const auto tasks = NpmTaskParser::parse(R"({"scripts": {
        "empty": "", "blank": "  \n", "number": 1, "null": null, "array": ["a"],
        "   ": "echo blank key", " lead": "echo lead", "nul\u0000name": "echo nul",
        "-x": "echo dash", "start:dev": "vite", "a b": " spaced ", "=cmd": "echo eq"}})");
    // An assertion rather than an expectation, because the checks below index up to the fifth
    // task.
    ASSERT_EQ(taskNames(tasks), (std::vector<std::string>{" lead", "-x", "=cmd", "a b", "start:dev"}));
    EXPECT_EQ(tasks[0].command, "npm run ' lead'");
    // Quoting would not help here: npm would still receive -x and read it as an option, so "--"
    // ends the options first.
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
    // The comma after the last entry makes this invalid JSON, which throws instead of giving an
    // empty list.
    EXPECT_ANY_THROW(NpmTaskParser::parse(R"({"scripts": {"a": "b",}})"));
    EXPECT_ANY_THROW(NpmTaskParser::parse(""));
}

// The parser keeps only the scripts while it reads; a whole parsed document is the reference
// for which entries count, in which order, and which duplicate wins.
TEST(NpmTaskParser, ReadsTheScriptsAsAParsedDocumentHasThem)
{
    const auto fromDocument = [](const std::string& text) {
        std::vector<std::pair<std::string, std::string>> scripts;
        const auto document = nlohmann::json::parse(text);
        if (!document.is_object() || !document.contains("scripts") || !document["scripts"].is_object()) return scripts;
        // The document keeps its keys sorted and the last of two equal keys, so the first text
        // below gives a=2, b=3.
        for (const auto& [key, value] : document["scripts"].items()) {
            if (value.is_string()) scripts.emplace_back(key, value.get<std::string>());
        }
        return scripts;
    };
    for (const std::string text : {
             R"({"scripts": {"b": "1", "a": "2", "b": "3"}})",
             R"({"scripts": {"a": "1"}, "scripts": {"b": "2"}})",
             R"({"scripts": {"a": "1"}, "scripts": 5})",
             R"({"scripts": {"a": "1"}, "scripts": ["x"]})",
             R"({"scripts": {"a": "1", "a": {"b": "2"}, "c": ["d"], "e": "f"}})",
             R"({"x": {"scripts": {"a": "1"}}, "y": [{"scripts": {"b": "2"}}]})",
             R"([{"scripts": {"a": "1"}}, {"scripts": {"b": "2"}}])",
             R"({"scripts": {"a": {"scripts": {"b": "2"}}, "c": "3"}, "d": {"e": "f"}})",
             R"({"a": [1, {"scripts": 2}], "scripts": {"z": "1", "y": null, "x": true, "w": 1.5}})",
             R"("scripts")", R"({})"}) {
        std::vector<std::pair<std::string, std::string>> parsed;
        // The parser's npm tasks carry the script text as their source command, so it can be
        // dereferenced without a check.
        for (const auto& task : NpmTaskParser::parse(text)) parsed.emplace_back(task.name, *task.sourceCommand);
        EXPECT_EQ(parsed, fromDocument(text)) << text;
    }
}

} // namespace
} // namespace tandril
