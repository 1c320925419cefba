/*
 * Checks the tools pane from the list and the editor down to the programs that are started. The
 * editor works on its own copy of a tool and passes it on to the shared state only while the tool
 * is valid; the selection, the list and the delete alert act on that same state. Most tests
 * replace the services with lambdas that record or answer calls, while two of them join the real
 * discovery service and launcher to small scripts and read from a marker file which one ran. A
 * test sets up tools and services first and then calls open(), which hands them to the model;
 * searches finish later and are awaited with pumpUntil().
 */
#include "app/launching/LaunchTestSupport.h"
#include "app/launching/ToolLauncher.h"
#include "app/settings/tools/ToolEditorView.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/settings/tools/ToolSettingsRow.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/DestructiveButtonLook.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "services/tools/ToolDiscoveryService.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

using namespace tandril;

namespace {

WorkspaceTool makeTool(const std::string& name, const std::string& path = "/usr/bin/tool")
{
    WorkspaceTool tool;
    // A fresh id on each call keeps two tools of the same name apart.
    tool.id = Uuid::random();
    tool.name = name;
    tool.executablePath = path;
    tool.launchStyle = WorkspaceTool::LaunchStyle::executable;
    return tool;
}

// The lambdas refer to members of this fixture, which therefore serve as the record of what the
// model asked for and as the source of its answers.
class ToolSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedValue::resetAll();
        state = SharedValue::forKey(std::make_shared<InMemoryKey<WorkspaceDatabaseState>>("tools-pane-state", WorkspaceDatabaseState{}));
        preferences = SharedValue::forKey(
            std::make_shared<InMemoryKey<WorkspacePreferences>>("tools-pane-preferences", WorkspacePreferences{}));
        services.discoverTools = [this](const TerminalSettings&, const std::string& name) {
            searched.push_back(name);
            return found;
        };
        services.applicationIdentifier = [](const std::string& path) -> std::optional<std::string> {
            // In these tests a file counts as an application if its name ends in .desktop, and its
            // identifier is derived from the path.
            if (!path.ends_with(".desktop")) return std::nullopt;
            return "id:" + path;
        };
        services.applicationName = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
        // One entry for each report, so the size counts reports and not tools.
        services.toolsAdded = [this](const std::vector<WorkspaceTool>& tools) { added.push_back(tools); };
        // Kept by tool id, so a later choice for the same tool replaces the earlier one.
        services.executableChosen = [this](const Uuid& tool, const std::string& path) { picked[tool] = path; };
    }
    // Whether the tool runs the file picked for it, as ChosenExecutables tells the launcher.
    bool isPicked(const WorkspaceTool& tool) const
    {
        auto found = picked.find(tool.id);
        // The record alone is not enough: if the tool has been given another path since, the file
        // picked earlier no longer decides.
        return found != picked.end() && found->second == tool.executablePath;
    }
    void TearDown() override
    {
        // The pane uses the model and the model the shared values, so they go in that order,
        // before the values are reset.
        pane.reset();
        model.reset();
        state.reset();
        preferences.reset();
        SharedValue::resetAll();
    }

    void storeTools(std::vector<WorkspaceTool> tools)
    {
        // Replaces the list past the model. With the pane open, this is a change made elsewhere
        // that the pane has to follow.
        state->withLock([&](SharedValue::Value& value) {
            auto current = std::any_cast<WorkspaceDatabaseState>(value);
            current.tools = std::move(tools);
            value = current;
        });
    }
    std::vector<WorkspaceTool> stored() const { return state->get<WorkspaceDatabaseState>().tools; }

    // Not part of SetUp(), because a test first stores its tools or swaps a service; the model
    // receives the services here.
    void open()
    {
        model = std::make_unique<ToolSettingsModel>(state, preferences, services);
        pane = std::make_unique<ToolSettingsPane>(model.get());
        pane->resize(980, 620);
    }
    // Asked for anew each time, since the pane drops the editor when no tool is left to edit.
    ToolEditorView* editor() const { return pane->editor(); }

    std::shared_ptr<SharedValue> state;
    std::shared_ptr<SharedValue> preferences;
    ToolSettingsModel::Services services;
    std::vector<std::string> searched;
    std::vector<ToolDiscoveryResult> found;
    std::vector<std::vector<WorkspaceTool>> added;
    std::map<Uuid, std::string> picked;
    std::unique_ptr<ToolSettingsModel> model;
    std::unique_ptr<ToolSettingsPane> pane;
};

TEST_F(ToolSettingsTest, NewToolIsStoredOnceItIsValidThenEditedInPlace)
{
    open();
    EXPECT_EQ(editor(), nullptr);
    pane->addButton()->click();
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(editor()->findChild<QGroupBox*>()->title(), "New Tool");
    EXPECT_TRUE(editor()->styleButton(WorkspaceTool::LaunchStyle::executable)->isChecked());
    EXPECT_EQ(editor()->argumentsField()->text(), "{worktree}");
    EXPECT_TRUE(editor()->closeWindowsToggle()->isChecked());

    // Compared after the tool is stored: the typing has to go on in the same widget.
    auto* shown = editor();
    QTest::keyClicks(editor()->nameField(), "Agent");
    EXPECT_TRUE(stored().empty()); // no path or command yet
    QTest::keyClicks(editor()->commandField(), " ");
    EXPECT_TRUE(stored().empty()); // a blank command does not count
    QTest::keyClicks(editor()->commandField(), "x");
    // The command is now " x". It has a character that is not blank, so name and command together
    // make the tool valid for the first time.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].commandName, " x"); // stored as typed
    EXPECT_EQ(editor(), shown);               // the same editor goes on
    EXPECT_EQ(model->selectedToolID(), stored()[0].id);
    // Once stored, the tool is an ordinary selected one and the pane no longer counts as holding a
    // new tool.
    EXPECT_FALSE(model->newTool());
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][0].id, stored()[0].id);

    QTest::keyClicks(editor()->argumentsField(), " --fast");
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].arguments, "{worktree} --fast");
    EXPECT_EQ(added.size(), 1u); // a replacement is not an addition
    EXPECT_EQ(editor()->findChild<QGroupBox*>()->title(), "Agent");

    // Emptying the command field makes the value absent; the tool then fails the rule.
    editor()->commandField()->selectAll();
    QTest::keyClick(editor()->commandField(), Qt::Key_Backspace);
    // The tool has neither path nor command now and is not saved, so the state keeps the last
    // valid version while the editor's copy has already lost the command.
    EXPECT_EQ(stored()[0].commandName, " x");
    EXPECT_FALSE(editor()->model()->tool().commandName);
}

TEST_F(ToolSettingsTest, OpensOnTheFirstToolAndDeletingMovesTheSelection)
{
    const auto a = makeTool("A"), b = makeTool("B"), c = makeTool("C");
    storeTools({a, b, c});
    open();
    EXPECT_EQ(model->selectedToolID(), a.id);
    EXPECT_EQ(editor()->nameField()->text(), "A");

    // The first tool is selected, and deleting it moves the selection on to the next one, B.
    model->deleteToolAndMoveSelection(a);
    EXPECT_EQ(model->selectedToolID(), b.id);
    model->select(c);
    // C is the last in the list, so there is no next tool and the selection goes back to B.
    model->deleteToolAndMoveSelection(c);
    EXPECT_EQ(model->selectedToolID(), b.id);
    // Brings A back behind B; the selection follows the id and stays on B although the list has
    // changed.
    storeTools({b, a});
    model->deleteToolAndMoveSelection(a); // not selected: the selection stays
    EXPECT_EQ(model->selectedToolID(), b.id);
    model->deleteToolAndMoveSelection(b);
    // With the last tool gone there is neither a selection nor an editor.
    EXPECT_FALSE(model->selectedToolID());
    EXPECT_EQ(editor(), nullptr);
    EXPECT_TRUE(stored().empty());

    // Tools added elsewhere while nothing is selected: the first becomes selected.
    storeTools({c});
    EXPECT_EQ(model->selectedToolID(), c.id);
}

TEST_F(ToolSettingsTest, NewToolTakesPrecedenceUntilARowIsSelected)
{
    const auto a = makeTool("A"), b = makeTool("B");
    storeTools({a, b});
    open();
    pane->addButton()->click();
    model->deleteToolAndMoveSelection(a);
    EXPECT_TRUE(model->newTool());
    // Keys move the list's selection; the new tool stays in the editor.
    pane->toolList()->setCurrentIndex(pane->toolList()->model()->index(0, 0));
    // After the deletion, row 0 is B. The list's selection and the new tool are held separately,
    // so both are present here, and the new tool wins the editor.
    EXPECT_EQ(model->selectedToolID(), b.id);
    EXPECT_TRUE(model->newTool());
    EXPECT_EQ(editor()->findChild<QGroupBox*>()->title(), "New Tool");
    // The row's select action drops it.
    model->select(b);
    EXPECT_FALSE(model->newTool());
    EXPECT_EQ(editor()->nameField()->text(), "B");
}

TEST_F(ToolSettingsTest, RowDeleteAsksForConfirmation)
{
    // The empty name makes the alert use the name shown in its place.
    const auto a = makeTool(""), b = makeTool("B");
    storeTools({a, b});
    open();
    EXPECT_EQ(ToolListModel::displayName(a), "Untitled Tool");
    pane->show();
    // The click below goes to a position inside a row, which needs a window that is really shown
    // and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    model->select(b);
    // The trash button of the first row asks; it neither selects nor deletes the row.
    auto* list = pane->toolList();
    const QRect firstRow = list->visualRect(list->model()->index(0, 0));
    // The delegate works out where the trash button lies within a row, so the click goes to that
    // spot of the list's viewport.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ToolSettingsRowDelegate::deleteButtonRect(firstRow).center());
    EXPECT_EQ(model->selectedToolID(), b.id);
    auto* confirmation = pane->deleteConfirmation();
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), "Delete “Untitled Tool”?");
    EXPECT_TRUE(tandril::testing::drawsOnlyItsDestructiveButtonRed(confirmation));
    // The button is found by its role, which does not depend on its text.
    for (auto* button : confirmation->buttons()) {
        if (confirmation->buttonRole(button) == QMessageBox::RejectRole) button->click();
    }
    EXPECT_EQ(stored().size(), 2u);
    // The closed alert goes away through the event loop. Waiting for that keeps the next check
    // from picking up the old one.
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return pane->deleteConfirmation() == nullptr; }));
    // Return answers Cancel, wherever the alert's keyboard focus is; only the destructive button deletes.
    pane->confirmDeletion(0);
    QMessageBox* asked = pane->deleteConfirmation();
    // Return goes to the button that has the focus, or to the alert itself if nothing has it; both
    // have to mean Cancel.
    QTest::keyClick(asked->focusWidget() ? asked->focusWidget() : static_cast<QWidget*>(asked), Qt::Key_Return);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return pane->deleteConfirmation() == nullptr; }));
    EXPECT_EQ(stored().size(), 2u);
    pane->confirmDeletion(0);
    for (auto* button : pane->deleteConfirmation()->buttons()) {
        if (pane->deleteConfirmation()->buttonRole(button) == QMessageBox::DestructiveRole) button->click();
    }
    // The deletion takes effect with the click itself, and only the row that was asked about goes.
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_EQ(stored()[0].id, b.id);
}

TEST_F(ToolSettingsTest, EditorGetsACommandNameFromABareExecutablePath)
{
    auto bare = makeTool("Bare", "claude");
    auto withPath = makeTool("Path", "/usr/bin/claude");
    auto application = makeTool("App", "code");
    application.launchStyle = WorkspaceTool::LaunchStyle::application;
    // A name without a folder can serve as a command, so "claude" is taken over. "/usr/bin/claude"
    // is already a full path, and "code" belongs to an application, so neither gets a command.
    EXPECT_EQ(ToolSettingsModel::preparedTool(bare).commandName, "claude");
    EXPECT_FALSE(ToolSettingsModel::preparedTool(withPath).commandName);
    EXPECT_FALSE(ToolSettingsModel::preparedTool(application).commandName);
    storeTools({bare});
    open();
    EXPECT_EQ(editor()->commandField()->text(), "claude");
    EXPECT_FALSE(stored()[0].commandName); // only the editor's copy changes
}

TEST_F(ToolSettingsTest, SwitchingTheLaunchStyleKeepsEveryOtherField)
{
    auto tool = makeTool("T", "/usr/bin/t");
    // Filled so that the comparison of whole tools at the end would notice if the switch cleared
    // the identifier or the path.
    tool.bundleIdentifier = "t.desktop";
    storeTools({tool});
    open();
    editor()->styleButton(WorkspaceTool::LaunchStyle::application)->click();
    EXPECT_FALSE(editor()->executableSection()->isVisibleTo(editor()));
    EXPECT_TRUE(editor()->applicationSection()->isVisibleTo(editor()));
    WorkspaceTool expected = tool;
    expected.launchStyle = WorkspaceTool::LaunchStyle::application;
    EXPECT_EQ(stored()[0], expected);
}

TEST_F(ToolSettingsTest, DiscoveryRowsShowTheLatestResultsAndAClickPicksTheRowShown)
{
    storeTools({makeTool("Agent", "/usr/bin/agent")});
    open();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    const ToolDiscoveryResult code{"code", "/usr/bin/code", "/usr/bin/code", std::nullopt, std::nullopt};
    // Runs one search as a user would: replaces the command, presses Return and waits for the end.
    // No result is named exactly "cod" or "co", so the choice is left to the click on a row.
    auto search = [&](const char* typed, std::vector<ToolDiscoveryResult> results) {
        found = std::move(results);
        editor()->commandField()->selectAll();
        QTest::keyClicks(editor()->commandField(), typed);
        QTest::keyClick(editor()->commandField(), Qt::Key_Return);
        ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !editor()->model()->isSearching(); }));
    };
    // The second search keeps the count and the first result but replaces the second.
    search("cod", {code, {"codium", "/usr/bin/codium", "/usr/bin/codium", std::nullopt, std::nullopt}});
    search("co", {code, {"cobra", "/opt/cobra/bin/cobra", "/opt/cobra/bin/cobra", std::nullopt, std::nullopt}});

    auto* list = editor()->discoveryList();
    ASSERT_EQ(list->count(), 2);
    // A list refreshed only when its count or its first row changed would still show codium here.
    EXPECT_TRUE(list->item(1)->text().contains("/opt/cobra/bin/cobra"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    // The click has to pick the result that the row shows now; one kept from the first search
    // would give codium's path.
    EXPECT_EQ(editor()->model()->tool().executablePath, "/opt/cobra/bin/cobra");
    EXPECT_EQ(stored()[0].commandName, "cobra");
}

TEST_F(ToolSettingsTest, ARunningSearchShowsASmallProgressIndicatorInTheSearchButton)
{
    // Held jointly by the test and the search, because the search runs on another thread and may
    // still read the flag when the test's body is left.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Has to be replaced before open(), which passes the services on to the model.
    services.discoverTools = [release](const TerminalSettings&, const std::string&) {
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::vector<ToolDiscoveryResult>{};
    };
    // The destructor runs on each way out of the body, a failed ASSERT included, and thus before
    // TearDown() destroys the pane and the model.
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; } // a failed check must not leave the search waiting
    } releaseAtEnd{release};
    storeTools({makeTool("Agent", "/usr/bin/agent")});
    open();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    auto* button = editor()->searchButton();
    auto* progress = button->findChild<QProgressBar*>("searchProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisibleTo(button));
    EXPECT_EQ(button->text(), "Search");

    editor()->commandField()->selectAll();
    QTest::keyClicks(editor()->commandField(), "code");
    QTest::keyClick(editor()->commandField(), Qt::Key_Return);
    // Checked without waiting: the search counts as running as soon as the key press has been
    // handled.
    ASSERT_TRUE(editor()->model()->isSearching());
    EXPECT_TRUE(progress->isVisibleTo(button));
    EXPECT_EQ(progress->minimum(), progress->maximum()); // indeterminate
    // The indicator takes the place of the text, and the disabled button cannot start a second
    // search.
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->isEnabled());

    *release = true;
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !editor()->model()->isSearching(); }));
    // The end of the search has to restore all three: indicator, text and button.
    EXPECT_FALSE(progress->isVisibleTo(button));
    EXPECT_EQ(button->text(), "Search");
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(ToolSettingsTest, AnExecutableChosenByItsPathRunsItselfNotANamesakeOnThePath)
{
    tandril::testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "worktree");
    // Each script overwrites this one file with a word of its own, so its content names the
    // program that ran last.
    const std::string marker = folder / "ran";
    // The only agent on the search path. The picked file has the same name but lies outside that
    // path, so running by name would start this one.
    folder.program("bin/agent", "echo namesake > '" + marker + "'\n");
    // Hides the fixture's map of the same name inside this body; isPicked() is a member and still
    // reads the map.
    const std::string picked = folder.program("picked/agent", "echo picked > '" + marker + "'\n");
    // This name is not on the search path at all, so only the chosen path can lead to the program.
    const std::string unlisted = folder.program("picked/only-here", "echo only-here > '" + marker + "'\n");

    // Starts with neither path nor command, so whatever is stored later comes from the dialog.
    storeTools({makeTool("Agent", "")});
    open();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    auto choose = [&](const std::string& path) {
        editor()->findChild<QPushButton*>("chooseExecutable")->click();
        auto* dialog = pane->findChild<QFileDialog*>();
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog but public in QDialog; the call through the base
        // class still reaches the override.
        static_cast<QDialog*>(dialog)->accept(); // the dialog's own OK path
        // Waits until the dialog is gone, so that the next round finds its own dialog and not this
        // one.
        ASSERT_TRUE(tandril::testing::pumpUntil([&] { return pane->findChild<QFileDialog*>() == nullptr; }));
    };

    // The launcher resolves through the real discovery service, on a search path of our own.
    ToolLauncher::Services launching;
    launching.shellEnvironment = [&](const std::string&, const TerminalSettings&) {
        return ProcessEnvironment{{"PATH", folder / "bin"}};
    };
    launching.executablePath = [&](const WorkspaceTool& tool, const std::string& worktree, const TerminalSettings&) {
        ToolDiscoveryService discovery([&](const std::optional<std::string>&) { return ProcessEnvironment{{"PATH", folder / "bin"}}; },
                                       ProcessEnvironment{{"PATH", "/usr/bin:/bin"}});
        // The last argument says whether the file was chosen by hand, in which case the path
        // itself counts and not the first program of that name.
        return discovery.executablePath(tool, worktree, isPicked(tool));
    };
    const ToolLauncher launcher(launching);
    const WorktreeSnapshot worktree{folder / "worktree", "main", std::nullopt, GitStatus{}, false};
    // The second choice overwrites the same stored tool, so a copy is kept of each; the first is
    // launched again after the loop.
    std::vector<WorkspaceTool> chosen;
    for (const auto& [path, expected] : std::vector<std::pair<std::string, std::string>>{{picked, "picked"}, {unlisted, "only-here"}}) {
        choose(path);
        ASSERT_EQ(stored()[0].executablePath, path);
        chosen.push_back(stored()[0]);
        launcher.launchExecutable(stored()[0], worktree, "repo", {});
        // Read without waiting, so this relies on the script having run by the time the launch
        // returns. The line break comes from echo.
        EXPECT_EQ(tandril::testing::readFile(marker), expected + "\n") << path;
    }
    // Once the chosen file is gone, its name is looked up on the search path again.
    std::filesystem::remove(picked);
    launcher.launchExecutable(chosen[0], worktree, "repo", {});
    // Only the name agent is left to go by, and the search path leads it to the script in bin.
    EXPECT_EQ(tandril::testing::readFile(marker), "namesake\n");
}

TEST_F(ToolSettingsTest, AToolFoundByTheSearchRunsWhatItsNameFindsOnTheWorktreesPath)
{
    // At search time the name is found in the home folder's PATH; the worktree's own PATH
    // (a version manager, a project's bin folder) puts another program of that name first.
    tandril::testing::TemporaryFolder folder;
    std::filesystem::create_directories(folder / "worktree");
    const std::string marker = folder / "ran";
    folder.program("home-bin/agent", "echo home > '" + marker + "'\n");
    folder.program("worktree/.bin/agent", "echo worktree > '" + marker + "'\n");
    auto environmentFor = [&](const std::optional<std::string>& where) {
        // The operator / binds tighter than +, so two complete paths are joined by the colon. The
        // worktree gets .bin ahead of home-bin; each other place, and a search without a place,
        // gets home-bin alone.
        const std::string path = where && *where == folder / "worktree" ? folder / "worktree/.bin" + ":" + folder / "home-bin"
                                                                         : folder / "home-bin";
        return ProcessEnvironment{{"PATH", path}};
    };
    ToolDiscoveryService discovery(environmentFor, ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"HOME", folder / "home"}});
    // Passes on the name only: the search knows no worktree and therefore finds the program in
    // home-bin.
    services.discoverTools = [&](const TerminalSettings&, const std::string& name) { return discovery.discoverTools(name); };

    storeTools({makeTool("Agent", "")});
    open();
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    editor()->commandField()->setFocus();
    editor()->commandField()->selectAll();
    QTest::keyClicks(editor()->commandField(), "agent");
    QTest::keyClick(editor()->commandField(), Qt::Key_Return);
    // The single result has exactly the typed name and is applied without a click; the stored path
    // shows that this has happened.
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return stored()[0].executablePath == folder / "home-bin/agent"; }));

    ToolLauncher::Services launching;
    launching.shellEnvironment = [&](const std::string& where, const TerminalSettings&) { return environmentFor(where); };
    launching.executablePath = [&](const WorkspaceTool& tool, const std::string& worktree, const TerminalSettings&) {
        // The stored path was found by a search and not chosen as a file, so the name is looked up
        // again in the environment of the worktree.
        return discovery.executablePath(tool, worktree, isPicked(tool));
    };
    const WorktreeSnapshot worktree{folder / "worktree", "main", std::nullopt, GitStatus{}, false};
    ToolLauncher(launching).launchExecutable(stored()[0], worktree, "repo", {});
    // The stored path still points into home-bin, yet the worktree's own program has to run.
    EXPECT_EQ(tandril::testing::readFile(marker), "worktree\n");
}

TEST(ToolEditorModelTest, SaveRuleSearchAndChoices)
{
    struct Case {
        std::string name, path;
        std::optional<std::string> command;
        bool saveable;
    };
    // A name needs a character that is not blank, and so does at least one of path and command. "
    // \n" shows that a line break counts as blank too.
    for (const auto& c : std::vector<Case>{{"", "/p", std::nullopt, false},
                                           {"  ", "/p", "c", false},
                                           {"N", " ", std::nullopt, false},
                                           {"N", " ", " \n", false},
                                           {"N", "", "c", true},
                                           {"N", "/p", std::nullopt, true}}) {
        WorkspaceTool tool;
        tool.name = c.name;
        tool.executablePath = c.path;
        tool.commandName = c.command;
        EXPECT_EQ(ToolEditorModel::canSave(tool), c.saveable) << c.name << "|" << c.path;
    }

    std::vector<WorkspaceTool> saves;
    std::vector<ToolDiscoveryResult> results{{"code", "/usr/bin/code", "/opt/code/code", "/apps/code.desktop", "code.desktop"}};
    ToolEditorModel::Services services;
    services.discoverTools = [&](const std::string&) { return results; };
    services.applicationIdentifier = [](const std::string& path) -> std::optional<std::string> {
        return path.ends_with(".desktop") ? std::optional<std::string>("app.desktop") : std::nullopt;
    };
    services.applicationName = [](const std::string&) -> std::optional<std::string> { return "Pretty Name"; };
    // Begins as an application without a name, so the search has both a launch style to change and
    // a name to fill in.
    WorkspaceTool start;
    start.id = Uuid::random();
    start.launchStyle = WorkspaceTool::LaunchStyle::application;
    // Each save is recorded, which lets the test count how many changes one action causes.
    ToolEditorModel model(start, "T", services, [&](const WorkspaceTool& tool) { saves.push_back(tool); });

    // One result under exactly the typed name is applied; the name comes from it while blank.
    model.setCommandName(" code ");
    // Blanks around the typed text do not prevent a match: " code " finds the result "code", whose
    // name then replaces it.
    model.searchTools();
    EXPECT_TRUE(model.isSearching());
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(model.tool().launchStyle, WorkspaceTool::LaunchStyle::executable);
    EXPECT_EQ(model.tool().commandName, "code");
    // This is the second value of the result; the third, /opt/code/code, is not the one stored.
    EXPECT_EQ(model.tool().executablePath, "/usr/bin/code");
    EXPECT_EQ(model.tool().hostApplicationPath, "/apps/code.desktop");
    EXPECT_EQ(model.tool().bundleIdentifier, "code.desktop");
    EXPECT_EQ(model.tool().name, "code");
    // Entering the command saved nothing either, because the name was still blank at that time.
    ASSERT_EQ(saves.size(), 1u); // the fields of one pick are one change
    EXPECT_EQ(model.discoveryResults().size(), 1u);

    // A single result under another name is only listed.
    model.setCommandName("cod");
    model.searchTools();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !model.isSearching(); }));
    EXPECT_EQ(model.tool().commandName, "cod");

    // Path and identifier describe the same host application and are dropped together.
    model.clearHostApplication();
    EXPECT_FALSE(model.tool().hostApplicationPath);
    EXPECT_FALSE(model.tool().bundleIdentifier);
    model.chooseExecutable("/opt/bin/tool.sh");
    // The command is the last part of the path, with its ending kept.
    EXPECT_EQ(model.tool().commandName, "tool.sh");
    EXPECT_EQ(model.tool().name, "code"); // a name is kept
    model.chooseApplication("/apps/editor.desktop");
    // The command left over from tool.sh does not belong to an application and is removed.
    EXPECT_FALSE(model.tool().commandName);
    EXPECT_EQ(model.tool().hostApplicationPath, "/apps/editor.desktop");
    EXPECT_EQ(model.tool().bundleIdentifier, "app.desktop");
    model.chooseHostApplication("/opt/plain");
    // The host application is separate from what is launched: the executable path stays, while the
    // identifier follows the new host. "/opt/plain" does not end in .desktop and so has none.
    EXPECT_EQ(model.tool().executablePath, "/apps/editor.desktop");
    EXPECT_FALSE(model.tool().bundleIdentifier);
    // Blank again, so the next choice may fill the name in, this time from the application's own
    // name.
    model.setName("");
    model.chooseHostApplication("/apps/other.desktop");
    EXPECT_EQ(model.tool().name, "Pretty Name");
    model.setBundleIdentifier(" ");
    // A blank is kept as typed; only the empty text makes the identifier absent.
    EXPECT_EQ(model.tool().bundleIdentifier, " ");
    model.setBundleIdentifier("");
    EXPECT_FALSE(model.tool().bundleIdentifier);
}

} // namespace
