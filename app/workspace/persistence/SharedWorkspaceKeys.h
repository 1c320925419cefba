#pragma once

// The shared persisted values of the workspace and where each lives. The ones that take a
// file name start from the store that `workspaceStateStoreFactory` makes for the default
// state file, so a test factory moves them all together.

#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/WorkspaceStateKey.h"
#include "core/WorkspaceSelection.h"
#include "core/WorkspacePreferences.h"
#include "core/WorktreeOrganization.h"

#include <QString>

#include <memory>
#include <string>

namespace tandril {

// "TandrilWorkspacePreferences" + the letters of the state file's base name.
QString workspacePreferencesDefaultsKey(const std::string& stateFileURL);
// "TandrilWorkspaceSelection" + the selection suffix of the base name.
QString workspaceSelectionDefaultsKey(const std::string& stateFileURL);
// The base name + "-Organization.json" beside the state file.
std::string worktreeOrganizationFileURL(const std::string& stateFileURL);

std::shared_ptr<UserDefaultsJsonKey<WorkspacePreferences>> sharedWorkspacePreferencesKey(const std::string& stateFileURL);
std::shared_ptr<JsonFileKey<WorktreeOrganization>> sharedWorktreeOrganizationKey(const std::string& stateFileURL);
// Defaults to the given repository with no worktree.
std::shared_ptr<UserDefaultsJsonKey<WorkspaceSelection>> sharedWorkspaceSelectionKey(
    const std::string& stateFileURL, std::optional<Uuid> defaultRepositoryID);

// The default state file's store, from the factory dependency.
std::shared_ptr<WorkspaceStateStore> defaultWorkspaceStateStore();

// The workspace state kept by `store`.
std::shared_ptr<SharedValue> sharedWorkspaceState(std::shared_ptr<WorkspaceStateStore> store);
// The overloads without a store or state file start from defaultWorkspaceStateStore(), which
// reads the registry: for the composition root only.
std::shared_ptr<SharedValue> sharedWorkspaceState();
std::shared_ptr<SharedValue> sharedWorkspacePreferences();
std::shared_ptr<SharedValue> sharedWorkspacePreferences(const std::string& stateFileURL);
std::shared_ptr<SharedValue> sharedWorktreeOrganization();
std::shared_ptr<SharedValue> sharedWorktreeOrganization(const std::string& stateFileURL);
std::shared_ptr<SharedValue> sharedWorkspaceSelection(const std::string& stateFileURL,
                                                      std::optional<Uuid> defaultRepositoryID);
// Defaults to the organization's selected repository: read when the key is made, or once the
// organization has loaded when it was still loading then.
std::shared_ptr<SharedValue> sharedWorkspaceSelection(const std::string& stateFileURL,
                                                      const std::shared_ptr<SharedValue>& organization);
std::shared_ptr<SharedValue> sharedWorkspaceSelection();

} // namespace tandril
