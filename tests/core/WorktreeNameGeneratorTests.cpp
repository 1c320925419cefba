/*
 * Tests that generate joins an adjective and a noun into a free name, draws again when a pair is
 * taken, and adds a number once its random draws are used up. Seeded and scripted sources make the
 * draws repeatable, so the tests can tell which draw chose which word and how many were spent.
 */
#include "core/WorktreeNameGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace tandril;
namespace names = tandril::BrakelWorktreeNameGenerator;

namespace {

// Being a set, it would shrink below 64 if two combinations gave the same name.
std::set<std::string> allPairs()
{
    std::set<std::string> pairs;
    for (auto adjective : names::adjectives)
        for (auto noun : names::nouns) pairs.insert(std::string(adjective) + "-" + std::string(noun));
    return pairs;
}

// A source that replays fixed values, to see which draw chose what.
struct ScriptedSource {
    using result_type = std::uint32_t;
    // Together with max and the call operator, this gives the source the interface of a standard
    // random generator; scripts must stay within 0 to 7.
    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return 7; }
    std::vector<result_type> values;
    std::size_t next = 0;
    // Wraps around, so a short script can feed a long run, while next keeps counting the total
    // number of draws.
    result_type operator()() { return values.at(next++ % values.size()); }
};

} // namespace

TEST(WorktreeNameGenerator, FirstFreeDrawIsAdjectiveThenNoun)
{
    EXPECT_EQ(allPairs().size(), 64u);
    std::mt19937_64 random(42);
    auto name = names::generate({}, random);
    EXPECT_TRUE(allPairs().count(name)) << name;

    ScriptedSource scripted{{1, 3}};
    EXPECT_EQ(names::generate({}, scripted), "calm-brakel");
    // One pair costs exactly two draws: 1 picked "calm" and 3 picked "brakel".
    EXPECT_EQ(scripted.next, 2u);
    // A taken first pair makes it draw again.
    ScriptedSource again{{1, 3, 7, 0}};
    // The values 1, 3 give the taken name, then 7, 0 give the next pair.
    EXPECT_EQ(names::generate({"calm-brakel"}, again), "steady-badger");
}

TEST(WorktreeNameGenerator, SameSeedSameName)
{
    for (std::uint64_t seed : {1u, 7u, 12345u}) {
        std::set<std::string> taken{"bright-otter", "origin/calm-river"};
        std::mt19937_64 first(seed), second(seed);
        EXPECT_EQ(names::generate(taken, first), names::generate(taken, second)) << seed;
    }
}

TEST(WorktreeNameGenerator, FallsBackToNumberedVariants)
{
    auto taken = allPairs();
    std::mt19937_64 random(3);
    auto name = names::generate(taken, random);
    ASSERT_GT(name.size(), 2u);
    EXPECT_EQ(name.substr(name.size() - 2), "-2") << name;
    EXPECT_TRUE(taken.count(name.substr(0, name.size() - 2)));

    // With every "-2" variant taken too, the next number follows.
    auto more = taken;
    for (const auto& pair : taken) more.insert(pair + "-2");
    // The "-3" names are taken only behind a "team/" prefix, which must still rule them out and
    // push the result to "-4".
    for (const auto& pair : taken) more.insert("team/" + pair + "-3");
    std::mt19937_64 random2(3);
    name = names::generate(more, random2);
    EXPECT_EQ(name.substr(name.size() - 2), "-4") << name;

    // Numbered fallback uses 128 draws and then one more pair.
    ScriptedSource counted{{0, 0}};
    EXPECT_EQ(names::generate(taken, counted), "bright-badger-2");
    // 128 failed pairs and one final pair make 129, at two draws each: 258 values in total.
    EXPECT_EQ(counted.next, 2u * 129u);
}

TEST(WorktreeNameGenerator, TakenNameTest)
{
    struct Case {
        std::set<std::string> taken;
        bool takesBrightOtter;
    };
    // Trailing slashes are dropped and the last path part is compared exactly: "team/bright-otter"
    // ends in "bright-otter" and takes the name, while "bright-otter/x" ends in "x" and does not.
    const Case cases[] = {
        {{}, false},
        {{"bright-otter"}, true},
        {{"team/bright-otter"}, true},
        {{"origin/bright-otter"}, true},
        {{"bright-otter/"}, true},
        {{"bright-otter//"}, true},
        {{"/"}, false},
        {{""}, false},
        {{"Bright-Otter"}, false},
        {{"bright-otter/x"}, false},
        {{"bright-otter-2"}, false},
        {{"xbright-otter"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names::isTaken("bright-otter", c.taken), c.takesBrightOtter)
            << (c.taken.empty() ? "<empty>" : *c.taken.begin());
    }
}

TEST(WorktreeNameGenerator, SystemSourceGivesValidNames)
{
    SystemRandomSource random;
    std::set<std::uint64_t> values;
    for (int i = 0; i < 16; ++i) values.insert(random());
    // Only rules out a source stuck on one value; repeats among the 16 are allowed.
    EXPECT_GT(values.size(), 1u);
    // Half the pairs free: 128 draws miss them all with a chance of 2^-128, so the numbered
    // fallback never shows up here by bad luck.
    std::set<std::string> taken;
    std::set<std::string> free;
    // The set iterates in sorted order, so the first 32 names become taken and the other 32 stay
    // free.
    for (const auto& pair : allPairs()) (taken.size() < 32 ? taken : free).insert(pair);
    for (int i = 0; i < 8; ++i) {
        auto name = names::generate(taken);
        EXPECT_TRUE(free.count(name)) << name;
    }
}
