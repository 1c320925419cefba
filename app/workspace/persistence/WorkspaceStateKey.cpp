/*
 * Connects the shared workspace value to its store and refuses to write until a state has been
 * read. Both load and the observation started by subscribe open that gate, and save checks it.
 * load also keeps a copy of what it returned, so that the first observed state can be dropped when
 * it merely repeats it. One mutex guards the flag and the copy, and is not held during calls to
 * the store.
 */
#include "app/workspace/persistence/WorkspaceStateKey.h"

#include "app/ui/AppText.h"

#include <QUrl>

#include <atomic>

namespace tandril {

WorkspaceStateStorageError::WorkspaceStateStorageError(Case errorCase)
    : std::runtime_error(appText("workspaceSaveBlocked").toStdString())
    , case_(errorCase)
{
}

WorkspaceStateKey::WorkspaceStateKey(std::shared_ptr<WorkspaceStateStore> store)
    : store_(std::move(store))
{
}

QString WorkspaceStateKey::identity() const
{
    return "workspaceState:" + QString::fromStdString(store_->databaseFileURL());
}

QString WorkspaceStateKey::description() const
{
    // The file URL as its debug description shows it: percent-encoded.
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(store_->databaseFileURL()));
    return ".workspaceState(" + url.toString(QUrl::FullyEncoded) + ")";
}

bool WorkspaceStateKey::equal(const Value& a, const Value& b) const
{
    return std::any_cast<const WorkspaceDatabaseState&>(a) == std::any_cast<const WorkspaceDatabaseState&>(b);
}

PersistenceKey::Value WorkspaceStateKey::load()
{
    auto state = store_->load();
    {
        // Reached after the store has returned a state: a load that throws leaves the flag as it
        // was.
        std::lock_guard lock(lock_);
        loadedSuccessfully_ = true;
        loadedState_ = state;
    }
    return state;
}

void WorkspaceStateKey::save(const Value& value)
{
    {
        std::lock_guard lock(lock_);
        // The flag never goes back to false, so the lock can be released before the write starts.
        if (!loadedSuccessfully_) {
            throw WorkspaceStateStorageError(WorkspaceStateStorageError::Case::saveBeforeSuccessfulLoad);
        }
    }
    store_->save(std::any_cast<const WorkspaceDatabaseState&>(value));
}

PersistenceKey::Cancel WorkspaceStateKey::subscribe(Subscriber subscriber)
{
    // Held weakly, so that a running observation does not keep the key alive.
    std::weak_ptr<WorkspaceStateKey> weak = weak_from_this();
    // The observation fetches on one thread, one fetch at a time: the mark taken before a fetch
    // belongs to the state that fetch delivers.
    auto mark = std::make_shared<std::atomic<ReadMark>>(0);
    try {
        auto observation = store_->observe(
            subscriber.onError,
            [weak, onValue = subscriber.onValue, mark](WorkspaceDatabaseState state) {
                auto self = weak.lock();
                if (!self) {
                    onValue(std::move(state), mark->load());
                    return;
                }
                bool repeatsLoad = false;
                {
                    std::lock_guard lock(self->lock_);
                    self->loadedSuccessfully_ = true;
                    if (self->loadedState_) {
                        repeatsLoad = *self->loadedState_ == state;
                        // The copy serves one comparison. After load gave A, the deliveries A, B,
                        // A pass on B and the second A. After a failed load there is no copy, so
                        // the first delivery passes, and it also opens saving.
                        self->loadedState_.reset();
                    }
                }
                if (!repeatsLoad) onValue(std::move(state), mark->load());
            },
            [readBegins = subscriber.readBegins, mark] { mark->store(readBegins()); });
        std::shared_ptr<WorkspaceStateObservation> shared(std::move(observation));
        // The returned function shares ownership of the observation, which therefore lives at
        // least as long as that function.
        return [shared] { shared->cancelOperation(); };
    } catch (...) {
        // A failure to start goes the same way as a later one, and the caller still gets a
        // function it can call.
        subscriber.onError(std::current_exception());
        return [] {};
    }
}

} // namespace tandril
