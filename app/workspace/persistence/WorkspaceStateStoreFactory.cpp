/*
 * Makes workspace stores and keeps them by state file path, so that repeated requests to one
 * factory share a store. A factory is a function that holds its cache, and copies of it share that
 * cache, while each call of liveValue or testValue starts a new one.
 */
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"

#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceState.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <filesystem>

namespace tandril {

std::shared_ptr<WorkspaceStateStore> WorkspaceStateStoreCache::store(const std::string& stateFileURL)
{
    // Held through lookup and creation, so that two threads asking for the same file cannot both
    // make a store.
    std::lock_guard lock(lock_);
    if (auto it = stores_.find(stateFileURL); it != stores_.end()) return it->second;
    auto preferencesKey = sharedWorkspacePreferencesKey(stateFileURL);
    auto store = std::make_shared<WorkspaceStateStore>(
        stateFileURL, std::nullopt, [preferencesKey](const WorkspacePreferences& preferences) {
            // The shared value is looked up when preferences arrive, not when the store is made.
            SharedValue::forKey(preferencesKey)->withLock([&](PersistenceKey::Value& value) { value = preferences; });
        });
    stores_.emplace(stateFileURL, store);
    return store;
}

WorkspaceStateStoreFactory WorkspaceStateStoreFactory::liveValue()
{
    auto cache = std::make_shared<WorkspaceStateStoreCache>();
    return {[cache](const std::string& url) { return cache->store(url); }};
}

WorkspaceStateStoreFactory WorkspaceStateStoreFactory::testValue()
{
    auto cache = std::make_shared<WorkspaceStateStoreCache>();
    return {[cache](const std::string& url) {
        // The process id keeps test runs apart. With /tmp as the temporary folder and process
        // 4321, /a/state.json becomes /tmp/TandrilTests-4321/state.json.
        auto folder = std::filesystem::temp_directory_path() / ("TandrilTests-" + std::to_string(getpid()));
        return cache->store((folder / lastPathComponent(url)).string());
    }};
}

void installApplicationSupportFolder()
{
    QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // With no location from Qt, the core library keeps the folder it has.
    if (!data.isEmpty()) WorkspaceState::setApplicationDataFolder(QDir::cleanPath(data).toStdString());
}

} // namespace tandril
