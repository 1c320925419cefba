/*
 * Tests the stored worktree preferences: default stale rules, pins and rule overrides per
 * repository, their JSON form, and the sidebar section they lead to. Options are looked up by
 * repository identifier, and a repository without an entry reads as having no pins and following
 * the defaults. Decoding is strict about required keys and types but ignores unknown keys. A
 * section is chosen in a fixed order: primary, then pinned, then agent folder, then the rest, with
 * agent folders recognised from path parts or from configured search paths.
 */
#include "core/WorktreeAgent.h"
#include "core/WorktreeOrganization.h"
#include "core/WorktreeSection.h"

#include <gtest/gtest.h>

using namespace tandril;

namespace {
// Two distinct fixed identifiers, used to show that pins and rules of one repository do not reach
// the other.
const Uuid repoA = Uuid::fromString("11111111-1111-4111-8111-111111111111");
const Uuid repoB = Uuid::fromString("22222222-2222-4222-8222-222222222222");

// Builds a complete rules object, so a failure case can remove or change one key and have that be
// the only fault.
Json rulesJson(bool merged, std::int64_t days)
{
    return Json{{"merged", merged}, {"closed", true}, {"deletedRemote", true}, {"inactive", true},
                {"inactivityDays", days}};
}
} // namespace

TEST(WorktreeOrganization, DefaultsAndJsonRoundTrip)
{
    WorktreeOrganization empty;
    EXPECT_EQ(empty.defaults, (StaleWorktreeRules{true, true, true, true, 21}));
    EXPECT_TRUE(empty.repositories.empty());
    // An empty repository map is still written, while an unset selection leaves no key at all.
    EXPECT_EQ(toJson(empty), Json::parse(R"({"defaults":{"merged":true,"closed":true,"deletedRemote":true,
        "inactive":true,"inactivityDays":21},"repositories":{},"sidebarScrollOffset":0.0})"));

    WorktreeOrganization organization;
    organization.defaults.inactivityDays = 30;
    organization.repositories[repoA] = {{"/w/b", "/w/a"}, StaleWorktreeRules{false, true, false, true, 14}};
    // An entry with neither pins nor an override must survive the round trip as an entry, not
    // vanish.
    organization.repositories[repoB] = {{}, std::nullopt};
    organization.selectedRepositoryID = repoB;
    organization.sidebarScrollOffset = 42.5;
    Json json = toJson(organization);
    // The paths went in as b, a and come out as a, b, because the sorted set gives the JSON a
    // stable order.
    EXPECT_EQ(json["repositories"][repoA.toString()]["pinnedPaths"], Json::array({"/w/a", "/w/b"}));
    EXPECT_FALSE(json["repositories"][repoB.toString()].contains("staleRules"));
    EXPECT_EQ(json["selectedRepositoryID"], repoB.toString());
    EXPECT_EQ(decodeJson<WorktreeOrganization>(json), organization);
}

// The selection is the one top-level key that may be missing. A whole number such as 3 is accepted
// for the scroll offset, and an unknown key is skipped.
TEST(WorktreeOrganization, DecodingRequiresEveryNonOptionalKey)
{
    const Json minimal = {{"defaults", rulesJson(true, 21)}, {"repositories", Json::object()},
                          {"sidebarScrollOffset", 3}, {"unknownKey", "ignored"}};
    auto decoded = decodeJson<WorktreeOrganization>(minimal);
    EXPECT_EQ(decoded.sidebarScrollOffset, 3.0);
    EXPECT_FALSE(decoded.selectedRepositoryID);

    Json lowerCaseKey = minimal;
    // The braces build an object keyed by the identifier, whose pinnedPaths array lists "/x"
    // twice; the duplicate collapses when read into a set.
    lowerCaseKey["repositories"] = {{repoA.toLowerString(), {{"pinnedPaths", {"/x", "/x"}}}}};
    auto withEntry = decodeJson<WorktreeOrganization>(lowerCaseKey);
    EXPECT_EQ(withEntry.options(repoA).pinnedPaths, (std::set<std::string, std::less<>>{"/x"}));

    // Each case edits its own copy of the minimal object, so one fault cannot carry over into the
    // next case.
    auto edited = [&](auto change) {
        Json copy = minimal;
        change(copy);
        return copy;
    };
    struct Case {
        const char* name;
        Json json;
    };
    // Every entry breaks one thing in a document that otherwise decodes. Values are not coerced:
    // 2.5 is not cut to 2 days, and the string "true" is not a flag.
    const Case failures[] = {
        {"no scroll offset", edited([](Json& j) { j.erase("sidebarScrollOffset"); })},
        {"no defaults", edited([](Json& j) { j.erase("defaults"); })},
        {"no repositories", edited([](Json& j) { j.erase("repositories"); })},
        {"rules without days", edited([](Json& j) { j["defaults"].erase("inactivityDays"); })},
        {"fractional days", edited([](Json& j) { j["defaults"]["inactivityDays"] = 2.5; })},
        {"string flag", edited([](Json& j) { j["defaults"]["merged"] = "true"; })},
        {"override without days",
         edited([](Json& j) {
             Json rules = rulesJson(true, 1);
             // An override is not completed from the defaults, so a single missing key inside it
             // fails the whole decode.
             rules.erase("inactivityDays");
             j["repositories"] = {{repoA.toString(), {{"pinnedPaths", Json::array()}, {"staleRules", rules}}}};
         })},
        {"entry without pins", edited([](Json& j) { j["repositories"] = {{repoA.toString(), Json::object()}}; })},
        {"key not an identifier",
         edited([](Json& j) { j["repositories"] = {{"repo", {{"pinnedPaths", Json::array()}}}}; })},
        {"bad selection", edited([](Json& j) { j["selectedRepositoryID"] = "nope"; })},
        {"repositories as array", edited([](Json& j) { j["repositories"] = Json::array(); })},
    };
    for (const auto& failure : failures) {
        EXPECT_THROW(decodeJson<WorktreeOrganization>(failure.json), JsonDecodingError) << failure.name;
    }
}

// Follows an override through its life: absent, set, edited and reset, checking along the way that
// the pins are left alone.
TEST(WorktreeOrganization, OptionsAndRulesOverrides)
{
    WorktreeOrganization organization;
    EXPECT_EQ(organization.options(repoA), RepositoryWorktreeOptions{});
    EXPECT_TRUE(organization.repositories.empty()) << "reading creates no entry";

    // Pins without an override follow the defaults.
    organization.togglePinned("/w/a", repoA);
    EXPECT_TRUE(organization.options(repoA).isPinned("/w/a"));
    // Pinning created an entry for the repository, but an entry alone does not override the rules.
    EXPECT_EQ(organization.rules(repoA), organization.defaults);

    // setRules on a repository without an entry creates one with no pins.
    StaleWorktreeRules strict{true, true, true, true, 14};
    organization.setRules(strict, repoB);
    EXPECT_EQ(organization.options(repoB), (RepositoryWorktreeOptions{{}, strict}));

    // An override equal to the defaults stays an override.
    organization.setRules(organization.defaults, repoA);
    // Raised only after the override was stored, so reading 21 below proves that the override
    // holds its own values instead of following the defaults.
    organization.defaults.inactivityDays = 30;
    EXPECT_EQ(organization.rules(repoA).inactivityDays, 21);
    EXPECT_TRUE(organization.options(repoA).isPinned("/w/a"));

    // The callback changes the rules in place, and the result is kept as the repository's
    // override.
    organization.editRules(repoA, [](StaleWorktreeRules& rules) { rules.merged = false; });
    EXPECT_FALSE(organization.rules(repoA).merged);

    // Drops only the override, so the rules now follow the defaults with their newer 30 days, and
    // the pin remains.
    organization.resetRulesToDefaults(repoA);
    EXPECT_EQ(organization.rules(repoA), organization.defaults);
    EXPECT_TRUE(organization.options(repoA).isPinned("/w/a"));

    // A second toggle of the same path undoes the first.
    organization.togglePinned("/w/a", repoA);
    EXPECT_FALSE(organization.options(repoA).isPinned("/w/a"));
}

// Pins are compared as plain strings, without path or case normalisation, so "/w/a/" is a
// different pin from "/w/a". Unpinning a path that was not pinned does nothing.
TEST(RepositoryWorktreeOptions, PinningIsIdempotentAndExact)
{
    RepositoryWorktreeOptions options;
    options.setPinned(true, "/w/a");
    options.setPinned(true, "/w/a");
    options.setPinned(false, "/w/missing");
    EXPECT_EQ(options.pinnedPaths.size(), 1u);
    EXPECT_FALSE(options.isPinned("/w/a/"));
    EXPECT_FALSE(options.isPinned("/W/a"));
    options.setPinned(false, "/w/a");
    EXPECT_TRUE(options.pinnedPaths.empty());
}

// The array order is the display order, so reordering it would move sections in the sidebar. Raw
// values are matched with their case.
TEST(WorktreeSection, CasesInSidebarOrder)
{
    EXPECT_EQ(allWorktreeSections[0], WorktreeSection::primary);
    EXPECT_EQ(allWorktreeSections[3], WorktreeSection::agents);
    EXPECT_EQ(WorktreeSectionFromRawValue("pinned"), WorktreeSection::pinned);
    EXPECT_FALSE(WorktreeSectionFromRawValue("Agents"));
    EXPECT_EQ(toJson(WorktreeSection::worktrees), Json("worktrees"));
    EXPECT_THROW(decodeJson<WorktreeSection>(Json("other")), JsonDecodingError);
}

// An agent is recognised when its dot folder is directly followed by "worktrees" and at least one
// further part, after the path has been standardised.
TEST(WorktreeAgent, RecognisesAgentFoldersByPath)
{
    struct Case {
        const char* path;
        std::optional<WorktreeAgent> agent;
    };
    // "tmp/.." cancels out, so ".codex" and "worktrees" become neighbours and match. In
    // ".claude/worktrees/x/.." the "x" cancels out, leaving nothing below "worktrees" and so no
    // agent.
    const Case cases[] = {
        {"/Users/a/.claude/worktrees/x", WorktreeAgent::claude},
        {"/Users/a/.codex/worktrees/x/sub", WorktreeAgent::codex},
        {"/Users/a/.copilot/worktrees/x/", WorktreeAgent::copilot},
        {"/Users/a/.codex/tmp/../worktrees/x", WorktreeAgent::codex},
        {"//Users/a/./.claude//worktrees/x", WorktreeAgent::claude},
        {"/p/.codex/worktrees/.claude/worktrees/x", WorktreeAgent::codex}, // the lowest position wins
        {"/Users/a/.claude/worktrees", std::nullopt},
        {"/Users/a/.claude/worktrees/x/..", std::nullopt},
        {"/Users/a/.claude/x/worktrees/y", std::nullopt},
        {"/Users/a/.Claude/worktrees/x", std::nullopt},
        {"/Users/a/claude/worktrees/x", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(WorktreeAgentFromPath(testCase.path), testCase.agent) << testCase.path;
    }
    EXPECT_EQ(WorktreeAgentFromRawValue("copilot"), WorktreeAgent::copilot);
    EXPECT_FALSE(WorktreeAgentFromRawValue("Codex"));
}

// A relative path is resolved against the current folder, which differs between machines, so only
// the first and last components are checked.
TEST(WorktreeAgent, RelativePathsStartAtTheCurrentFolder)
{
    EXPECT_EQ(WorktreeAgentFromPath(".claude/worktrees/x"), WorktreeAgent::claude);
    auto components = standardizedPathComponents("a/../b");
    // Stops the test here if the list is too short, since front and back on an empty vector are
    // undefined.
    ASSERT_GE(components.size(), 2u);
    EXPECT_EQ(components.front(), "/");
    EXPECT_EQ(components.back(), "b");
    EXPECT_EQ(standardizedPathComponents("/"), std::vector<std::string>{"/"});
    EXPECT_EQ(standardizedPathComponents("/a//b/"), (std::vector<std::string>{"/", "a", "b"}));
}

// Checks the order in which section rules apply, and that asking for a section leaves the
// organization unchanged.
TEST(WorktreeOrganization, SectionOfAWorktree)
{
    WorktreeOrganization organization;
    organization.togglePinned("/Users/a/.claude/worktrees/pinned", repoA);
    organization.togglePinned("/Users/a/main", repoA);
    // Pinned under the other repository, so asking for repoA must not see it.
    organization.togglePinned("/Users/a/elsewhere", repoB);
    const std::vector<AgentWorktreeSearchPath> searchPaths{AgentWorktreeSearchPath("~/agents"),
                                                           AgentWorktreeSearchPath("/Users/a/agents/")};
    // The root contains every absolute path, which makes each worktree that is neither primary nor
    // pinned count as an agent's.
    const std::vector<AgentWorktreeSearchPath> everything{AgentWorktreeSearchPath("/")};

    struct Case {
        const char* path;
        bool primary;
        // Points at one of the two lists above, which outlive the table.
        const std::vector<AgentWorktreeSearchPath>* searchPaths;
        WorktreeSection expected;
    };
    // A search path covers its own folder and what lies below it, compared by whole components:
    // "/Users/a/agents/" covers "/Users/a/agents" and "/Users/a/agents/x" but not
    // "/Users/a/agents-old/x".
    const Case cases[] = {
        {"/Users/a/main", true, &searchPaths, WorktreeSection::primary}, // pinned, but primary wins
        {"/Users/a/.claude/worktrees/x", true, &searchPaths, WorktreeSection::primary},
        {"/Users/a/.claude/worktrees/pinned", false, &searchPaths, WorktreeSection::pinned},
        {"/Users/a/elsewhere", false, &searchPaths, WorktreeSection::worktrees}, // pinned in another repository
        {"/Users/a/.codex/worktrees/x", false, &searchPaths, WorktreeSection::agents},
        {"/Users/a/agents/x", false, &searchPaths, WorktreeSection::agents},
        {"/Users/a/agents", false, &searchPaths, WorktreeSection::agents},
        {"/Users/a/agents-old/x", false, &searchPaths, WorktreeSection::worktrees},
        {"/Users/a/feature", false, &searchPaths, WorktreeSection::worktrees},
        {"/Users/a/feature", false, &everything, WorktreeSection::agents},
        {"/Users/a/main", true, &everything, WorktreeSection::primary},
    };
    for (const auto& testCase : cases) {
        WorktreeSnapshot worktree(testCase.path, "b", std::nullopt, GitStatus::unknown(), testCase.primary);
        EXPECT_EQ(organization.section(worktree, repoA, *testCase.searchPaths), testCase.expected) << testCase.path;
    }
    WorktreeSnapshot other("/Users/a/x", "b", std::nullopt, GitStatus::unknown(), false);
    // A fresh identifier has no entry, so the lookup finds no pins and falls through to the last
    // section.
    EXPECT_EQ(organization.section(other, Uuid::random(), searchPaths), WorktreeSection::worktrees);
    // The two entries come from the togglePinned calls for repoA and repoB at the top.
    EXPECT_EQ(organization.repositories.size(), 2u) << "sections never create entries";
}
