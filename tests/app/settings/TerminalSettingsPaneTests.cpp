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
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace tandril;

namespace {

class TerminalSettingsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SharedValue::resetAll();
        preferences = SharedValue::forKey(
            std::make_shared<InMemoryKey<WorkspacePreferences>>("terminal-pane-test", WorkspacePreferences{}));
        services.isApplicationInstalled = [this](ChatTerminalApplication application) {
            return installed.contains(application);
        };
        services.effectiveEnvironment = [this](const TerminalSettings& settings) {
            ++loads;
            return settings.environment({{"b10", "x"}, {"B2", "y"}, {"a", "<b>z</b>"}});
        };
        services.discardCachedEnvironments = [this] { ++discards; };
        model = std::make_unique<TerminalSettingsModel>(preferences, services);
        pane = std::make_unique<TerminalSettingsPane>(model.get());
        pane->resize(900, 700);
    }
    void TearDown() override
    {
        pane.reset();
        model.reset();
        preferences.reset();
        SharedValue::resetAll();
    }

    TerminalSettings stored() const { return preferences->get<WorkspacePreferences>().terminalSettings; }

    std::set<ChatTerminalApplication> installed{ChatTerminalApplication::terminal};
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
    auto row = [&](ChatTerminalApplication application) { return picker->findData(static_cast<int>(application)); };
    auto texts = [&] {
        QStringList shown;
        for (int index = 0; index < picker->count(); ++index) shown << picker->itemText(index);
        return shown;
    };
    // iTerm2 has no program on this platform: it is not offered.
    EXPECT_EQ(texts(), (QStringList{"Terminal", "Ghostty (not installed)", "Warp (not installed)"}));
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    EXPECT_TRUE(items->item(row(ChatTerminalApplication::terminal))->isEnabled());
    EXPECT_FALSE(items->item(row(ChatTerminalApplication::ghostty))->isEnabled());

    // A stored choice that is not installed stays shown and stored.
    model->setChatTerminalApplication(ChatTerminalApplication::warp);
    EXPECT_EQ(picker->currentText(), "Warp (not installed)");
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::warp);

    installed.insert(ChatTerminalApplication::ghostty);
    pane->show(); // installed terminals are looked at again when the pane shows
    EXPECT_EQ(picker->itemText(row(ChatTerminalApplication::ghostty)), "Ghostty");
    EXPECT_TRUE(items->item(row(ChatTerminalApplication::ghostty))->isEnabled());
    emit picker->activated(row(ChatTerminalApplication::ghostty));
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::ghostty);
}

TEST_F(TerminalSettingsPaneTest, AStoredTerminalThisPlatformLacksIsShownUntilAnotherIsChosen)
{
    auto* picker = pane->applicationPicker();
    // Settings written elsewhere may name iTerm2: shown as chosen, never offered otherwise.
    preferences->withLock([](SharedValue::Value& value) {
        auto preferences = std::any_cast<WorkspacePreferences>(value);
        preferences.terminalSettings.chatTerminalApplication = ChatTerminalApplication::iTerm2;
        value = preferences;
    });
    EXPECT_EQ(picker->currentText(), "iTerm2 (not installed)");
    EXPECT_EQ(picker->count(), 4);
    emit picker->activated(picker->findData(static_cast<int>(ChatTerminalApplication::terminal)));
    EXPECT_EQ(stored().chatTerminalApplication, ChatTerminalApplication::terminal);
    EXPECT_EQ(picker->findData(static_cast<int>(ChatTerminalApplication::iTerm2)), -1);
    EXPECT_EQ(picker->currentText(), "Terminal");
}

TEST_F(TerminalSettingsPaneTest, ShellPathIsStoredAsTypedAndResetEmptiesIt)
{
    EXPECT_FALSE(pane->resetShellPathButton()->isEnabled());
    QTest::keyClicks(pane->shellPathField(), " ");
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

TEST_F(TerminalSettingsPaneTest, OverridesAreAddedEditedAndRemovedLive)
{
    EXPECT_TRUE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
    pane->addOverrideButton()->click();
    ASSERT_EQ(stored().environmentOverrides.size(), 1u);
    EXPECT_EQ(stored().environmentOverrides[0].key, "");
    EXPECT_FALSE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
    ASSERT_EQ(pane->overrideRows().size(), 1u);
    EXPECT_FALSE(pane->overrideRows()[0].divider->isVisibleTo(pane.get()));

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
    EXPECT_EQ(model->overrideKey(first), "");
    ASSERT_EQ(stored().environmentOverrides.size(), 1u);
    EXPECT_EQ(stored().environmentOverrides[0].key, "");
    pane->overrideRows()[0].remove->click();
    EXPECT_TRUE(stored().environmentOverrides.empty());
    EXPECT_TRUE(pane->emptyOverridesLabel()->isVisibleTo(pane.get()));
}

TEST_F(TerminalSettingsPaneTest, ChangesMadeElsewhereShowAtOnce)
{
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
    model->setOverrideKey(stored().environmentOverrides[0].id, "  ");
    pane->showEnvironmentVariables();
    auto* sheet = pane->environmentSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isLoading());
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return !sheet->isLoading(); }));
    std::vector<std::string> keys;
    for (const auto& entry : sheet->entries()) keys.push_back(entry.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "B2", "b10"}));
    auto* table = sheet->findChild<QTableWidget*>(QStringLiteral("environmentTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->item(0, 1)->text(), "<b>z</b>");
    EXPECT_TRUE(table->item(0, 1)->toolTip().contains("&lt;b&gt;"));
    sheet->close();

    const int loadsBefore = loads;
    pane->refreshEnvironmentButton()->click();
    ASSERT_TRUE(tandril::testing::pumpUntil([&] { return discards == 1; }));
    EXPECT_EQ(loads, loadsBefore);
}

TEST(EnvironmentEntriesTest, SortCaseInsensitivelyWithNumbersByValue)
{
    auto entries = EnvironmentVariablesSheet::sortedEntries({{"KEY10", "1"}, {"key2", "2"}, {"Alpha", "3"}});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "Alpha");
    EXPECT_EQ(entries[1].key, "key2");
    EXPECT_EQ(entries[2].key, "KEY10");
}

} // namespace
