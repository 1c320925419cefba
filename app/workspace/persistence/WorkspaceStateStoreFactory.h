#pragma once

#include "app/workspace/persistence/SharedValue.h"
#include "core/WorkspacePreferences.h"
#include "core/store/WorkspaceStateStore.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tandril {

// At most one store per state file; each store moves the legacy file's preferences into the
// user-defaults value of that state file.
class WorkspaceStateStoreCache {
public:
    std::shared_ptr<WorkspaceStateStore> store(const std::string& stateFileURL);

private:
    std::mutex lock_;
    std::map<std::string, std::shared_ptr<WorkspaceStateStore>> stores_;
};

// The dependency `workspaceStateStoreFactory`.
struct WorkspaceStateStoreFactory {
    std::function<std::shared_ptr<WorkspaceStateStore>(const std::string& stateFileURL)> makeStore;

    static WorkspaceStateStoreFactory liveValue();
    static WorkspaceStateStoreFactory previewValue() { return liveValue(); }
    // Every state file maps to its name inside "TandrilTests-<pid>" under the temporary folder.
    static WorkspaceStateStoreFactory testValue();
};

// The application data folder of this platform, handed to the core library at start-up.
void installApplicationSupportFolder();

} // namespace tandril
