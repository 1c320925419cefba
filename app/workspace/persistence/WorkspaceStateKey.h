#pragma once

#include "app/workspace/persistence/PersistenceKey.h"
#include "core/store/WorkspaceStateStore.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace tandril {

// Refusal to save the workspace before it was ever loaded, so that a failed load never
// overwrites the stored workspace with an empty one.
class WorkspaceStateStorageError : public std::runtime_error {
public:
    enum class Case { saveBeforeSuccessfulLoad };
    explicit WorkspaceStateStorageError(Case errorCase);
    Case errorCase() const { return case_; }
    bool operator==(const WorkspaceStateStorageError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

// The key of the shared workspace state: loads, observes and saves through a store.
class WorkspaceStateKey : public PersistenceKey, public std::enable_shared_from_this<WorkspaceStateKey> {
public:
    explicit WorkspaceStateKey(std::shared_ptr<WorkspaceStateStore> store);

    const std::shared_ptr<WorkspaceStateStore>& store() const { return store_; }
    QString identity() const override;
    QString description() const override;
    Value defaultValue() const override { return WorkspaceDatabaseState{}; }
    bool equal(const Value& a, const Value& b) const override;
    bool worksInBackground() const override { return true; }

    Value load() override;
    void save(const Value& value) override;
    Cancel subscribe(Subscriber subscriber) override;

private:
    std::shared_ptr<WorkspaceStateStore> store_;
    std::mutex lock_;
    bool loadedSuccessfully_ = false;
    std::optional<WorkspaceDatabaseState> loadedState_;
};

} // namespace tandril
