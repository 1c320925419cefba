/*
 * Checks the rules behind the sidebar on plain values, without showing a window. Repositories and
 * their worktree snapshots become groups under a filter, and groups with their sections become the
 * ordered row identifiers that a list shows. Grouping leaves the sections empty, so a test that
 * wants section rows fills them in first. The remaining tests cover text matching, the overlay,
 * the quick-switch items and the reordering of repositories. Most are tables, and each case starts
 * from values of its own or leaves the shared ones unchanged.
 */
#include "app/workspace/sidebar/RepositorySwitchItem.h"
#include "app/workspace/sidebar/SidebarContentID.h"
#include "app/workspace/sidebar/SidebarOverlayState.h"
#include "app/workspace/sidebar/WorkspaceSidebarModel.h"
#include "core/StandardOrder.h"
#include "app/workspace/sidebar/SidebarTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tandril {
namespace {

using testing::paths;
using testing::sidebarRepository;
using testing::sidebarWorktree;

TEST(LocalizedStandardContainsTest, IgnoresCaseAndDiacriticsAndKeepsTheNeedleAsTyped)
{
    struct Case {
        const char* text;
        const char* needle;
        bool contains;
    };
    // Accents are ignored on either side, and "straße" has to match "STRASSE", where one letter
    // folds to two, so comparing letter by letter would not do. An empty needle matches nothing,
    // which means a caller has to treat an empty filter separately.
    const Case cases[] = {
        {"feature/café-menu", "CAFE", true},
        {"Crème brûlée", "creme BRULEE", true},
        {"ÉTÉ", "été", true},
        {"straße", "STRASSE", true},
        {"main", "MAIN", true},
        {"main", "mains", false},
        {"feature", " ", false},     // a single space is a real filter
        {"my feature", " ", true},
        {"anything", "", false},
        {"", "a", false},
        {"naïve", "naive", true},
        {"naive", "naïve", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(localizedStandardContains(c.text, c.needle), c.contains) << c.text << " / " << c.needle;
    }
}

// Two repositories with worktrees and one, empty, that has no entry in the snapshots at all, so
// grouping must cope with a missing key and not just with an empty list.
struct Fixture {
    Repository alpha = sidebarRepository("alpha");
    Repository beta = sidebarRepository("beta");
    Repository empty = sidebarRepository("empty");
    WorktreesByRepositoryID snapshots;

    Fixture()
    {
        snapshots[alpha.id] = {sidebarWorktree("/src/alpha", "main", true),
                               sidebarWorktree("/wt/alpha/café-work", "feature/crème", false),
                               sidebarWorktree("/wt/alpha/login", "fix/login", false)};
        snapshots[beta.id] = {sidebarWorktree("/src/beta", "trunk", true),
                              sidebarWorktree("/deep/projects/beta-one", "topic", false)};
    }
    std::vector<Repository> repositories() const { return {alpha, beta, empty}; }
    // Passes the filter in directly, so the grouping rules can be checked without a model and its
    // stored filter.
    std::vector<RepositoryWorktreeGroup> groups(const std::string& filter, const std::set<std::string>& hidden = {}) const
    {
        return WorkspaceSidebarModel::repositoryGroups(repositories(), snapshots, hidden, filter);
    }
};

TEST(WorkspaceSidebarModelTest, GroupsUnderTheFilter)
{
    Fixture f;
    struct Case {
        std::string filter;
        std::vector<std::string> repositories; // names of the groups, in order
        std::vector<std::vector<std::string>> worktrees;
    };
    const std::vector<Case> cases = {
        // Empty: every repository, also one without snapshots.
        {"", {"alpha", "beta", "empty"},
         {{"/src/alpha", "/wt/alpha/café-work", "/wt/alpha/login"}, {"/src/beta", "/deep/projects/beta-one"}, {}}},
        // Capitals without accents find a lower-case accented branch; primary stays above.
        {"CREME", {"alpha"}, {{"/src/alpha", "/wt/alpha/café-work"}}},
        // The repository's name keeps every worktree.
        {"ALPH", {"alpha"}, {{"/src/alpha", "/wt/alpha/café-work", "/wt/alpha/login"}}},
        // A folder name only.
        {"login", {"alpha"}, {{"/src/alpha", "/wt/alpha/login"}}},
        // Only the primary matches: root and no children.
        {"trunk", {"beta"}, {{"/src/beta"}}},
        // Primary and a linked worktree match: the primary once.
        {"beta", {"beta"}, {{"/src/beta", "/deep/projects/beta-one"}}},
        // A parent folder of the path only.
        {"projects", {"beta"}, {{"/src/beta", "/deep/projects/beta-one"}}},
        // A single space wants a space: nothing here has one.
        {" ", {}, {}},
        {"zzz", {}, {}},
    };
    for (const auto& c : cases) {
        auto groups = f.groups(c.filter);
        // The sizes are asserted before the loop because it indexes the expected lists by group.
        // For "CREME" that is one group: the branch "feature/crème" matches, and alpha's primary
        // is kept above it though it does not match.
        ASSERT_EQ(groups.size(), c.repositories.size()) << "filter '" << c.filter << "'";
        for (std::size_t i = 0; i < groups.size(); ++i) {
            EXPECT_EQ(groups[i].repository.name, c.repositories[i]) << c.filter;
            EXPECT_EQ(paths(groups[i].allWorktrees), c.worktrees[i]) << c.filter;
            EXPECT_TRUE(groups[i].sections.empty());
        }
    }
}

TEST(WorkspaceSidebarModelTest, AHiddenPrimaryIsNeverListedNorMatched)
{
    Fixture f;
    const std::set<std::string> hidden{"/src/alpha"};
    // The three filters take different ways to the list: an empty one shows everything, "login"
    // would normally pull the primary in above its match, and "main" is the primary's own branch.
    // Hiding must win in each.
    for (const std::string filter : {"", "login", "main"}) {
        auto groups = f.groups(filter, hidden);
        for (const auto& group : groups) {
            // Hiding is by path, so beta keeps its primary and is left out of this check.
            if (group.repository.id != f.alpha.id) continue;
            EXPECT_FALSE(group.rootWorktree) << filter;
            for (const auto& worktree : group.allWorktrees) EXPECT_NE(worktree.path, "/src/alpha");
        }
    }
    // "main" matched only the hidden primary, so the repository is gone.
    auto groups = f.groups("main", hidden);
    EXPECT_TRUE(std::none_of(groups.begin(), groups.end(), [&](const auto& g) { return g.repository.id == f.alpha.id; }));
}

TEST(WorkspaceSidebarModelTest, GroupTakesTheFirstPrimaryAsRootAndDropsASecond)
{
    // The root is picked by its flag, not its position: "/a" comes second here and still leads
    // allWorktrees. "/c" is flagged as well but comes later, so it appears neither as root nor as
    // child.
    RepositoryWorktreeGroup group(sidebarRepository("r"), {sidebarWorktree("/b", "b"), sidebarWorktree("/a", "a", true),
                                                           sidebarWorktree("/c", "c", true), sidebarWorktree("/d", "d")});
    ASSERT_TRUE(group.rootWorktree);
    EXPECT_EQ(group.rootWorktree->path, "/a");
    EXPECT_EQ(paths(group.childWorktrees), (std::vector<std::string>{"/b", "/d"}));
    EXPECT_EQ(paths(group.allWorktrees), (std::vector<std::string>{"/a", "/b", "/d"}));
    // Sections are looked up by path and filled in by hand, since the constructor takes none. A
    // worktree without an entry belongs to no section and is not counted under the ordinary
    // worktrees by default.
    group.sections["/a"] = WorktreeSection::primary;
    group.sections["/d"] = WorktreeSection::pinned;
    EXPECT_EQ(paths(group.worktrees(WorktreeSection::pinned)), (std::vector<std::string>{"/d"}));
    EXPECT_TRUE(group.worktrees(WorktreeSection::worktrees).empty()); // "/b" has no section
}

TEST(WorkspaceSidebarModelTest, FilterAnnouncesOnlyAChange)
{
    WorkspaceSidebarModel model;
    QSignalSpy spy(&model, &WorkspaceSidebarModel::filterChanged);
    // A new model's filter is already empty, so this is not a change and must stay silent. Of the
    // two calls with "a" below, just the first one counts.
    model.setFilter("");
    EXPECT_EQ(spy.count(), 0);
    model.setFilter("a");
    model.setFilter("a");
    EXPECT_EQ(spy.count(), 1);
    Fixture f;
    // This overload takes the filter from the model. The name "empty" has no "a" and the
    // repository has no worktrees to match, so it drops out.
    EXPECT_EQ(model.repositoryGroups(f.repositories(), f.snapshots, {}).size(), 2u); // alpha, beta ("a" in both)
}

TEST(SidebarOverlayStateTest, Table)
{
    // The first count is looked at before the filter: with no repositories the answer is the same
    // with or without one. A filter is blamed only when repositories exist and none is left, and a
    // single space counts as a filter.
    EXPECT_EQ(sidebarOverlayState(0, 0, ""), SidebarOverlayState::noRepositories);
    EXPECT_EQ(sidebarOverlayState(0, 0, "x"), SidebarOverlayState::noRepositories);
    EXPECT_EQ(sidebarOverlayState(2, 0, "x"), SidebarOverlayState::noFilterMatches);
    EXPECT_EQ(sidebarOverlayState(2, 0, " "), SidebarOverlayState::noFilterMatches);
    EXPECT_EQ(sidebarOverlayState(2, 2, ""), SidebarOverlayState::none);
    EXPECT_EQ(sidebarOverlayState(2, 1, "x"), SidebarOverlayState::none);
}

TEST(RepositorySwitchItemTest, TenItemsTitledByBranchOrFolder)
{
    std::vector<WorktreeSnapshot> worktrees{sidebarWorktree("/src/app", "main", true)};
    // With the primary this makes 12 worktrees, two more than the ten items that are kept.
    for (int i = 1; i < 12; ++i) worktrees.push_back(sidebarWorktree("/wt/app-" + std::to_string(i), "b" + std::to_string(i)));
    auto items = RepositorySwitchItem::items(worktrees, std::nullopt);
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[0], (RepositorySwitchItem{"/src/app", "main", true, false, 0}));
    // Number 9 has the branch "b9" but is titled "app-9": linked worktrees go by their folder,
    // while the primary goes by its branch. The last field counts from 0, so the tenth item has 9.
    EXPECT_EQ(items[9], (RepositorySwitchItem{"/wt/app-9", "app-9", false, false, 9}));
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto& item) { return item.isSelected; }));
    items = RepositorySwitchItem::items(worktrees, std::string("/wt/app-3"));
    // The primary takes index 0, so the worktree numbered 3 sits at index 3. The count after it
    // makes sure no other item is marked too.
    EXPECT_TRUE(items[3].isSelected);
    EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const auto& item) { return item.isSelected; }), 1);
}

TEST(SidebarContentIDTest, RowsPerSectionWithHeadersAndErrors)
{
    auto repository = sidebarRepository("r");
    RepositoryWorktreeGroup group(repository, {sidebarWorktree("/src/r", "main", true), sidebarWorktree("/w/a", "a"),
                                               sidebarWorktree("/w/p", "p"), sidebarWorktree("/w/b", "b")});
    // The pinned "/w/p" was listed between "/w/a" and "/w/b". In the expected rows it moves ahead
    // of both under its own header, while the other two keep their order and share one header.
    group.sections = {{"/src/r", WorktreeSection::primary},
                      {"/w/a", WorktreeSection::worktrees},
                      {"/w/p", WorktreeSection::pinned},
                      {"/w/b", WorktreeSection::worktrees}};
    using ID = SidebarContentID;
    const std::vector<ID> expected{ID::repository(repository.id),
                                   ID::worktree("/src/r"),
                                   ID::sectionHeader(repository.id, WorktreeSection::pinned),
                                   ID::worktree("/w/p"),
                                   ID::sectionHeader(repository.id, WorktreeSection::worktrees),
                                   ID::worktree("/w/a"),
                                   ID::worktree("/w/b")};
    EXPECT_EQ(sidebarContentIDs({group}, {}), expected);

    auto withError = expected;
    // The error row closes its repository's rows and replaces none of them: worktrees that are
    // already known stay listed beside the error.
    withError.push_back(ID::error(repository.id));
    EXPECT_EQ(sidebarContentIDs({group}, {{repository.id, "boom"}}), withError);

    // Only the primary: no section header at all.
    RepositoryWorktreeGroup single(repository, {sidebarWorktree("/src/r", "main", true)});
    single.sections = {{"/src/r", WorktreeSection::primary}};
    EXPECT_EQ(sidebarContentIDs({single}, {}), (std::vector<ID>{ID::repository(repository.id), ID::worktree("/src/r")}));
}

TEST(RepositoryMoveTest, MovesToTheDestinationCountedBeforeTheMove)
{
    struct Case {
        std::set<std::int64_t> offsets;
        std::int64_t destination;
        std::vector<std::string> result;
    };
    // The destination is a gap in the list as it was before the move. Moving A from 0 to 2 puts it
    // before C and gives B, A, C, since taking A out shifts that gap down by one. For B at 1, both
    // gaps 1 and 2 touch its own place, so nothing moves.
    const std::vector<Case> table = {
        {{0}, 3, {"B", "C", "A"}},
        {{2}, 0, {"C", "A", "B"}},
        {{1}, 3, {"A", "C", "B"}},
        {{1}, 1, {"A", "B", "C"}},
        {{1}, 2, {"A", "B", "C"}},
        {{0}, 2, {"B", "A", "C"}},
    };
    for (const auto& c : table) {
        std::vector<Repository> repositories{sidebarRepository("A"), sidebarRepository("B"), sidebarRepository("C")};
        // The list is changed in place, so each case builds its own. The result is true for valid
        // offsets even where the order stays the same, as with 1 to 1.
        EXPECT_TRUE(moveRepositories(repositories, c.offsets, c.destination));
        std::vector<std::string> names;
        for (const auto& repository : repositories) names.push_back(repository.name);
        EXPECT_EQ(names, c.result) << *c.offsets.begin() << "->" << c.destination;
    }
}

} // namespace
} // namespace tandril
