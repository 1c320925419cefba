/*
 * Exercises the worktree defaults pane together with the values it edits: the agent search paths,
 * the grouping flag and the stale-worktree rules. A table test runs the append function on its
 * own. The fixture tests build the pane over the fixture's services, click its buttons and boxes,
 * and read the result back from the shared values or the stored settings. Data also has to travel
 * the other way: a change made directly in the shared organization must reach the open pane once
 * events have been processed.
 */
#include "app/settings/SettingsTestSupport.h"

#include "app/workspace/repositories/StaleWorktreeRulesView.h"
#include "app/workspace/AppTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

// Keeps list order and duplicates, so comparing the result checks both.
std::vector<std::string> pathsOf(const std::vector<AgentWorktreeSearchPath>& list)
{
    std::vector<std::string> paths;
    for (const auto& entry : list) paths.push_back(entry.path);
    return paths;
}

TEST(AgentWorktreeSearchPathList, AppendsStandardizedPathsOnce)
{
    // `listed` seeds the list, `chosen` is passed in one call, and `expected` is the complete list
    // afterwards, in order.
    struct Case {
        const char* name;
        std::vector<std::string> listed;
        QStringList chosen;
        std::vector<std::string> expected;
    };
    // With /x listed, choosing /p, /x/ and /q gives /x, /p, /q: the slash goes before the
    // duplicate check, and new paths are appended in selection order. The relative path keeps even
    // its trailing slash.
    const std::vector<Case> cases = {
        {"trailing slash, then without", {}, {"/a/agents/", "/a/agents"}, {"/a/agents"}},
        {"dot-dot is applied", {}, {"/a/b/../agents"}, {"/a/agents"}},
        {"one of three already listed", {"/x"}, {"/p", "/x/", "/q"}, {"/x", "/p", "/q"}},
        {"the same folder twice in one selection", {}, {"/p", "/p"}, {"/p"}},
        {"a relative path stays as given", {}, {"~/agents/"}, {"~/agents/"}},
    };
    for (const Case& c : cases) {
        std::vector<AgentWorktreeSearchPath> list;
        for (const auto& path : c.listed) list.emplace_back(path);
        appendAgentWorktreeSearchPaths(list, c.chosen);
        EXPECT_EQ(pathsOf(list), c.expected) << c.name;
    }
}

struct WorktreesPaneTest : SettingsFixture {
    std::unique_ptr<WorktreeDefaultsSettingsView> pane;

    WorktreeDefaultsSettingsView& make()
    {
        pane = std::make_unique<WorktreeDefaultsSettingsView>(
            WorktreeDefaultsSettingsView::Services{organization, searchPaths, folders});
        pane->resize(900, 640);
        pane->show();
        settle();
        return *pane;
    }
    // The view goes first, before the base fixture whose services it was built with is torn down.
    ~WorktreesPaneTest() override { pane.reset(); }
};

TEST_F(WorktreesPaneTest, AddingAndRemovingFolders)
{
    WorktreeDefaultsSettingsView& view = make();
    view.addButton()->click();
    // Must hold before the first request is indexed below.
    ASSERT_EQ(folders->requests.size(), 1u);
    EXPECT_TRUE(folders->requests[0].multipleSelection);
    EXPECT_TRUE(folders->requests[0].showsHiddenFiles);
    folders->finish(std::nullopt);
    EXPECT_TRUE(view.searchPaths().empty());

    view.addButton()->click();
    // Three choices make two rows: the first and third both become /w/agents, and /w/other/../more
    // becomes /w/more.
    folders->finish(QStringList{"/w/agents/", "/w/other/../more", "/w/agents"});
    settle();
    EXPECT_EQ(pathsOf(view.searchPaths()), (std::vector<std::string>{"/w/agents", "/w/more"}));
    ASSERT_EQ(view.removeButtons().size(), 2);

    view.removeButtons()[0]->click();
    settle();
    EXPECT_EQ(pathsOf(view.searchPaths()), std::vector<std::string>{"/w/more"});
    // The buttons are fetched again after each removal, because index 0 now belongs to /w/more.
    view.removeButtons()[0]->click();
    settle();
    EXPECT_TRUE(view.searchPaths().empty());
    EXPECT_TRUE(view.removeButtons().isEmpty());
}

TEST_F(WorktreesPaneTest, SearchPathsPersistAsAJsonArrayOfPaths)
{
    auto stored = sharedAgentWorktreeSearchPaths();
    stored->withLock([](auto& v) {
        // The value arrives as a std::any. Casting to a reference edits the stored vector itself,
        // where a cast by value would only change a copy.
        appendAgentWorktreeSearchPaths(std::any_cast<std::vector<AgentWorktreeSearchPath>&>(v), {"/w/agents/"});
    });
    ASSERT_TRUE(pumpUntil([&] { return defaults()->contains("TandrilAgentWorktreeSearchPaths"); }));
    // Comparing parsed JSON keeps spacing out of the check.
    Json json = Json::parse(defaults()->value("TandrilAgentWorktreeSearchPaths").toString().toStdString());
    EXPECT_EQ(json, Json::parse(R"([{"path":"/w/agents"}])"));
}

TEST_F(WorktreesPaneTest, GroupingToggleWritesTheFlag)
{
    WorktreeDefaultsSettingsView& view = make();
    EXPECT_FALSE(view.groupBox()->isChecked());
    view.groupBox()->click();
    EXPECT_EQ(defaults()->value(WorktreeDefaultsSettingsView::groupAgentWorktreesKey), QVariant(true));
    view.groupBox()->click();
    // Switching off writes an explicit false; a removed key would read back as an invalid QVariant
    // instead.
    EXPECT_EQ(defaults()->value(WorktreeDefaultsSettingsView::groupAgentWorktreesKey), QVariant(false));
}

TEST_F(WorktreesPaneTest, RulesEditorChangesTheDefaultsAndLeavesOverrides)
{
    Uuid overridden = Uuid::random();
    StaleWorktreeRules own;
    own.merged = false;
    organization->withLock([&](auto& v) { std::any_cast<WorktreeOrganization&>(v).setRules(own, overridden); });
    WorktreeDefaultsSettingsView& view = make();
    StaleWorktreeRulesView& rules = *view.rulesView();
    EXPECT_TRUE(rules.mergedBox()->isChecked());
    EXPECT_EQ(rules.inactivityPicker()->currentIndex(), 1); // 21 days

    rules.closedBox()->click();
    rules.inactiveBox()->click();
    auto stored = organization->get<WorktreeOrganization>();
    EXPECT_FALSE(stored.defaults.closed);
    EXPECT_FALSE(stored.defaults.inactive);
    // Switching the inactivity rule off only disables the picker and keeps the 21 days.
    EXPECT_EQ(stored.defaults.inactivityDays, 21);
    EXPECT_FALSE(rules.inactivityPicker()->isEnabled());
    // The override keeps its own rules, while an id without any gets the defaults, including the
    // edits just made.
    EXPECT_EQ(stored.rules(overridden), own);
    EXPECT_EQ(stored.rules(Uuid::random()), stored.defaults);

    // A stored number no entry offers shows none and stays until an entry is chosen.
    organization->withLock([](auto& v) {
        auto& value = std::any_cast<WorktreeOrganization&>(v);
        value.defaults.inactive = true;
        value.defaults.inactivityDays = 10;
    });
    settle();
    EXPECT_EQ(rules.inactivityPicker()->currentIndex(), -1);
    EXPECT_EQ(organization->get<WorktreeOrganization>().defaults.inactivityDays, 10);
    // Emits the signal a QComboBox sends for a user's choice. The current index is still -1, so
    // the stored 30 has to come from the index passed here.
    rules.inactivityPicker()->activated(2);
    EXPECT_EQ(organization->get<WorktreeOrganization>().defaults.inactivityDays, 30);
}

} // namespace
