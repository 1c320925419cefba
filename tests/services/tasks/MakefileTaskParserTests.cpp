/*
 * Checks which make targets are offered as tasks, namely those with a recipe, in the order of
 * their first mention. A table of short makefiles compares the names alone; further tests cover
 * the task fields, the quoting and the single steps of the grammar. Those steps are called
 * directly with decoded text, whereas parse() takes bytes and must decode them first.
 */
#include "services/tasks/MakefileTaskParser.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::taskNames;
using Names = std::vector<std::string>;

struct MakefileCase {
    const char* title;
    std::string text;
    Names expected;
};

class MakefileCorpus : public ::testing::TestWithParam<MakefileCase> {};

TEST_P(MakefileCorpus, FindsTargetsWithRecipes)
{
    EXPECT_EQ(taskNames(MakefileTaskParser::parse(GetParam().text)), GetParam().expected) << GetParam().title;
}

// A rule waits for its recipe across comments and blank lines, but an assignment detaches it. In
// the row where x is named twice, only the second rule for x has a recipe, yet x stays ahead of y.
// With `>` as the recipe prefix a tab no longer marks a recipe, so test is left out there. Inside
// a define block nothing counts until the matching endef, nested blocks included.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakefileCorpus,
    ::testing::Values(
        MakefileCase{"recipe below, none for test", "build:\n\tcc main.c\ntest:\n", {"build"}},
        MakefileCase{"inline recipe", "clean: ; rm -rf out\n", {"clean"}},
        MakefileCase{"empty inline recipe", "clean: ;   \n", {}},
        MakefileCase{"special, pattern, variable, dash and bar targets",
                     ".PHONY: all\n\t@x\n%.o: %.c\n\tcc\n$(BIN): x\n\tcc\n-internal:\n\tx\na|b:\n\tx\nall: a\n\techo\n",
                     {"all"}},
        MakefileCase{"several targets", "a b:\n\techo\n", {"a", "b"}},
        MakefileCase{"grouped targets", "a b &: src\n\techo\n", {"a", "b"}},
        MakefileCase{"define blocks, nested",
                     "define X\nfake:\n\techo\ndefine Y\nin:\n\tx\nendef\nmore:\n\tx\nendef\nreal:\n\techo\n",
                     {"real"}},
        MakefileCase{"recipe prefix", ".RECIPEPREFIX = >\nbuild:\n> echo\ntest:\n\techo\n", {"build"}},
        MakefileCase{"blank recipe prefix is an ordinary line", ".RECIPEPREFIX = \nbuild:\n\techo\n", {"build"}},
        MakefileCase{"assignments are no rules",
                     "A := x:y\nB = x:y\nC ?= x:y\nD += x:y\nE != x:y\n\techo\n", {}},
        MakefileCase{"comment and blank line keep the recipe", "build:\n# note\n\n\techo\n", {"build"}},
        MakefileCase{"continued rule line", "all: one \\\n two\n\techo\n", {"all"}},
        MakefileCase{"CR LF line ends", "build:\r\n\techo\r\ntest:\r\n", {"build"}},
        MakefileCase{"escaped blank in a target", "a\\ b:\n\techo\n", {"a b"}},
        MakefileCase{"first mention keeps the place", "x:\ny:\n\techo\nx: dep\n\techo\n", {"x", "y"}},
        MakefileCase{"escaped hash belongs to the code", "a\\#b:\n\techo\n", {"a#b"}},
        MakefileCase{"comment after the colon", "build: # all: of it\n\techo\n", {"build"}},
        MakefileCase{"tab-indented comment is a recipe line", "build:\n\t# only a comment\n", {"build"}},
        MakefileCase{"unrelated line detaches recipes", "build:\nX = 1\n\techo\n", {}},
        MakefileCase{"empty text", "", {}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(MakefileTaskParser, TaskFieldsAndQuoting)
{
    const auto tasks = MakefileTaskParser::parse("a\\ b:\n\techo\nbuild:\n\techo\n");
    ASSERT_EQ(tasks.size(), 2u);
    // Quotes appear only where the shell needs them: the blank in this name would otherwise make
    // two targets.
    EXPECT_EQ(tasks[0].command, "make 'a b'");
    EXPECT_EQ(tasks[1], (DiscoveredTask{"build", TaskRunner::make, "make build", "make build", std::nullopt}));
}

TEST(MakefileTaskParser, GrammarPieces)
{
    // The text is `a\\#b`: the two backslashes pair up, so the hash is free to start a comment.
    // With a single backslash, as below, the hash stays, and so does the backslash, because this
    // step only cuts.
    EXPECT_EQ(MakefileTaskParser::stripComment(U"a\\\\#b"), U"a\\\\");
    EXPECT_EQ(MakefileTaskParser::stripComment(U"a\\#b"), U"a\\#b");
    // An odd number of backslashes at the end continues the line; an even number is only escaped
    // backslashes.
    EXPECT_TRUE(MakefileTaskParser::endsWithContinuation(U"x \\"));
    EXPECT_FALSE(MakefileTaskParser::endsWithContinuation(U"x \\\\"));
    // The escaped blank joins a and b into one target, while a last backslash with nothing to
    // escape is kept.
    EXPECT_EQ(MakefileTaskParser::splitTargets(U"a\\ b  c\\"), (std::vector<std::u32string>{U"a b", U"c\\"}));
    EXPECT_FALSE(MakefileTaskParser::ruleLine(U"x := y"));
    EXPECT_FALSE(MakefileTaskParser::ruleLine(U"no colon here"));
}

TEST(MakefileTaskParser, InvalidUtf8GivesNothing)
{
    // The byte ff cannot occur in UTF-8, and one such byte gives up the whole text, not just its
    // line.
    EXPECT_TRUE(MakefileTaskParser::parse("build\xff:\n\techo\n").empty());
}

} // namespace
} // namespace tandril
