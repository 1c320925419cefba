/*
 * Checks how repository and worktree snapshots become what the sidebar shows: row specs, badges,
 * section headers, grouped sections and context menus. Most tests build input with the sidebar
 * helpers, pass it to a make, title or menu function, and compare the returned value. The grouping
 * tests share a fixture whose inputs are edited between calls, so each call recomputes the groups
 * from the current state. The menu tests also run the entries' actions and count callback calls,
 * which shows where each action leads and whether it runs at once or from the event loop.
 */
#include "app/ui/NamedColors.h"
#include "app/workspace/sidebar/SidebarMenus.h"
#include "app/workspace/sidebar/SidebarRowSpecs.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"
#include "core/Localized.h"

#include <QCoreApplication>
#include <QMenu>
#include <QPalette>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::sidebarRepository;
using testing::sidebarWorktree;
using Kind = WorktreeRowAccessory::Kind;

// A fixed time keeps the age texts and staleness results the same on each run, as they are
// computed against this value instead of the clock.
const Date now = Date(std::chrono::seconds(1'800'000'000));

TEST(WorktreeRowSpecTest, AccessoryIsTheMostUrgentState)
{
    auto behind = sidebarWorktree("/w/behind", "topic");
    behind.status.behindCount = 3;
    struct Case {
        bool running;
        std::optional<WorktreeSetupRowState> setup;
        std::optional<StaleWorktreeReason> stale;
        std::int64_t behindCount;
        Kind expected;
    };
    // Each case drops or weakens the state that won the case before it while the lower ones stay
    // set, so the table pins the precedence: stale reason, setup, running, behind count, then
    // nothing. The first case has all four present and still yields the stale badge.
    const Case cases[] = {
        {true, WorktreeSetupRowState::running, StaleWorktreeReason::merged, 3, Kind::staleBadge},
        {true, WorktreeSetupRowState::failed, std::nullopt, 3, Kind::setup},
        {true, std::nullopt, std::nullopt, 3, Kind::running},
        {false, std::nullopt, std::nullopt, 3, Kind::behind},
        {false, std::nullopt, std::nullopt, 0, Kind::none},
    };
    for (const auto& c : cases) {
        // A fresh copy per case leaves the count of 3 in the shared worktree intact for the checks
        // after the loop.
        auto worktree = behind;
        worktree.status.behindCount = c.behindCount;
        auto spec = WorktreeRowSpec::make(worktree, false, c.running, c.setup, c.stale, now);
        EXPECT_EQ(spec.accessory.kind, c.expected);
    }
    // The table compares only the kind, so the data carried with a kind, here the arrow text and
    // the setup state, is checked separately.
    auto spec = WorktreeRowSpec::make(behind, false, false, std::nullopt, std::nullopt, now);
    EXPECT_EQ(spec.accessory.behindText, QString::fromUtf8("↓3"));
    spec = WorktreeRowSpec::make(behind, false, false, WorktreeSetupRowState::failed, std::nullopt, now);
    EXPECT_EQ(spec.accessory.setup, WorktreeSetupRowState::failed);
}

TEST(WorktreeRowSpecTest, TitlesAndDetachedHeads)
{
    // Folder and branch names differ on purpose: the title comes from the last path component,
    // "feature-x", and the subtitle from the branch, "feature/x".
    auto linked = sidebarWorktree("/wt/app/feature-x", "feature/x");
    auto spec = WorktreeRowSpec::make(linked, true, false, std::nullopt, std::nullopt, now);
    EXPECT_EQ(spec.title, "feature-x");
    EXPECT_EQ(spec.subtitle, "feature/x");
    EXPECT_FALSE(spec.isSubtitleItalic);
    EXPECT_FALSE(spec.isRoot);

    auto detached = sidebarWorktree("/wt/app/d", "detached");
    spec = WorktreeRowSpec::make(detached, false, false, std::nullopt, std::nullopt, now);
    EXPECT_TRUE(spec.isSubtitleItalic);
    // Together the two checks fix the shortened commit at seven characters: "0123456" must appear,
    // but not with the eighth digit added.
    EXPECT_TRUE(spec.subtitle.contains("0123456"));
    EXPECT_FALSE(spec.subtitle.contains("01234567"));
    // With no head commit to shorten, the subtitle falls back to the bare word but keeps its
    // italic style.
    detached.head.reset();
    spec = WorktreeRowSpec::make(detached, false, false, std::nullopt, std::nullopt, now);
    EXPECT_EQ(spec.subtitle, "detached");
    EXPECT_TRUE(spec.isSubtitleItalic);
}

TEST(WorktreeRowSpecTest, InactiveBadgeShowsTheAgeInDaysOrWeeks)
{
    auto worktree = sidebarWorktree("/w/old", "old");
    EXPECT_EQ(inactiveBadgeTitle(worktree, now), title(StaleWorktreeReason::inactive));
    // Metadata that exists but has no commit date counts the same as no metadata: with no age to
    // compute, the badge shows the reason's plain title.
    worktree.branchMetadata = WorktreeBranchMetadata{};
    EXPECT_EQ(inactiveBadgeTitle(worktree, now), title(StaleWorktreeReason::inactive));
    // The age is 77 hours, or 3 days and 5 hours. Partial days are dropped, giving "3d".
    worktree.branchMetadata->lastCommitDate = now - std::chrono::hours(24 * 3 + 5);
    EXPECT_EQ(inactiveBadgeTitle(worktree, now), "3d");
    // 22 days is three weeks and one day. The age is now given in weeks, and the spare day is
    // dropped, giving "3w".
    worktree.branchMetadata->lastCommitDate = now - std::chrono::hours(24 * 22);
    EXPECT_EQ(inactiveBadgeTitle(worktree, now), "3w");

    auto spec = WorktreeRowSpec::make(worktree, false, false, std::nullopt, StaleWorktreeReason::inactive, now);
    EXPECT_EQ(spec.accessory.badgeTitle, "3w");
    EXPECT_EQ(spec.accessory.accessibilityLabel, title(StaleWorktreeReason::inactive) + " 3w");
    // The label is the reason's title, a space, then the age text. A gone worktree has no age text
    // here, so the exact comparison includes the trailing space.
    spec = WorktreeRowSpec::make(worktree, false, false, std::nullopt, StaleWorktreeReason::gone, now);
    EXPECT_EQ(spec.accessory.accessibilityLabel, title(StaleWorktreeReason::gone) + " ");
}

TEST(WorktreeStatusBadgeTest, TitlesAndTints)
{
    HostedPullRequest request;
    struct Case {
        HostedPullRequestState state;
        bool draft;
        QString title;
    };
    // The draft flag changes the title only while the request is open; a merged or closed draft is
    // named by its state.
    const Case cases[] = {{HostedPullRequestState::open, true, "Draft"},   {HostedPullRequestState::open, false, "Open"},
                          {HostedPullRequestState::merged, true, "Merged"}, {HostedPullRequestState::merged, false, "Merged"},
                          {HostedPullRequestState::closed, true, "Closed"}};
    for (const auto& c : cases) {
        request.state = c.state;
        request.isDraft = c.draft;
        EXPECT_EQ(badgeTitle(request), c.title);
    }
    EXPECT_EQ(title(WorktreeSection::worktrees), "Worktrees");
    // A worktree stale because of a merge must read the same as the pull request badge, so the two
    // texts are compared with each other instead of with a literal.
    EXPECT_EQ(title(StaleWorktreeReason::merged), badgeTitle(HostedPullRequest{.state = HostedPullRequestState::merged}));
    QPalette palette;
    EXPECT_EQ(color(StaleWorktreeReason::inactive, palette), SystemColors::orange(palette));
    EXPECT_EQ(color(StaleWorktreeReason::gone, palette), SystemColors::gray(palette));
    for (auto blocker : {WorktreeCleanupBlocker::primary, WorktreeCleanupBlocker::unverifiedHead}) EXPECT_FALSE(title(blocker).isEmpty());

    // The last value marks the badge as selected. Highlighting needs that and a suitable
    // environment: the same selected badge is highlighted in the first environment below and not
    // in the second.
    WorktreeStatusBadge badge{"Merged", QColor(100, 50, 200), true};
    BadgeEnvironment key{true, false, false};
    BadgeEnvironment notKey{false, true, false};
    EXPECT_TRUE(badge.isHighlighted(key));
    EXPECT_FALSE(badge.isHighlighted(notKey));
    // A highlighted badge drops its own colour for translucent white; alpha 61 of 255 is about
    // 0.24.
    EXPECT_EQ(badge.fillColor(key), QColor(255, 255, 255, 61));
    // Without the highlight the fill is translucent at about 0.3 in the dark look and 0.2 in the
    // light one. The tolerance absorbs the rounding of QColor's integer channels.
    EXPECT_NEAR(badge.fillColor(notKey).alphaF(), 0.3, 0.01); // dark look
    // Clearing the selection turns the highlight off even in the first environment, which makes
    // the light fill reachable.
    badge.isSelected = false;
    EXPECT_NEAR(badge.fillColor(key).alphaF(), 0.2, 0.01);     // light look
    // The badge grows with its title instead of truncating.
    WorktreeStatusBadge longer{"A much longer title", badge.color, false};
    EXPECT_GT(longer.sizeHint(QFont()).width(), badge.sizeHint(QFont()).width());
}

TEST(SectionHeaderRowSpecTest, SymbolsCountsAndStaleText)
{
    // The arguments after the section are the worktree count and the stale count. Both are above
    // zero here, so the empty texts show that the pinned header leaves them out by design of its
    // section, not for lack of data.
    auto pinned = SectionHeaderRowSpec::make(WorktreeSection::pinned, 2, 1);
    EXPECT_EQ(pinned.symbol, "pin.fill");
    EXPECT_TRUE(pinned.countText.isEmpty());
    EXPECT_TRUE(pinned.staleText.isEmpty());
    auto plain = SectionHeaderRowSpec::make(WorktreeSection::worktrees, 2, 1);
    EXPECT_TRUE(plain.symbol.isEmpty());
    EXPECT_EQ(plain.title, "Worktrees");
    auto agents = SectionHeaderRowSpec::make(WorktreeSection::agents, 4, 0);
    EXPECT_EQ(agents.symbol, "sparkles");
    EXPECT_EQ(agents.countText, "4");
    EXPECT_TRUE(agents.staleText.isEmpty());
    // The stale text appears once the stale count is above zero; with the same 4 worktrees and
    // none stale it was empty.
    EXPECT_FALSE(SectionHeaderRowSpec::make(WorktreeSection::agents, 4, 2).staleText.isEmpty());
}

// One repository with four worktrees, each standing for a different way into a section: the
// primary, one in a .claude/worktrees folder, one below a configured search path, and an ordinary
// one.
struct OrganizedFixture {
    Repository repository = sidebarRepository("app");
    SidebarInputs inputs;
    WorktreeSnapshot primary = sidebarWorktree("/src/app", "main", true);
    WorktreeSnapshot agent = sidebarWorktree("/home/u/.claude/worktrees/app-1", "claude/one");
    WorktreeSnapshot searched = sidebarWorktree("/agents/app-2", "agent/two");
    WorktreeSnapshot plain = sidebarWorktree("/wt/app/plain", "plain");

    OrganizedFixture()
    {
        inputs.repositories = {repository};
        // The inputs hold copies, so a later change to the members does not reach the groups;
        // tests must edit the inputs. The order matters too, since one test addresses the plain
        // worktree as index 3.
        inputs.worktreesByRepositoryID[repository.id] = {primary, agent, searched, plain};
        inputs.agentWorktreeSearchPaths = {AgentWorktreeSearchPath("/agents"), AgentWorktreeSearchPath("relative")};
    }
    // Recomputes on each call and returns a value, so a group obtained earlier does not follow
    // later edits. at(0) throws if the repository yields no group.
    RepositoryWorktreeGroup group() const { return displayedSidebarGroups(inputs, "", now).at(0); }
};

TEST(DisplayedSidebarGroupsTest, SectionsFollowPinsAgentsAndTheSetting)
{
    OrganizedFixture f;
    // With the grouping setting untouched, agent worktrees stay among the ordinary ones.
    auto group = f.group();
    EXPECT_EQ(group.sections.at(f.agent.path), WorktreeSection::worktrees);
    EXPECT_EQ(group.sections.at(f.searched.path), WorktreeSection::worktrees);
    f.inputs.groupAgentWorktreesInSidebar = true;
    group = f.group();
    EXPECT_EQ(group.sections.at(f.primary.path), WorktreeSection::primary);
    // This worktree lies outside the configured "/agents" folder, so it is recognised without a
    // search path; the next one depends on it.
    EXPECT_EQ(group.sections.at(f.agent.path), WorktreeSection::agents);
    EXPECT_EQ(group.sections.at(f.searched.path), WorktreeSection::agents);
    EXPECT_EQ(group.sections.at(f.plain.path), WorktreeSection::worktrees);
    // A pin wins over an agent folder; the primary stays primary even when pinned.
    f.inputs.organization.editOptions(f.repository.id, [&](RepositoryWorktreeOptions& options) {
        options.pinnedPaths = {f.agent.path, f.primary.path};
    });
    group = f.group();
    EXPECT_EQ(group.sections.at(f.agent.path), WorktreeSection::pinned);
    EXPECT_EQ(group.sections.at(f.primary.path), WorktreeSection::primary);
    // A relative search path has no effect.
    f.inputs.agentWorktreeSearchPaths = {AgentWorktreeSearchPath("agents")};
    // The new list no longer holds the absolute "/agents", and grouping is still on, so the
    // worktree would remain an agent one if "agents" matched inside its path.
    EXPECT_EQ(f.group().sections.at(f.searched.path), WorktreeSection::worktrees);
}

TEST(DisplayedSidebarGroupsTest, StaleReasonsFollowRulesAndHealthFacts)
{
    OrganizedFixture f;
    HostedPullRequest merged;
    merged.url = "https://example.com/pr/1";
    merged.state = HostedPullRequestState::merged;
    merged.headSHA = *f.plain.head;
    // The primary gets the merged request as well, so its missing reason below shows an exemption,
    // not a lack of facts. The lambda refers to locals of this test and must not outlive them.
    f.inputs.health.requests = [&](const WorktreeSnapshot& worktree) {
        return worktree.path == f.plain.path || worktree.isPrimary() ? std::vector<HostedPullRequest>{merged}
                                                                      : std::vector<HostedPullRequest>{};
    };
    auto group = f.group();
    EXPECT_EQ(group.staleReasons.at(f.plain.path), StaleWorktreeReason::merged);
    EXPECT_FALSE(group.staleReasons.contains(f.primary.path)); // never stale
    EXPECT_FALSE(group.staleReasons.contains(f.agent.path));

    // The request is still reported as merged; switching off this repository's rule alone removes
    // the reason.
    f.inputs.organization.editRules(f.repository.id, [](StaleWorktreeRules& rules) { rules.merged = false; });
    EXPECT_FALSE(f.group().staleReasons.contains(f.plain.path));

    // Nothing loaded: only a gone remote branch (or inactivity) marks a worktree.
    f.inputs.health = {};
    // Index 3 is the plain worktree in the fixture's order. The metadata is optional, so it is
    // created before a field is set through it.
    f.inputs.worktreesByRepositoryID[f.repository.id][3].branchMetadata = WorktreeBranchMetadata{};
    f.inputs.worktreesByRepositoryID[f.repository.id][3].branchMetadata->remoteBranch = RemoteBranchState::deleted;
    EXPECT_EQ(f.group().staleReasons.at(f.plain.path), StaleWorktreeReason::gone);
}

// Reduces a menu to its keys, with "-" for a divider, so one comparison checks content, order and
// divider positions.
std::vector<std::string> keys(const std::vector<SidebarMenuEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.isDivider ? "-" : entry.key);
    return result;
}

TEST(SidebarMenusTest, EntriesAndEnabledStatesPerRowKind)
{
    auto repository = sidebarRepository("R&D tools");
    auto primary = sidebarWorktree("/src/r", "main", true);
    auto linked = sidebarWorktree("/w/r-1", "one");
    int revealedRepository = 0;
    int revealedWorktree = 0;
    int pinned = 0;
    SidebarCallbacks callbacks;
    callbacks.onRevealRepository = [&](const Repository&) { ++revealedRepository; };
    callbacks.revealWorktree = [&](const WorktreeSnapshot&) { ++revealedWorktree; };
    callbacks.onTogglePin = [&](const WorktreeSnapshot&, const Repository&) { ++pinned; };

    auto repositoryEntries = repositoryMenu(repository, callbacks);
    EXPECT_EQ(keys(repositoryEntries), (std::vector<std::string>{"worktreeNewMenuItem", "finderRevealAction", "pathCopyAction",
                                                                 "-", "repositoryRemoveNamedMenuItem"}));
    EXPECT_TRUE(repositoryEntries.back().isDestructive);
    EXPECT_TRUE(repositoryEntries.back().title.contains("R&D tools"));
    // Index 1 is the reveal entry in the order checked above. The counters show which callback an
    // action reaches.
    repositoryEntries[1].action();
    EXPECT_EQ(revealedRepository, 1);

    WorktreeOrganization organization;
    auto primaryEntries = worktreeMenu(primary, repository, organization, callbacks);
    EXPECT_EQ(keys(primaryEntries),
              (std::vector<std::string>{"finderRevealAction", "repositoryRevealAction", "repositoryRefreshAction",
                                        "worktreePinAction", "worktreeHideAction", "worktreeDeleteMenuItem",
                                        "worktreeNewMenuItem", "-", "repositoryRemoveAction"}));
    for (const auto& entry : primaryEntries) {
        // The primary worktree can be neither pinned nor deleted, but both entries stay in place
        // disabled, so positions match those of a linked worktree's menu.
        const bool disabled = entry.key == "worktreePinAction" || entry.key == "worktreeDeleteMenuItem";
        EXPECT_EQ(entry.isEnabled, !disabled) << entry.key;
    }
    primaryEntries[0].action(); // reveals the worktree itself, not through the window
    EXPECT_EQ(revealedWorktree, 1);
    // Both menus use the same reveal key, yet the repository counter stays at 1 because the
    // worktree menu goes to its own callback.
    EXPECT_EQ(revealedRepository, 1);

    // One toggle on an empty organization pins the worktree, which turns the fourth entry from pin
    // to unpin.
    organization.togglePinned(linked.path, repository.id);
    auto linkedEntries = worktreeMenu(linked, repository, organization, callbacks);
    EXPECT_EQ(linkedEntries[3].key, "worktreeUnpinAction");
    for (const auto& entry : linkedEntries) EXPECT_TRUE(entry.isEnabled) << entry.key;
    EXPECT_TRUE(linkedEntries[5].isDestructive);
    EXPECT_TRUE(linkedEntries.back().isDestructive);

    // Shown in a menu, "&" stays a literal ampersand and actions run on trigger.
    QMenu menu;
    fillMenu(menu, repositoryEntries);
    // A separator is a QAction too, so the five entries give five actions with matching indexes.
    // The assertion stops the test before a wrong size could be indexed.
    ASSERT_EQ(menu.actions().size(), 5);
    // Qt takes a single "&" in an action's text as a mnemonic marker, so "R&D" has to be doubled
    // to "R&&D" when the menu is filled; the entry's own title keeps the single one.
    EXPECT_TRUE(menu.actions()[4]->text().contains("R&&D tools"));
    EXPECT_TRUE(menu.actions()[3]->isSeparator());
    QMenu worktreeContext;
    fillMenu(worktreeContext, linkedEntries);
    worktreeContext.actions()[3]->trigger();
    // Pin and unpin share one callback, so this counts toggles: here the trigger came from the
    // unpin entry.
    EXPECT_EQ(pinned, 1);
}

// The worktree menu's last entry reads as the removal alert's button it leads to.
TEST(SidebarMenusTest, TheWorktreeMenuRemovesTheRepositoryUnderTheAlertButtonsText)
{
    // Building the entries does not need callbacks to be set, since no action runs here.
    auto entries = worktreeMenu(sidebarWorktree("/w/x", "x"), sidebarRepository("r"), {}, SidebarCallbacks{});
    EXPECT_EQ(entries.back().key, "repositoryRemoveAction");
    // The exact match also shows that the repository's name is left out, unlike the title in the
    // repository menu.
    EXPECT_EQ(entries.back().title, "Remove Repository");
    EXPECT_TRUE(entries.back().isDestructive);
}

TEST(SidebarMenusTest, AsynchronousEntriesStartAfterTheMenuReturns)
{
    auto repository = sidebarRepository("r");
    int started = 0;
    SidebarCallbacks callbacks;
    callbacks.onNewWorktree = [&](const Repository&) { ++started; };
    callbacks.onRefreshRepository = [&](const Repository&) { ++started; };
    auto entries = worktreeMenu(sidebarWorktree("/w/x", "x"), repository, {}, callbacks);
    entries[2].action(); // refresh
    entries[6].action(); // new worktree
    // Calling these two actions only queues the work, whereas reveal and pin take effect within
    // the call. Both counts arrive once the event loop runs, so the callbacks and the counter must
    // still be alive then.
    EXPECT_EQ(started, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(started, 2);
}

} // namespace
} // namespace tandril
