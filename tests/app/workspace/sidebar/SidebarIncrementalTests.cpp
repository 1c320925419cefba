// The sidebar keeps the groups and rows whose inputs did not change. Whatever it kept must be
// what a sidebar made afresh from the same inputs shows: each step below changes one input the
// way the window does, and the kept sidebar is compared with a new one, row by row.

#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tandril {
namespace {

using namespace std::chrono_literals;
using testing::sidebarRepository;
using testing::sidebarWorktree;

// Works on its own copy and replaces the branch metadata as a whole, so a worktree passed in with
// metadata would lose it. The commit date is what the time steps at the end of the test depend on.
WorktreeSnapshot aged(WorktreeSnapshot worktree, Date lastCommit)
{
    WorktreeBranchMetadata metadata;
    metadata.lastCommitDate = lastCommit;
    metadata.remoteBranch = RemoteBranchState::tracking;
    worktree.branchMetadata = metadata;
    return worktree;
}

// Every row of `kept` shows what the same row of `fresh` shows.
void expectSameRows(const WorkspaceSidebarView& kept, const WorkspaceSidebarView& fresh, const std::string& step)
{
    auto& keptModel = kept.outline().outlineModel();
    auto& freshModel = fresh.outline().outlineModel();
    // Groups and row order are asserted first, because the loop looks up each identifier in both
    // models. A failed assertion leaves this helper only, so the caller goes on to its next step.
    ASSERT_EQ(kept.displayedGroups(), fresh.displayedGroups()) << step;
    ASSERT_EQ(keptModel.contentIDs(), freshModel.contentIDs()) << step;
    for (const auto& id : freshModel.contentIDs()) {
        const auto* keptNode = keptModel.node(id);
        const auto* freshNode = freshModel.node(id);
        ASSERT_TRUE(keptNode && freshNode) << step;
        EXPECT_EQ(keptNode->spec, freshNode->spec) << step << ": " << id.path;
        EXPECT_EQ(keptNode->worktree, freshNode->worktree) << step << ": " << id.path;
        // Equal nodes are not enough: the model's answers are compared too, including the size
        // hint, so a kept row that still reports an old height or tip is caught.
        for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::AccessibleTextRole, Qt::SizeHintRole}) {
            EXPECT_EQ(keptModel.data(keptModel.indexFor(id), role), freshModel.data(freshModel.indexFor(id), role))
                << step << ": " << id.path << " role " << role;
        }
    }
}

TEST(SidebarIncremental, KeptGroupsAndRowsMatchASidebarMadeAfresh)
{
    // Both sidebars read this variable through their clocks, so moving it ages the kept one and
    // the fresh one alike, with no dependence on the real time.
    Date now = Date(std::chrono::seconds(1'800'000'000));
    Repository alpha = sidebarRepository("alpha");
    Repository beta = sidebarRepository("beta", true);
    Repository gamma = sidebarRepository("gamma");
    SidebarInputs inputs;
    inputs.repositories = {alpha, beta, gamma};
    // The commit of "old" lies 20 days and 1 hour back, so adding one day to the clock makes it 21
    // days and 1 hour, which carries it into inactivity without any input changing.
    inputs.worktreesByRepositoryID[alpha.id] = {sidebarWorktree("/src/alpha", "main", true),
                                                aged(sidebarWorktree("/wt/alpha/old", "old"), now - 20 * 24h - 1h),
                                                sidebarWorktree("/wt/alpha/two", "two")};
    inputs.worktreesByRepositoryID[beta.id] = {sidebarWorktree("/src/beta", "main", true),
                                               sidebarWorktree("/wt/beta/agent", "agent")};
    inputs.worktreesByRepositoryID[gamma.id] = {sidebarWorktree("/src/gamma", "trunk", true)};
    // The health facts: a merged request for a worktree once it is in `merged`, counted per path.
    std::set<std::string> merged;
    std::map<std::string, std::uint64_t> versions;
    // The callback reads merged by reference, so its answer can change while the inputs stay
    // equal. The version counters below are what tells a sidebar that this happened.
    inputs.health.requests = [&](const WorktreeSnapshot& worktree) {
        std::vector<HostedPullRequest> requests;
        if (merged.contains(worktree.path)) {
            HostedPullRequest request;
            request.url = "https://example.com/pr/1";
            request.state = HostedPullRequestState::merged;
            request.headSHA = worktree.head;
            requests.push_back(request);
        }
        return requests;
    };
    inputs.health.version = 1;
    // Looking up an unknown path inserts a zero, so each worktree starts at count 0 until a step
    // raises it.
    inputs.health.versionOf = [&](const std::string& path) { return versions[path]; };

    WorkspaceSidebarModel keptFilter;
    WorkspaceSidebarView kept(keptFilter);
    kept.setClock([&] { return now; });
    kept.setInputs(inputs);

    // Builds a new sidebar from the current inputs, filter and clock, and compares the kept one
    // with it. The filter is copied before the view is made, so the new view starts out filtered.
    auto compare = [&](const std::string& step) {
        WorkspaceSidebarModel freshFilter;
        freshFilter.setFilter(keptFilter.filter());
        WorkspaceSidebarView fresh(freshFilter);
        fresh.setClock([&] { return now; });
        // A copy, so that setting the version to 0 for the fresh sidebar leaves alone the count
        // that the kept one goes by, which starts at 1.
        SidebarInputs uncounted = inputs;
        uncounted.health.version = 0;
        fresh.setInputs(uncounted);
        expectSameRows(kept, fresh, step);
    };
    // A baseline: both sidebars have been given their inputs once, so a difference here would come
    // from the comparison or the setup and not from anything kept.
    compare("first rendering");

    struct Step {
        const char* name;
        std::function<void(SidebarInputs&)> change;
    };
    // The steps add up and their order counts. For example, the rename reaches gamma as index 2,
    // which holds only until the next step swaps it with alpha, and the last step's pop_back
    // removes exactly the entry pushed just before it.
    const std::vector<Step> steps = {
        {"one worktree's status",
         [](SidebarInputs& in) { in.worktreesByRepositoryID[in.repositories[0].id][2].status.changedCount = 3; }},
        {"a command runs", [](SidebarInputs& in) { in.runningWorktreeIDs = {"/wt/beta/agent"}; }},
        {"its setup runs",
         [](SidebarInputs& in) { in.worktreeSetupActivityByPath["/wt/alpha/two"] = WorktreeSetupRowState::running; }},
        {"the command ends, the setup fails",
         [](SidebarInputs& in) {
             // Two facts about two different repositories change in one update, so the kept
             // sidebar has to renew rows in both groups.
             in.runningWorktreeIDs.clear();
             in.worktreeSetupActivityByPath["/wt/alpha/two"] = WorktreeSetupRowState::failed;
         }},
        {"a refresh and a new-worktree sheet",
         [&](SidebarInputs& in) {
             in.refreshingRepositoryIDs = {gamma.id};
             in.preparingWorktreeRepositoryIDs = {alpha.id};
         }},
        {"an error row appears", [&](SidebarInputs& in) { in.errorsByRepositoryID[gamma.id] = "fatal: gone"; }},
        {"its message changes", [&](SidebarInputs& in) { in.errorsByRepositoryID[gamma.id] = "fatal: still gone"; }},
        {"the health facts change, counted as a whole", [&](SidebarInputs& in) {
             // The set lives outside the inputs, so raising the overall version is the only trace
             // this change leaves in them.
             merged.insert("/wt/alpha/two");
             ++in.health.version;
         }},
        {"one worktree's health facts change, counted for it",
         [&](SidebarInputs&) {
             // Here the inputs are left untouched and the overall version stays as it was. Just
             // the count for this path goes from 0 to 1, and the kept sidebar must still renew the
             // row.
             merged.insert("/wt/beta/agent");
             ++versions["/wt/beta/agent"];
         }},
        {"a pin moves a worktree to another section",
         [&](SidebarInputs& in) {
             in.organization.editOptions(alpha.id, [](RepositoryWorktreeOptions& options) { options.setPinned(true, "/wt/alpha/two"); });
         }},
        {"agent folders, grouped",
         [&](SidebarInputs& in) {
             in.agentWorktreeSearchPaths = {AgentWorktreeSearchPath("/wt/beta")};
             in.groupAgentWorktreesInSidebar = true;
         }},
        {"a worktree is hidden", [](SidebarInputs& in) { in.hiddenWorktreePaths = {"/wt/beta/agent"}; }},
        {"a worktree is added",
         [&](SidebarInputs& in) { in.worktreesByRepositoryID[gamma.id].push_back(sidebarWorktree("/wt/gamma/new", "new")); }},
        {"a repository is renamed", [&](SidebarInputs& in) { in.repositories[2].name = "gamma renamed"; }},
        {"the repositories are reordered",
         [&](SidebarInputs& in) { std::swap(in.repositories[0], in.repositories[2]); }},
        {"a path listed under two repositories",
         [&](SidebarInputs& in) { in.worktreesByRepositoryID[beta.id].push_back(sidebarWorktree("/wt/gamma/new", "new")); }},
        {"listed once again", [&](SidebarInputs& in) { in.worktreesByRepositoryID[beta.id].pop_back(); }},
    };
    for (const auto& step : steps) {
        // The change is made on the kept sidebar's own inputs and then copied out, so compare
        // hands the fresh sidebar exactly the same state.
        kept.updateInputs([&](SidebarInputs& in) {
            step.change(in);
            inputs = in;
        });
        compare(step.name);
    }

    // Time alone: a worktree crosses into inactivity a day later, then its age moves on.
    now += 24h;
    // An edit that changes nothing still makes the sidebar look at the clock again. This is how a
    // row can turn inactive with equal inputs.
    kept.updateInputs([](SidebarInputs&) {});
    compare("a day later");
    // The commit of "old" is now 42 days and 1 hour back. The row was inactive already, so this
    // checks that its shown age does not stay at the earlier value.
    now += 24h * 21;
    kept.updateInputs([](SidebarInputs&) {});
    compare("weeks later");

    // The filter.
    keptFilter.setFilter("two");
    compare("a filter");
    // Clearing the filter brings back groups and rows that "two" had hidden, and they have to
    // match fresh ones after their absence.
    keptFilter.setFilter("");
    compare("no filter");
}

} // namespace
} // namespace tandril
