/*
 * Drives the terminal settings pane through its widgets and compares what they show with what the
 * shared preferences hold. Pane and model work on one shared value in memory: an edit goes through
 * the model into that value, and a change written to it from elsewhere comes back to the widgets.
 * The services are replaced by lambdas that may be called away from the test's thread, hence the
 * mutex and the atomic counters. Answers of such calls are awaited with pumpUntil(), whereas
 * stored edits are checked directly after the click or keystroke.
 */
#include "app/settings/terminal/EnvironmentVariablesSheet.h"
#include "app/settings/terminal/TerminalSettingsPane.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorkspacePreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;

namespace {

class TerminalSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Shared values are found by key, so one left by an earlier test must not be met again
        // under the same key.
        SharedValue::resetAll();
        preferences = SharedValue::forKey(
            std::make_shared<InMemoryKey<WorkspacePreferences>>("terminal-pane-test", WorkspacePreferences{}));
        services.isApplicationInstalled = [this](ChatTerminalApplication application) {
            // A look-up may read the set while the test is replacing it through setInstalled().
            std::lock_guard lock(installedMutex);
            return installed.contains(application);
        };
        services.effectiveEnvironment = [this](const TerminalSettings& settings) {
            // Counted so that a test can show that an action did not load the environment.
            ++loads;
            // The names come unsorted, in mixed case and with numbers, and one value holds markup;
            // the test of the sheet depends on all of this.
            return settings.environment({{"b10", "x"}, {"B2", "y"}, {"a", "<b>z</b>"}});
        };
        services.discardCachedEnvironments = [this] { ++discards; };
        model = std::make_unique<TerminalSettingsModel>(preferences, services);
        pane = std::make_unique<TerminalSettingsPane>(model.get());
        pane->resize(900, 700);
    }
    void TearDown() override
    {
        // The pane holds a plain pointer to the model and therefore goes first; the model goes
        // before the preferences it was built on.
        pane.reset();
        model.reset();
        preferences.reset();
        SharedValue::resetAll();
    }

    // Reads the shared value afresh on each call, so a check sees what was stored and not what a
    // widget shows.
    TerminalSettings stored() const { return preferences->get<WorkspacePreferences>().terminalSettings; }

    void setInstalled(std::set<ChatTerminalApplication> applications)
    {
        std::lock_guard lock(installedMutex);
        installed = std::move(applications);
    }

    std::mutex installedMutex;
    std::set<ChatTerminalApplication> installed{ChatTerminalApplication::terminal};

    QTemporaryDir temporary;
    std::atomic<int> loads = 0;
    std::atomic<int> discards = 0;
    TerminalSettingsModel::Services services;
    std::shared_ptr<SharedValue> preferences;
    std::unique_ptr<TerminalSettingsModel> model;
    std::unique_ptr<TerminalSettingsPane> pane;
};

TEST_F(TerminalSettingsPaneTest, PickerListsThePlatformsTerminalsAndOnlyInstalledOnesCanBeChosen)
{
    auto* picker = pane->applicationPicker();
    // Rows are found by the enum value kept as item data, because their texts change with the
    // installed state.
    auto row = [&](ChatTerminalApplication application) { return picker->findData(static_cast<int>(application)); };
    auto texts = [&] {
        QStringList shown;
        for (int index = 0; index < picker->count(); ++index) shown << picker->itemText(index);
        return shown;
    };
    // iTerm2 has no program on this platform: it is not offered.
    pane->show();
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return texts() == QStringList{"Terminal", "Ghostty (not installed)", "Warp (not installed)"}; }))
        << texts().join(", ").toStdString();
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    EXPECT_TRUE(items->item(row(ChatTerminalApplication::terminal))->isEnabled());
    EXPECT_FALSE(items->item(row(ChatTerminalApplication::ghostty))->isEnabled());

    // A stored choice that is not installed stays shown and stored.
    model->setChatTerminalApplication(ChatTerminalApplication::warp);
    // No waiting is needed here: a change in the model reaches the picker directly. A disabled row
    // cannot be picked by hand, but it can still be the current one.
    EXPECT_EQ(picker->currentText(), "Warp (not installed)");
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::warp);

    setInstalled({ChatTerminalApplication::terminal, ChatTerminalApplication::ghostty});
    pane->hide();
    pane->show(); // installed terminals are looked at again when the pane shows
    EXPECT_TRUE(tandril::testing::pumpUntil([&] { return picker->itemText(row(ChatTerminalApplication::ghostty)) == "Ghostty"; }));
    EXPECT_TRUE(items->item(row(ChatTerminalApplication::ghostty))->isEnabled());
    // QComboBox sends activated only for a choice made by the user, not for an index set from
    // code, so the test emits it itself.
    emit picker->activated(row(ChatTerminalApplication::ghostty));
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::ghostty);
}

// Holds the first look-up of Ghostty on the FIFO and shows that timers and typing go on meanwhile;
// one byte then releases it, and the row becomes available.
TEST_F(TerminalSettingsPaneTest, InstalledTerminalsAreLookedUpWithoutHoldingThePane)
{
    // The look-up of Ghostty waits on a FIFO until the test writes to it (a PATH entry on a slow
    // mount does the same to the real search).
    struct SlowLookUp {
        std::string fifo;
        std::atomic<bool> waiting = false;
        // Counts look-ups of Ghostty alone, since the other applications return before the
        // increment.
        std::atomic<int> lookUps = 0;
    };
    auto slow = std::make_shared<SlowLookUp>();
    slow->fifo = QDir(temporary.path()).filePath("slow-lookup").toStdString();
    ASSERT_EQ(::mkfifo(slow->fifo.c_str(), 0600), 0);
    // Only the state above is shared with the look-up, which may outlive the test's body.
    auto slowServices = services;
    slowServices.isApplicationInstalled = [slow](ChatTerminalApplication application) {
        if (application != ChatTerminalApplication::ghostty) return application == ChatTerminalApplication::terminal;
        // The increment yields the old count: the first call gets 0 and goes on to wait, the
        // second gets 1 and answers at once.
        if (slow->lookUps++ > 0) return true;
        // O_NONBLOCK lets the read end open while there is no writer; a plain open would block
        // here, before waiting is set.
        const int fd = ::open(slow->fifo.c_str(), O_RDONLY | O_NONBLOCK);
        // Set only after the open, because the test opens its write end once it sees this, and a
        // non-blocking open for writing fails while nobody reads.
        slow->waiting = true;
        // Becomes readable with the test's byte; the time limit of the poll, 20000 ms, ends the
        // wait if that byte never comes.
        pollfd readable{fd, POLLIN, 0};
        ::poll(&readable, 1, 20000); // a pane that waits for this fails the checks below
        slow->waiting = false;
        ::close(fd);
        return true;
    };
    // The pane refers to the old model, so it has to go before the model is replaced.
    pane.reset();
    model = std::make_unique<TerminalSettingsModel>(preferences, slowServices);
    pane = std::make_unique<TerminalSettingsPane>(model.get());

    auto* picker = pane->applicationPicker();
    const int ghostty = picker->findData(static_cast<int>(ChatTerminalApplication::ghostty));
    pane->show();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return slow->waiting.load(); }));
    bool handledWhileWaiting = false;
    // Fires only when the event loop runs, and notes whether the look-up was still waiting then.
    // If showing the pane had held the loop until the answer came, this would stay false.
    QTimer::singleShot(0, pane.get(), [&] { handledWhileWaiting = slow->waiting; });
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return handledWhileWaiting; }));
    // Typing in the shell field meanwhile is not held either, and keeps the last answer shown.
    QTest::keyClicks(pane->shellPathField(), "/bin/sh");
    EXPECT_EQ(stored().shellPath, "/bin/sh");
    EXPECT_TRUE(slow->waiting.load());
    // The row is disabled but not yet marked "(not installed)": before the first answer the pane
    // does not claim that the program is missing.
    EXPECT_EQ(picker->itemText(ghostty), "Ghostty");
    EXPECT_FALSE(qobject_cast<QStandardItemModel*>(picker->model())->item(ghostty)->isEnabled());

    const int writer = ::open(slow->fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    // A single byte is enough to make the poll return.
    ASSERT_EQ(::write(writer, "x", 1), 1);
    ::close(writer);
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return qobject_cast<QStandardItemModel*>(picker->model())->item(ghostty)->isEnabled(); }));
    EXPECT_EQ(picker->itemText(ghostty), "Ghostty");
    // The shell path shapes the environment: the terminals were looked up once more for it.
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return slow->lookUps.load() >= 2; }));
}

TEST_F(TerminalSettingsPaneTest, AStoredTerminalThisPlatformLacksIsShownUntilAnotherIsChosen)
{
    auto* picker = pane->applicationPicker();
    // Settings written elsewhere may name iTerm2: shown as chosen, never offered otherwise.
    preferences->withLock([](SharedValue::Value& value) {
        // The shared value is type-erased, so the preferences are copied out, changed and put back
        // as a whole.
        auto preferences = std::any_cast<WorkspacePreferences>(value);
        preferences.terminalSettings.chatTerminalApplication = ChatTerminalApplication::iTerm2;
        value = preferences;
    });
    EXPECT_EQ(picker->currentText(), "iTerm2 (not installed)");
    // The platform's three terminals and one extra row for the stored iTerm2.
    EXPECT_EQ(picker->count(), 4);
    emit picker->activated(picker->findData(static_cast<int>(ChatTerminalApplication::terminal)));
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::terminal);
    // findData() gives -1 when no row holds the value: the extra row goes as soon as iTerm2 is no
    // longer the stored choice.
    EXPECT_EQ(picker->findData(static_cast<int>(ChatTerminalApplication::iTerm2)), -1);
    EXPECT_EQ(picker->currentText(), "Terminal");
}

TEST_F(TerminalSettingsPaneTest, ShellPathIsStoredAsTypedAndResetEmptiesIt)
{
    EXPECT_FALSE(pane->resetShellPathButton()->isEnabled());
    QTest::keyClicks(pane->shellPathField(), " ");
    // The path is not trimmed: one blank is already a stored value, and it enables the reset
    // button.
    EXPECT_EQ(stored().shellPath, " ");
    EXPECT_TRUE(pane->resetShellPathButton()->isEnabled());
    QTest::keyClicks(pane->shellPathField(), "/bin/bash");
    EXPECT_EQ(stored().shellPath, " /bin/bash");
    pane->resetShellPathButton()->click();
    EXPECT_EQ(stored().shellPath, "");
    EXPECT_EQ(pane->shellPathField()->text(), "");
    EXPECT_FALSE(pane->resetShellPathButton()->isEnabled());

    pane->loginShellToggle()->click();
    EXPECT_FALSE(stored().loadsLoginShellEnvironment);
}

TEST_F(TerminalSettingsPaneTest, AnEmptyShellPathShowsTheShellThatIsUsedInstead)
{
    // The text is copied because setenv() may invalidate the pointer from getenv(). An empty
    // optional means that SHELL was not set and has to be unset again afterwards.
    const std::optional<std::string> savedShell =
        ::getenv("SHELL") ? std::optional<std::string>(::getenv("SHELL")) : std::nullopt;
    ::setenv("SHELL", "/opt/tandril-test/bin/fish", 1);
    // The fixture's pane was built before SHELL was changed, so a second one is needed. SHELL is
    // restored before the check, which means that the placeholder has to be read during
    // construction.
    TerminalSettingsPane fresh(model.get());
    if (savedShell) {
        ::setenv("SHELL", savedShell->c_str(), 1);
    } else {
        ::unsetenv("SHELL");
    }
    EXPECT_EQ(fresh.shellPathField()->placeholderText(), "/opt/tandril-test/bin/fish");
}

TEST_F(TerminalSettingsPaneTest, OverridesAreAddedEditedAndRemovedLive)
{
    // This test does not show the pane, so isVisible() would be false throughout; isVisibleTo()
    // tells whether the label would appear along with the pane.
    EXPECT_TRUE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
    pane->addOverrideButton()->click();
    ASSERT_EQ(stored().environmentOverrides.size(), 1u);
    EXPECT_EQ(stored().environmentOverrides[0].key, "");
    EXPECT_FALSE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
    ASSERT_EQ(pane->overrideRows().size(), 1u);
    // Each row but the last has a visible divider: none with one row, and only the first row's
    // with two.
    EXPECT_FALSE(pane->overrideRows()[0].divider->isVisibleTo(pane.get()));

    // Kept for comparison after the typing; a row rebuilt on each change would have a different
    // field, and the cursor would be lost.
    auto* keyField = pane->overrideRows()[0].key;
    QTest::keyClicks(keyField, "PATH");
    QTest::keyClicks(pane->overrideRows()[0].value, "$HOME/bin");
    EXPECT_EQ(stored().environmentOverrides[0].key, "PATH");
    EXPECT_EQ(stored().environmentOverrides[0].value, "$HOME/bin");
    EXPECT_EQ(pane->overrideRows()[0].key, keyField); // the row survived each keystroke

    pane->addOverrideButton()->click();
    ASSERT_EQ(pane->overrideRows().size(), 2u);
    EXPECT_TRUE(pane->overrideRows()[0].divider->isVisibleTo(pane.get()));
    EXPECT_FALSE(pane->overrideRows()[1].divider->isVisibleTo(pane.get()));

    // An edit of an override removed meanwhile changes nothing.
    const Uuid first = stored().environmentOverrides[0].id;
    pane->overrideRows()[0].remove->click();
    model->setOverrideKey(first, "GONE");
    // Asking for an id that is gone gives an empty key and no error.
    EXPECT_EQ(model->overrideKey(first), "");
    ASSERT_EQ(stored().environmentOverrides.size(), 1u);
    EXPECT_EQ(stored().environmentOverrides[0].key, "");
    pane->overrideRows()[0].remove->click();
    EXPECT_TRUE(stored().environmentOverrides.empty());
    EXPECT_TRUE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
}

TEST_F(TerminalSettingsPaneTest, ChangesMadeElsewhereShowAtOnce)
{
    // Writes past the model, as another part of the program would; the widgets have followed by
    // the time the call is over.
    preferences->withLock([](SharedValue::Value& value) {
        auto preferences = std::any_cast<WorkspacePreferences>(value);
        preferences.terminalSettings.shellPath = "/bin/fish";
        preferences.terminalSettings.environmentOverrides.push_back({Uuid::random(), "A", "1"});
        value = preferences;
    });
    EXPECT_EQ(pane->shellPathField()->text(), "/bin/fish");
    ASSERT_EQ(pane->overrideRows().size(), 1u);
    EXPECT_EQ(pane->overrideRows()[0].value->text(), "1");
}

TEST_F(TerminalSettingsPaneTest, EffectiveEnvironmentSheetListsSortedVariablesAndRefreshOnlyDiscards)
{
    model->addEnvironmentOverride();
    // A key made of blanks is left out of the sheet, so only the three names from the service are
    // expected below.
    model->setOverrideKey(stored().environmentOverrides[0].id, "  ");
    pane->showEnvironmentVariables();
    auto* sheet = pane->environmentSheet();
    ASSERT_NE(sheet, nullptr);
    // The sheet is there before its content, which arrives through the event loop.
    EXPECT_TRUE(sheet->isLoading());
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !sheet->isLoading(); }));
    std::vector<std::string> keys;
    for (const auto& entry : sheet->entries()) keys.push_back(entry.key);
    // Case is ignored and numbers count by value, so B2 comes before b10; comparing character by
    // character would put the 1 of b10 first.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "B2", "b10"}));
    auto* table = sheet->findChild<QTableWidget*>(QStringLiteral("environmentTable"));
    ASSERT_NE(table, nullptr);
    // The cell shows the markup as plain text. Qt may render a tooltip as rich text, so there the
    // value has to be escaped.
    EXPECT_EQ(table->item(0, 1)->text(), "<b>z</b>");
    EXPECT_TRUE(table->item(0, 1)->toolTip().contains("&lt;b&gt;"));
    sheet->close();

    // Opening the sheet has already loaded the environment, so the check compares with the count
    // at this point and not with zero.
    const int loadsBefore = loads;
    pane->refreshEnvironmentButton()->click();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return discards == 1; }));
    EXPECT_EQ(loads, loadsBefore);
}

TEST(EnvironmentEntriesTest, SortCaseInsensitivelyWithNumbersByValue)
{
    auto entries = EnvironmentVariablesSheet::sortedEntries({{"KEY10", "1"}, {"key2", "2"}, {"Alpha", "3"}});
    ASSERT_EQ(entries.size(), 3u);
    // Alpha leads whatever the case; then 2 sorts before 10, although a plain comparison would put
    // the capitals of KEY10 ahead of key2.
    EXPECT_EQ(entries[0].key, "Alpha");
    EXPECT_EQ(entries[1].key, "key2");
    EXPECT_EQ(entries[2].key, "KEY10");
}

} // namespace
