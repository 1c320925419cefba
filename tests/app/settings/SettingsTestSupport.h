/*
 * Supplies the settings tests with everything a settings view needs: shared in-memory values, a
 * folder picker the test answers itself, and callbacks that record what the view reports. A test
 * adjusts the fixture, builds its view from generalServices() or windowServices(), acts on it,
 * calls settle() and then reads the stored values. The services share the fixture's values, so
 * changes made on either side are seen by the other.
 */
#pragma once

#include "app/settings/FakeFolderPicker.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorktreeOrganization.h"
#include "app/shell/ShellTestSupport.h"

#include <QApplication>

namespace tandril::testing {

// User defaults in a temporary file, in-memory workspace values and a fake folder dialog.
struct SettingsFixture : ShellFixture {
    std::shared_ptr<FakeFolderPicker> folders = std::make_shared<FakeFolderPicker>();
    std::vector<DockIconAppearance> dockChanges;
    int switchChanges = 0;
    std::string home = "/home/ada";

    // Wraps a start value, by default an empty T, in an in-memory key, so nothing is written to
    // disk.
    template <class T>
    static std::shared_ptr<SharedValue> memory(const char* name, T value = {})
    {
        return SharedValue::forKey(std::make_shared<InMemoryKey<T>>(QString::fromLatin1(name), std::move(value)));
    }

    std::shared_ptr<SharedValue> state = memory<WorkspaceDatabaseState>("settings-test-state");
    std::shared_ptr<SharedValue> preferences = memory<WorkspacePreferences>("settings-test-preferences");
    std::shared_ptr<SharedValue> organization = memory<WorktreeOrganization>("settings-test-organization");
    std::shared_ptr<SharedValue> searchPaths =
        memory<std::vector<AgentWorktreeSearchPath>>("settings-test-search-paths");

    // The callbacks capture the fixture, so a view built from these services must not outlive it.
    GeneralSettingsView::Services generalServices()
    {
        GeneralSettingsView::Services services;
        services.workspaceState = state;
        services.preferences = preferences;
        services.folders = folders;
        services.dockIconChanged = [this](DockIconAppearance a) { dockChanges.push_back(a); };
        services.dockSwitchesChanged = [this] { ++switchChanges; };
        services.homePath = home;
        return services;
    }
    TandrilSettingsView::Services windowServices()
    {
        TandrilSettingsView::Services services;
        services.general = generalServices();
        services.worktrees = {organization, searchPaths, folders};
        return services;
    }
    WorkspacePreferences storedPreferences() const { return preferences->get<WorkspacePreferences>(); }

    static void settle()
    {
        // Several passes, because handling one event may post another.
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

} // namespace tandril::testing
