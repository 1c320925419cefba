#pragma once

// Watches a worktree folder and its task-definition files (those that exist) for changes, each
// through a file-object source opened for events only, on one serial queue
// ("io.corvell.tandril.task-definition-file-watcher"). The folder's own source reports entries
// added or removed, so a task file that appears is seen too. Holds the repository's
// security-scoped access while it lives.

#include "core/Repository.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandril {

class TaskDefinitionFileWatcher {
public:
    // Called on the watcher's queue; must be safe from any thread.
    using ChangeHandler = std::function<void()>;
    // None when the folder cannot be opened.
    using Factory = std::function<std::unique_ptr<TaskDefinitionFileWatcher>(
        const std::string& directoryPath, const std::vector<std::string>& fileNames, const Repository& repository,
        ChangeHandler onChange)>;

    static Factory liveFactory();

    virtual ~TaskDefinitionFileWatcher();
    const std::string& directoryPath() const { return directoryPath_; }
    // The folder's source first, then one per file that could be opened (for tests).
    virtual std::size_t sourceCount() const { return 0; }

protected:
    explicit TaskDefinitionFileWatcher(std::string directoryPath) : directoryPath_(std::move(directoryPath)) {}

private:
    std::string directoryPath_;
};

} // namespace tandril
