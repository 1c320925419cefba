/*
 * Checks how tasks are read from mise configuration text, using a parser for part of TOML with
 * rules and messages of its own. parse() returns the definitions with hidden ones marked, and
 * visibleTasks() leaves those out. An error anywhere in the text throws TaskParserError, so the
 * tasks before it are lost as well. Single steps such as values, escapes and splitting are also
 * called directly, and a last test compares the results with toml++ on valid documents.
 */
#include "services/tasks/MiseTaskParser.h"

#include "core/UnicodeText.h"
#include "services/tasks/TaskParserError.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <toml++/toml.h>

namespace tandril {
namespace {

using testing::taskNames;

std::vector<MiseTaskParser::Definition> parse(const std::string& text)
{
    return MiseTaskParser::parse(text);
}

// Returns a fixed text when nothing is thrown, so a missing error shows up as a mismatch instead
// of passing unseen.
std::string errorOf(const std::string& text)
{
    try {
        MiseTaskParser::parse(text);
    } catch (const TaskParserError& error) {
        return error.message();
    }
    return "(no error)";
}

TEST(MiseTaskParser, EmptyAndCommentOnlyTextsDefineNothing)
{
    EXPECT_TRUE(parse("").empty());
    EXPECT_TRUE(parse("# only\n\n   # comments\n").empty());
}

TEST(MiseTaskParser, TablesAndAssignments)
{
    const auto definitions = parse("[tasks.build]\n");
    ASSERT_EQ(definitions.size(), 1u);
    EXPECT_EQ(definitions[0].task,
              (DiscoveredTask{"build", TaskRunner::mise, "mise run build", std::nullopt, std::nullopt}));
    EXPECT_FALSE(definitions[0].isHidden);

    // The commands of an array are joined by line feeds, in order.
    const auto listed = MiseTaskParser::visibleTasks("[tasks]\nbuild = 'make all'\ntest = ['make test', 'make lint']\n");
    ASSERT_EQ(taskNames(listed), (std::vector<std::string>{"build", "test"}));
    EXPECT_EQ(listed[0].sourceCommand, "make all");
    EXPECT_EQ(listed[1].sourceCommand, "make test\nmake lint");

    // The task defined first stands: the later inline table neither replaces its description nor
    // adds a command.
    const auto top = MiseTaskParser::visibleTasks("tasks.lint.description = 'Lint'\ntasks = { lint = 'x' }\n");
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].description, "Lint");
    EXPECT_EQ(top[0].sourceCommand, std::nullopt);

    // deploy exists only through its env table, which is enough to define a task. Values inside
    // env are not taken for a command.
    const auto env = MiseTaskParser::visibleTasks(
        "[tasks.build]\nenv.LOG_LEVEL = 'debug'\n[tasks.deploy.env]\nA = 'b'\n[tools]\nnode = '20'\n");
    EXPECT_EQ(taskNames(env), (std::vector<std::string>{"build", "deploy"}));
    EXPECT_EQ(env[0].sourceCommand, std::nullopt);

    // Entries below a `[[tasks]]` header define nothing, but a plain `[tasks]` header after it
    // works as usual.
    EXPECT_TRUE(parse("[[tasks]]\nbuild = 'x'\n").empty());
    EXPECT_EQ(taskNames(MiseTaskParser::visibleTasks("[[tasks]]\nx = 'y'\n[tasks]\nz = 'w'\n")),
              (std::vector<std::string>{"z"}));
}

TEST(MiseTaskParser, FieldRules)
{
    // at(0) throws if the task is missing, so an absent task cannot pass for one without a
    // command.
    const auto source = [](const std::string& body) {
        return MiseTaskParser::visibleTasks("[tasks.t]\n" + body).at(0).sourceCommand;
    };
    // `run` wins over `file` whichever comes first.
    EXPECT_EQ(source("file = 'x.sh'\nrun = 'make'\n"), "make");
    EXPECT_EQ(source("run = 'make'\nfile = 'x.sh'\n"), "make");
    // The last `run` counts even if its type is unusable: true clears the command set before it.
    EXPECT_EQ(source("run = 'make'\nrun = true\n"), std::nullopt);
    // An empty array gives an empty command, not a missing one.
    EXPECT_EQ(source("run = []\n"), "");
    // Array entries that are not strings are skipped without an error.
    EXPECT_EQ(source("run = ['a', 1, 'b']\n"), "a\nb");
    EXPECT_EQ(source("run = '''\n  spaced  \n'''\n"), "spaced");
    // Only the boolean hides a task; the string 'true' does not.
    EXPECT_EQ(MiseTaskParser::visibleTasks("[tasks.t]\nhide = 'true'\n").size(), 1u);
    EXPECT_TRUE(MiseTaskParser::visibleTasks("[tasks.t]\nhide = true\n").empty());
    EXPECT_TRUE(parse("[tasks.t]\nhide = true\n").at(0).isHidden);
    const auto inlineTable = MiseTaskParser::visibleTasks("tasks.a = { run = 'x', description = \"d\", alias = 'q' }\n");
    EXPECT_EQ(inlineTable.at(0).sourceCommand, "x");
    EXPECT_EQ(inlineTable.at(0).description, "d");
    // A quoted key is one name, so its dot does not split it into a and b.
    EXPECT_EQ(MiseTaskParser::visibleTasks("[tasks.'build:all']\n[tasks]\n\"a.b\" = 'x'\n").at(1).name, "a.b");
    EXPECT_EQ(MiseTaskParser::visibleTasks("[tasks . 'lint']\n").at(0).name, "lint");
}

TEST(MiseTaskParser, CommentsStringsAndLineEnds)
{
    const auto tasks = MiseTaskParser::visibleTasks(
        "[tasks.a] # header comment\nrun = 'echo # not a comment' # a comment\n"
        "[tasks.b]\nrun = [\n  'one', # first\n  # between\n  'two',\n]\n");
    EXPECT_EQ(tasks.at(0).sourceCommand, "echo # not a comment");
    EXPECT_EQ(tasks.at(1).sourceCommand, "one\ntwo");

    // The line break right after the opening quotes is dropped, whether LF or CR LF; the one
    // before the closing quotes stays. Trimming happens later, when the task is built.
    EXPECT_EQ(MiseTaskParser::parseValue(U"\"\"\"\na\n\"\"\""), MiseTaskParser::Value{std::u32string(U"a\n")});
    EXPECT_EQ(MiseTaskParser::parseValue(U"\"\"\"\r\na\r\n\"\"\""), MiseTaskParser::Value{std::u32string(U"a\r\n")});
    // Only the outermost quotes are taken off, so those in between become part of the text.
    EXPECT_EQ(MiseTaskParser::parseValue(U"'a' 'b'"), MiseTaskParser::Value{std::u32string(U"a' 'b")});
    // A backslash at the end of a line removes the line break and the blanks that follow it.
    EXPECT_EQ(MiseTaskParser::parseValue(U"\"a\\\n   b\""), MiseTaskParser::Value{std::u32string(U"ab")});

    const auto crlf = MiseTaskParser::visibleTasks("[tasks]\r\n# c\r\nx = [\r\n 'a',\r\n 'b'\r\n]\r\ny = 'z'\r\n");
    ASSERT_EQ(taskNames(crlf), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(crlf[0].sourceCommand, "a\nb");
}

TEST(MiseTaskParser, NamesAndCommands)
{
    const auto tasks = MiseTaskParser::visibleTasks("[tasks]\n'-x' = 'a'\n'my task' = 'b'\n[tasks.'=x']\n");
    ASSERT_EQ(tasks.size(), 3u);
    // The brackets keep the argument from starting with a dash, which would make it look like an
    // option.
    EXPECT_EQ(tasks[0].command, "mise run '[-]x'");
    EXPECT_EQ(tasks[1].command, "mise run 'my task'");
    EXPECT_EQ(tasks[2].command, "mise run '=x'");
    // The empty name registers nothing; a NUL in a name cannot be run.
    EXPECT_TRUE(parse("[tasks]\n'' = 'x'\n").empty());
    using namespace std::string_literals;
    // The `s` suffix keeps the whole literal; converted from a plain pointer, the text would end
    // at the zero byte.
    EXPECT_TRUE(parse("[tasks]\n'a\0b' = 'x'\n"s).empty());
}

TEST(MiseTaskParser, AnyFailureGivesNoDefinitions)
{
    // Task a is complete and valid, yet the open string in b discards both.
    EXPECT_EQ(errorOf("[tasks.a]\nrun = 'ok'\n[tasks.b]\nrun = 'never closed\n"), "Unbalanced TOML document");
    // Tables without tasks are checked too. The split happens at the equals sign inside the
    // quotes, which leaves `'A` as the key in the message.
    EXPECT_EQ(errorOf("[env]\n'A=B' = 'x'\n"), "Unbalanced TOML value: 'A");
    // Unicode escapes are refused here, unlike in full TOML.
    EXPECT_EQ(errorOf("[tasks.a]\nrun = \"\\u0041\"\n"), "Unsupported TOML escape: u");
}

struct ErrorCase {
    std::string text;
    std::string message;
};

class MiseErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(MiseErrorTable, HasTheExactMessage)
{
    EXPECT_EQ(errorOf(GetParam().text), GetParam().message);
}

// Balance is checked over the document before single values. `a = "x\"` has its last quote
// escaped, so the string never closes and the document is unbalanced. `a = "x" y` is balanced, but
// its value starts with a quote and does not end with one, which is the unterminated string. In
// the row with two inline tables, `{ b }` passes without an error and the message comes from `{ =
// 1 }`.
INSTANTIATE_TEST_SUITE_P(
    Messages, MiseErrorTable,
    ::testing::Values(ErrorCase{"a = [1, 2\n", "Unbalanced TOML document"},
                      ErrorCase{"a = ]\n", "Unbalanced TOML document"},
                      ErrorCase{"a = \"x\n", "Unbalanced TOML document"},
                      ErrorCase{" = 'x'\n", "Invalid TOML assignment: = 'x'"},
                      ErrorCase{"a =   \n", "Invalid TOML assignment: a ="},
                      ErrorCase{"a..b = 1\n", "Invalid empty TOML key in a..b"},
                      ErrorCase{".a = 1\n", "Invalid empty TOML key in .a"},
                      ErrorCase{"\"\"\"x = 1\n", "Unbalanced TOML document"},
                      ErrorCase{"'a'b.c = 1\n", "Invalid quoted TOML key: 'a'b"},
                      ErrorCase{"a = \"x\" y\n", "Unterminated TOML string"},
                      ErrorCase{"a = 'x' y\n", "Unterminated TOML literal string"},
                      ErrorCase{"a = [1] 2\n", "Unterminated TOML array"},
                      ErrorCase{"a = {b = 1} 2\n", "Unterminated TOML inline table"},
                      ErrorCase{"a = \"x\\\"\n", "Unbalanced TOML document"},
                      ErrorCase{"a = \"\"\"x\"\"\" y\n", "Unterminated multiline TOML string"},
                      ErrorCase{"a = \"x\\q\"\n", "Unsupported TOML escape: q"},
                      ErrorCase{"a = { b }\nc = { = 1 }\n", "Invalid TOML assignment: = 1"},
                      ErrorCase{"a = [ \"x\\\\\\\" ]\n", "Unbalanced TOML document"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MiseTaskParser, TrailingEscapeAndUnbalancedValueMessages)
{
    // Establishes that the call throws, so the block below needs to look only at the message.
    EXPECT_THROW(MiseTaskParser::unescapeBasicString(U"a\\"), TaskParserError);
    try {
        MiseTaskParser::unescapeBasicString(U"a\\");
    } catch (const TaskParserError& error) {
        EXPECT_EQ(error.message(), "Invalid trailing escape in TOML string");
    }
    try {
        // The quote before b is never closed, and the message repeats the whole value. ADD_FAILURE
        // catches the case of no exception.
        MiseTaskParser::splitTopLevel(U"[a, 'b", U',');
        ADD_FAILURE();
    } catch (const TaskParserError& error) {
        EXPECT_EQ(error.message(), "Unbalanced TOML value: [a, 'b");
    }
}

TEST(MiseTaskParser, DeepNestingFailsAsUnbalancedInsteadOfOverflowing)
{
    // A parser that recursed once per bracket could exhaust the stack at 100000 levels, so depth
    // has to be limited. The message goes on with the text of the value, hence only its beginning
    // is compared.
    const std::string deep = "x = " + std::string(100000, '[') + std::string(100000, ']') + "\n";
    EXPECT_EQ(errorOf(deep).rfind("Unbalanced TOML value: ", 0), 0u);
    // Sixty levels are still accepted, and the task after them shows that parsing went on.
    const std::string shallow = "x = " + std::string(60, '[') + std::string(60, ']') + "\n[tasks.a]\n";
    EXPECT_EQ(parse(shallow).size(), 1u);
}

// toml++ as an oracle on valid documents of the subset: the same tasks and commands.
TEST(MiseTaskParser, AgreesWithTomlPlusPlusOnValidDocuments)
{
    const std::vector<std::string> documents{
        "[tasks.build]\nrun = 'cargo build'\ndescription = \"Build it\"\n",
        "[tools]\nnode = '20'\n[env]\nA = \"b\"\n[tasks]\nlint = ['a', 'b']\ntest = { run = \"t\\tx\" }\n",
        "tasks.deploy.run = '''\nline one\nline two\n'''\n[settings]\nexperimental = true\n",
    };
    for (const auto& document : documents) {
        const auto table = toml::parse(document);
        const auto* tasksTable = table["tasks"].as_table();
        ASSERT_NE(tasksTable, nullptr);
        std::vector<std::string> names;
        for (const auto& [key, value] : *tasksTable) {
            (void)value;
            names.emplace_back(key.str());
        }
        auto ours = taskNames(MiseTaskParser::visibleTasks(document));
        // toml++ keeps table keys sorted while the parser keeps the order of the text, so ours are
        // sorted before comparing.
        std::sort(ours.begin(), ours.end());
        EXPECT_EQ(ours, names) << document;
        for (const auto& task : MiseTaskParser::visibleTasks(document)) {
            const auto node = table["tasks"][task.name];
            // A command can stand in three places: the task's own string, the `run` of its table,
            // or an array. Shapes that do not match give no value and leave `run` as it was.
            std::optional<std::string> run;
            if (auto text = node.value<std::string>()) run = *text;
            if (auto text = node["run"].value<std::string>()) run = *text;
            if (auto* array = node.as_array()) {
                std::string joined;
                // Dereferencing is fine only because the arrays in these documents hold nothing
                // but strings.
                for (std::size_t i = 0; i < array->size(); ++i) joined += (i ? "\n" : "") + *array->get(i)->value<std::string>();
                run = joined;
            }
            if (run) {
                // toml++ returns the text untrimmed, such as the line feed before the closing
                // quotes of the deploy command, so it is trimmed the way the parser trims its own.
                EXPECT_EQ(task.sourceCommand, trimmingWhitespaceAndNewlines(*run)) << document;
            }
        }
    }
}

} // namespace
} // namespace tandril
