/*
 * Checks the General settings pane from its pure helpers up to the live view: how paths are
 * shortened for display, how the example worktree path is built, and how buttons, fields and
 * checkboxes write their values. The view tests build the pane over the fixture's in-memory
 * values, act on its widgets, and read the result from storage or from the callbacks the fixture
 * records. Values the pane reads when it is built, such as the home folder, have to be set before
 * make().
 */
#include "app/settings/SettingsTestSupport.h"

#include "app/Application.h"
#include "app/dock/DockJobStatusController.h"
#include "app/platform/ResourceLocations.h"
#include "core/WorktreePathTemplate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

// The home folder is matched as whole leading components, not as a string prefix:
// "/home/adam/.worktrees" begins with the characters of "/home/ada" but stays as it is. A parent
// of the home folder and a relative path that merely contains it are unchanged too.
TEST(GeneralSettingsDisplayForm, HomeBecomesDollarHomeOnlyForWholeComponents)
{
    struct Case {
        std::string path;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"/home/ada", "$HOME"},
        {"/home/ada/.worktrees", "$HOME/.worktrees"},
        {"/home/ada/a/b", "$HOME/a/b"},
        {"/home/adam/.worktrees", "/home/adam/.worktrees"},
        {"/mnt/disk/worktrees", "/mnt/disk/worktrees"},
        {"/home", "/home"},
        {"relative/home/ada", "relative/home/ada"},
    };
    for (const Case& c : cases) EXPECT_EQ(displayedPath(c.path, "/home/ada"), c.shown) << c.path;
}

// The rows come from a pure function of preferences, workspace state and home folder, so no widget
// is needed. The sample is the root joined with the template, in which {repo} stands for a
// repository name.
TEST(GeneralSettingsRows, SampleUsesTheFirstRepositoryOrExampleRepo)
{
    WorkspacePreferences preferences;
    preferences.worktreesRootPath = "/home/ada/.worktrees";
    WorkspaceDatabaseState empty;
    WorktreeSettingsRows rows = WorktreeSettingsRows::make(preferences, empty, "/home/ada");
    EXPECT_EQ(rows.sampleWorktreePath, "/home/ada/.worktrees/example-repo");
    EXPECT_EQ(rows.displayedSamplePath, "$HOME/.worktrees/example-repo");
    EXPECT_EQ(rows.displayedRootPath, "$HOME/.worktrees");

    // "zeta" is stored before "alpha", so the result shows that stored order decides, not the
    // alphabet.
    WorkspaceDatabaseState state;
    state.repositories.emplace_back(Uuid::random(), "zeta", RepositoryLocation{});
    state.repositories.emplace_back(Uuid::random(), "alpha", RepositoryLocation{});
    rows = WorktreeSettingsRows::make(preferences, state, "/home/ada");
    EXPECT_EQ(rows.sampleWorktreePath, "/home/ada/.worktrees/zeta");

    // A ".." in the template becomes "_" in the sample, which keeps the path below the root:
    // "../{repo}" gives "_/zeta" rather than a sibling of .worktrees. The stored template itself
    // is still shown as typed.
    preferences.worktreePathTemplate = "../{repo}";
    rows = WorktreeSettingsRows::make(preferences, state, "/home/ada");
    EXPECT_EQ(rows.worktreePathTemplate, "../{repo}");
    EXPECT_EQ(rows.sampleWorktreePath, "/home/ada/.worktrees/_/zeta");

    // An empty template adds no component, and no trailing slash either.
    preferences.worktreePathTemplate = "";
    rows = WorktreeSettingsRows::make(preferences, state, "/home/ada");
    EXPECT_EQ(rows.sampleWorktreePath, "/home/ada/.worktrees");
}

struct GeneralPaneTest : SettingsFixture {
    std::unique_ptr<GeneralSettingsView> pane;

    // Builds and shows the pane from the fixture's current values. Changing home afterwards has no
    // effect on it, because generalServices() copies the string.
    GeneralSettingsView& make()
    {
        pane = std::make_unique<GeneralSettingsView>(generalServices());
        pane->resize(900, 640);
        pane->show();
        settle();
        return *pane;
    }
    // Destroys the view while the fixture members that its callbacks write to still exist.
    ~GeneralPaneTest() override { pane.reset(); }
};

TEST_F(GeneralPaneTest, ResetIsEnabledExactlyAwayFromTheDefaultLocation)
{
    // The default root lies in the real home folder of whoever runs the test. Cutting its last
    // component gives the home to use, so the label reads "$HOME/.worktrees" on any machine.
    home = WorkspacePreferences::defaultWorktreesRootPath().substr(0, WorkspacePreferences::defaultWorktreesRootPath().rfind('/'));
    GeneralSettingsView& view = make();
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_EQ(view.rootPathLabel()->text(), "$HOME/.worktrees");
    EXPECT_EQ(view.rootPathLabel()->toolTip().toStdString(), WorkspacePreferences::defaultWorktreesRootPath());

    // One typed character.
    QTest::keyClick(view.patternField(), Qt::Key_X);
    settle();
    // The stored "{repo}x" also shows that the key went to the end of the field.
    EXPECT_EQ(storedPreferences().worktreePathTemplate, "{repo}x");
    EXPECT_TRUE(view.resetButton()->isEnabled());
    view.resetButton()->click();
    settle();
    EXPECT_FALSE(view.resetButton()->isEnabled());
    EXPECT_EQ(view.patternField()->text(), "{repo}");

    // Another root folder from the chooser; cancelling first changes nothing.
    view.chooseButton()->click();
    // The fake keeps answered requests in this list and drops only their callbacks, so the
    // finish() after the second click answers that click.
    ASSERT_EQ(folders->requests.size(), 1u);
    EXPECT_EQ(folders->requests[0].startFolder.toStdString(), WorkspacePreferences::defaultWorktreesRootPath());
    EXPECT_FALSE(folders->requests[0].multipleSelection);
    folders->finish(std::nullopt);
    // Compares the whole preferences with a default object, so a change to any compared field
    // would show, not just one to the root.
    EXPECT_EQ(storedPreferences(), WorkspacePreferences{});
    view.chooseButton()->click();
    folders->finish(QStringList{"/mnt/disk/trees"});
    settle();
    EXPECT_EQ(storedPreferences().worktreesRootPath, "/mnt/disk/trees");
    EXPECT_EQ(storedPreferences().worktreePathTemplate, "{repo}");
    EXPECT_TRUE(view.resetButton()->isEnabled());
    EXPECT_EQ(view.rootPathLabel()->text(), "/mnt/disk/trees");
    EXPECT_TRUE(view.sampleLabel()->text().contains("/mnt/disk/trees/example-repo"));
}

TEST_F(GeneralPaneTest, RepoButtonAppendsTheToken)
{
    GeneralSettingsView& view = make();
    // The token is appended whatever is there, even a second time: "{repo}" becomes "{repo}{repo}"
    // and "work/" becomes "work/{repo}". No events are processed between the stored change and the
    // click.
    for (const char* start : {"", "{repo}", "work/"}) {
        preferences->withLock([&](auto& v) { std::any_cast<WorkspacePreferences&>(v).worktreePathTemplate = start; });
        view.tokenButton()->click();
        EXPECT_EQ(storedPreferences().worktreePathTemplate, std::string(start) + "{repo}") << start;
    }
    // Clearing the field stores an empty template; the example shows the root itself.
    view.patternField()->selectAll();
    QTest::keyClick(view.patternField(), Qt::Key_Backspace);
    settle();
    EXPECT_EQ(storedPreferences().worktreePathTemplate, "");
    EXPECT_EQ(view.rows().sampleWorktreePath, storedPreferences().worktreesRootPath);
}

TEST_F(GeneralPaneTest, ExampleFollowsTheWorkspaceState)
{
    GeneralSettingsView& view = make();
    EXPECT_TRUE(view.sampleLabel()->toolTip().endsWith("/example-repo"));
    // Changes the shared state behind the open pane; settle() then lets the pane pick it up
    // without being rebuilt.
    state->withLock([](auto& v) {
        std::any_cast<WorkspaceDatabaseState&>(v).repositories.emplace_back(Uuid::random(), "tandril",
                                                                           RepositoryLocation{});
    });
    settle();
    EXPECT_TRUE(view.sampleLabel()->toolTip().endsWith("/tandril"));
}

TEST_F(GeneralPaneTest, DockTilesChangeOnlyOnAUserChange)
{
    // Stored before the pane is built, so that the pane opens on a choice other than the standard
    // one.
    defaults()->setValue(QLatin1String(AboutView::dockIconAppearanceKey), "treeStump");
    GeneralSettingsView& view = make();
    // Opening the pane re-applies nothing.
    EXPECT_TRUE(dockChanges.empty());
    EXPECT_EQ(view.dockChoice(DockIconAppearance::treeStump)->text(), QStringLiteral("\u25C9"));

    // Clicking the tile that is already chosen reports nothing, here and again for the standard
    // tile below. Only a real change reaches dockIconChanged.
    view.dockChoice(DockIconAppearance::treeStump)->click();
    EXPECT_TRUE(dockChanges.empty());
    view.dockChoice(DockIconAppearance::standard)->click();
    EXPECT_EQ(defaults()->value(QLatin1String(AboutView::dockIconAppearanceKey)).toString(), "standard");
    ASSERT_EQ(dockChanges, std::vector<DockIconAppearance>{DockIconAppearance::standard});
    view.dockChoice(DockIconAppearance::standard)->click();
    EXPECT_EQ(dockChanges.size(), 1u);
    view.dockChoice(DockIconAppearance::treeStump)->click();
    EXPECT_EQ(dockChanges.back(), DockIconAppearance::treeStump);
    settle();
    EXPECT_EQ(view.dockChoice(DockIconAppearance::treeStump)->text(), QStringLiteral("\u25C9"));
    EXPECT_EQ(view.dockChoice(DockIconAppearance::standard)->text(), QStringLiteral("\u25CB"));
}

TEST_F(GeneralPaneTest, CheckboxesWriteTheirFlags)
{
    GeneralSettingsView& view = make();
    struct Case {
        QCheckBox* box;
        const char* key;
    };
    // An absent key counts as on: each box starts checked with nothing stored, and its first click
    // writes an explicit false.
    for (const Case& c : {Case{view.runningBox(), DockJobStatusController::showRunningKey},
                          Case{view.succeededBox(), DockJobStatusController::showSucceededKey},
                          Case{view.failedBox(), DockJobStatusController::showFailedKey},
                          Case{view.usageDataBox(), GeneralSettingsView::allowsAnonymousUsageDataKey}}) {
        EXPECT_TRUE(c.box->isChecked()) << c.key;
        EXPECT_FALSE(defaults()->contains(QLatin1String(c.key)));
        c.box->click();
        EXPECT_EQ(defaults()->value(QLatin1String(c.key)), QVariant(false)) << c.key;
    }
    // Four boxes were clicked but three changes reported, as the usage-data box is not one of the
    // Dock switches.
    EXPECT_EQ(switchChanges, 3);
    EXPECT_FALSE(Application::allowsAnonymousUsageData());
}

} // namespace

// The Dock tile replaces the window icon with its rendered tile (the tree stump, a badge); the
// standard choice still shows the application's own icon.
TEST_F(GeneralPaneTest, TheStandardChoiceShowsTheApplicationIconNotTheRenderedTile)
{
    // The window icon is global to the application, so it is saved here and put back before the
    // first assertion that could end the test early.
    const QIcon before = QGuiApplication::windowIcon();
    QPixmap tile(128, 128);
    tile.fill(Qt::red);
    QGuiApplication::setWindowIcon(QIcon(tile));
    GeneralSettingsView& view = make();
    const QImage shown = view.dockChoice(DockIconAppearance::standard)->icon().pixmap(QSize(88, 88)).toImage();
    QGuiApplication::setWindowIcon(before);
    const QImage application = ResourceLocations::applicationIconImage().pixmap(QSize(88, 88)).toImage();
    ASSERT_FALSE(application.isNull());
    // Pixel (44, 44) is the middle of the 88 by 88 image, where the red tile would show.
    EXPECT_NE(shown.pixelColor(44, 44), QColor(Qt::red));
    // Both images are brought to one format first, so that the comparison is about pixels and not
    // about how they are stored.
    EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), application.convertToFormat(QImage::Format_ARGB32));
}
