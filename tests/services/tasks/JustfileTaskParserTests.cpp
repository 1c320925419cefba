/*
 * Feeds small justfile texts to the parser and compares the tasks found, in order, by name and
 * description. One test body serves the whole table and derives the runner and command from each
 * name, so a row states only what varies. Many rows hold several lines or recipes, to show which
 * comments and attributes survive until the next recipe. A separate test drives the line scanner
 * directly, since its state has to be carried from one line to the next.
 */
#include "services/tasks/JustfileTaskParser.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

// A task as the table states it: name and description (the command follows from the name).
struct Expected {
    std::string name;
    std::optional<std::string> description;
};

// Titles contain blanks, which test names may not, so the title is printed on failure and the
// generated name carries only the index.
struct JustfileCase {
    const char* title;
    std::string text;
    std::vector<Expected> expected;
};

class JustfileTable : public ::testing::TestWithParam<JustfileCase> {};

TEST_P(JustfileTable, Parses)
{
    const auto& param = GetParam();
    const auto tasks = JustfileTaskParser::parse(param.text);
    // Stops the test on a different count, as the loop below would otherwise index past the end of
    // the expected list.
    ASSERT_EQ(tasks.size(), param.expected.size()) << param.title;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(tasks[i].name, param.expected[i].name) << param.title;
        EXPECT_EQ(tasks[i].description, param.expected[i].description) << param.title;
        EXPECT_EQ(tasks[i].runner, TaskRunner::just);
        // No name in the table needs shell quoting, so the command can be built by plain joining.
        EXPECT_EQ(tasks[i].command, "just " + param.expected[i].name);
        EXPECT_EQ(tasks[i].sourceCommand, tasks[i].command);
    }
}

// No description at all, which is not the same as an empty one.
const std::optional<std::string> none;

// Comments and attributes gather above a recipe until a blank line or another statement drops
// them. A readable doc attribute replaces the comments; an unreadable one leaves them. A repeated
// name keeps its first place but takes the later description: build, test, build gives build with
// "again", then test. A hidden repetition changes nothing. An open parenthesis or bracket joins
// the following lines to its statement, so after `x := (` the recipes are no longer seen, while a
// list closed by `]` lets the next recipe through. A blank directly between name and colon gives
// no recipe; after a parameter it is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, JustfileTable,
    ::testing::Values(
        JustfileCase{"plain recipe", "build:\n", {{"build", none}}},
        JustfileCase{"comment above", "# Build the app\nbuild:\n", {{"build", "Build the app"}}},
        JustfileCase{"two comments", "# one\n# two\nbuild:\n", {{"build", "one\ntwo"}}},
        JustfileCase{"blank line drops comments", "# one\n\nbuild:\n", {{"build", none}}},
        JustfileCase{"lone hash gives an empty line", "# a\n#\n# b\nbuild:\n", {{"build", "a\n\nb"}}},
        JustfileCase{"interpreter line", "#!/usr/bin/env just\nbuild:\n", {{"build", "!/usr/bin/env just"}}},
        JustfileCase{"quiet recipe with parameter", "@deploy target='prod':\n", {{"deploy", none}}},
        JustfileCase{"underscore hides", "_setup:\n", {}},
        JustfileCase{"private hides", "[private]\nbuild:\n", {}},
        JustfileCase{"private with parentheses does not hide", "[private()]\nbuild:\n[private('x')]\ntest:\n",
                     {{"build", none}, {"test", none}}},
        JustfileCase{"blank line drops the attribute", "[private]\n\nbuild:\n", {{"build", none}}},
        JustfileCase{"private among others", "[group('ci'), private]\nbuild:\n", {}},
        JustfileCase{"doc wins over comments", "# comment\n[doc(\"Run the tests\")]\ntest:\n", {{"test", "Run the tests"}}},
        JustfileCase{"bare doc clears", "# comment\n[doc]\ntest:\n", {{"test", none}}},
        JustfileCase{"single quotes take no escapes", "[doc('a\\nb')]\nx:\n", {{"x", "a\\nb"}}},
        JustfileCase{"double-quoted escapes", "[doc(\"a\\tb\\u{1F600}\\\"\")]\nx:\n", {{"x", "a\tb\U0001F600\""}}},
        JustfileCase{"bad escape keeps the comments", "# c\n[doc(\"a\\qb\")]\nx:\n", {{"x", "c"}}},
        JustfileCase{"surrogate escape fails", "# c\n[doc(\"\\u{D800}\")]\nx:\n", {{"x", "c"}}},
        JustfileCase{"seven hex digits fail", "# c\n[doc(\"\\u{1234567}\")]\nx:\n", {{"x", "c"}}},
        JustfileCase{"triple quotes keep the comments", "# c\n[doc('''x''')]\nx:\n", {{"x", "c"}}},
        JustfileCase{"malformed attribute ignored", "# c\n[doc: 'x']\nbuild:\n", {{"build", "c"}}},
        JustfileCase{"doc over three lines", "[doc(\n\"text\"\n)]\nbuild:\n", {{"build", "text"}}},
        JustfileCase{"doc paren inside quotes", "[doc(\"a ) b\")]\nbuild:\n", {{"build", "a ) b"}}},
        JustfileCase{"trailing comma and empty list", "[private,]\nbuild:\n[]\ntest:\n", {{"build", none}, {"test", none}}},
        JustfileCase{"alias", "alias t := test\n", {{"t", none}}},
        JustfileCase{"alias to module recipe", "alias b := tools::build\n", {{"b", none}}},
        JustfileCase{"alias with extra words", "alias b := build extra\n", {}},
        JustfileCase{"recipe named alias", "alias:\n", {{"alias", none}}},
        JustfileCase{"blank before colon", "build :\n", {}},
        JustfileCase{"parameter before colon", "build arg :\n", {{"build", none}}},
        JustfileCase{"assignments, exports, settings",
                     "# c\nx := 'a:b'\nbuild:\n# d\nexport A := 'b'\nset shell := ['bash', '-c']\ntest:\n",
                     {{"build", none}, {"test", none}}},
        JustfileCase{"colon-equals assignment", "build:=x\n", {}},
        JustfileCase{"imports and modules reset", "# c\nimport 'other.just'\nmod tools\nbuild:\n", {{"build", none}}},
        JustfileCase{"indented lines keep comments", "# c\n  echo a:b\n  [x]\nbuild:\n", {{"build", "c"}}},
        JustfileCase{"redefinition keeps the first place", "build:\ntest:\n# again\nbuild:\n",
                     {{"build", "again"}, {"test", none}}},
        JustfileCase{"recipe and alias of one name", "b:\nx:\nalias b := x\n", {{"b", none}, {"x", none}}},
        JustfileCase{"hidden redefinition removes nothing", "# v\nbuild:\n[private]\nbuild:\n", {{"build", "v"}}},
        JustfileCase{"comment above alias", "# Run tests\nalias t := test\n", {{"t", "Run tests"}}},
        JustfileCase{"CR LF", "# c\r\nbuild:\r\n\techo\r\ntest:\r\n", {{"build", "c"}, {"test", none}}},
        JustfileCase{"lone CR", "# c\rbuild:\rtest:\r", {{"build", "c"}, {"test", none}}},
        JustfileCase{"apostrophe in a comment", "build: # it's a comment\ntest:\n", {{"build", none}, {"test", none}}},
        JustfileCase{"unclosed paren swallows the rest", "x := (\nbuild:\ntest:\n", {}},
        JustfileCase{"multi-line list", "set shell := [\n  'bash',\n  '-c',\n]\nbuild:\n", {{"build", none}}},
        JustfileCase{"header with parameters", "test +args='x':\n", {{"test", none}}},
        JustfileCase{"trailing blanks in header", "build  :\n", {}},
        JustfileCase{"parentheses after the name", "build(x):\n", {}},
        JustfileCase{"leading digit and non-ASCII", "2fa:\nbüild:\n@ build:\n", {}},
        JustfileCase{"attribute on the recipe line", "[private] build:\n", {}},
        JustfileCase{"empty and comment-only text", "# only\n# comments\n", {}},
        JustfileCase{"nested parentheses in arguments", "[group(name(x))]\nbuild:\n", {{"build", none}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(JustfileLexState, CarriesOpenStringsAcrossLines)
{
    JustfileLexState state;
    EXPECT_EQ(state.scan(U"x := \"\"\"a").code, U"x := \"\"\"a");
    // The value 0 identifies the triple double quote left open by the line above. It is not the
    // same as an empty optional, which is what the check after the closing line expects.
    EXPECT_EQ(state.openDelimiter, 0);
    // Within an open string the hash starts no comment and the delimiter stays as it was.
    state.scan(U"still # not a comment");
    EXPECT_EQ(state.openDelimiter, 0);
    // The quotes close the string first, so the two parentheses are code. With nothing open they
    // must leave the depth at 0 rather than take it below, which would upset the nesting of later
    // lines.
    state.scan(U"\"\"\" ) ) #");
    EXPECT_FALSE(state.openDelimiter);
    EXPECT_EQ(state.depth, 0);
    JustfileLexState fresh;
    // The colon at index 4 lies inside the parentheses and is passed over; the one at index 8 is
    // the first at depth 0. Recipe headers depend on this to tell their own colon from one in an
    // argument.
    EXPECT_EQ(fresh.scan(U"a (b:c) : d", U':').stopPosition, 8u);
}

} // namespace
} // namespace tandril
