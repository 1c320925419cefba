#include "app/workspace/persistence/SharedValue.h"

#include "app/concurrency/Background.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QThreadPool>

#include <limits>
#include <utility>

namespace tandril {
namespace {

struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<SharedValue>> values;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

// The mark of a read that began while a save of ours was under way.
constexpr PersistenceKey::ReadMark staleRead = std::numeric_limits<PersistenceKey::ReadMark>::max();

void raiseTo(std::atomic<std::uint64_t>& counter, std::uint64_t value)
{
    std::uint64_t current = counter.load();
    while (current < value && !counter.compare_exchange_weak(current, value)) {
    }
}

QThreadPool& storagePool()
{
    // One thread, so saves reach the storage in the order they were made.
    static QThreadPool* pool = [] {
        auto* saves = new QThreadPool;
        saves->setMaxThreadCount(1);
        return saves;
    }();
    return *pool;
}

} // namespace

namespace {

// Jobs handed to the storage thread that have not ended.
std::atomic<int>& storageJobs()
{
    static std::atomic<int> count{0};
    return count;
}

} // namespace

void runOnStorageThread(std::function<void()> job)
{
    ++storageJobs();
    storagePool().start([job = std::move(job)] {
        job();
        --storageJobs();
    });
}

void whenStorageWritesFinish(std::function<void()> done)
{
    // Behind every job queued so far; jobs queued meanwhile are waited for in another round.
    storagePool().start([done = std::move(done)]() mutable {
        detail::postToMainThread([done = std::move(done)]() mutable {
            if (storageJobs().load() == 0) {
                done();
            } else {
                whenStorageWritesFinish(std::move(done));
            }
        });
    });
}

void finishStorageWrites()
{
    storagePool().waitForDone();
}

std::shared_ptr<SharedValue> SharedValue::forKey(std::shared_ptr<PersistenceKey> key)
{
    auto& shared = registry();
    std::shared_ptr<SharedValue> value;
    {
        std::lock_guard lock(shared.mutex);
        auto identity = key->identity();
        if (auto it = shared.values.find(identity); it != shared.values.end()) return it.value();
        // A value whose last holder is another thread is still destroyed on its own thread.
        value = std::shared_ptr<SharedValue>(new SharedValue(std::move(key)), [](SharedValue* released) {
            if (QThread::currentThread() == released->thread()) {
                delete released;
            } else {
                released->deleteLater();
            }
        });
        if (auto* app = QCoreApplication::instance(); app && value->thread() != app->thread()) {
            value->moveToThread(app->thread());
        }
        shared.values.insert(identity, value);
    }
    value->start();
    return value;
}

std::vector<std::shared_ptr<SharedValue>> SharedValue::all()
{
    std::lock_guard lock(registry().mutex);
    return {registry().values.begin(), registry().values.end()};
}

void SharedValue::resetAll()
{
    // What is stored now is what the next values read.
    finishStorageWrites();
    QHash<QString, std::shared_ptr<SharedValue>> values;
    {
        std::lock_guard lock(registry().mutex);
        values.swap(registry().values);
    }
}

SharedValue::SharedValue(std::shared_ptr<PersistenceKey> key)
    : key_(std::move(key))
    , value_(key_->defaultValue())
{
}

SharedValue::~SharedValue()
{
    PersistenceKey::Cancel cancel;
    {
        std::lock_guard lock(subscription_->mutex);
        subscription_->ended = true;
        cancel = std::move(subscription_->cancel);
    }
    if (cancel) cancel();
}

std::function<void()> SharedValue::whileAlive(std::weak_ptr<SharedValue> value,
                                              std::function<void(SharedValue&)> work)
{
    return [value = std::move(value), work = std::move(work)] {
        // Locked on the value's own thread, where it is released: it cannot go while `work` runs.
        if (auto strong = value.lock()) work(*strong);
    };
}

void SharedValue::onOwnThread(std::function<void(SharedValue&)> work)
{
    if (QThread::currentThread() == thread()) {
        work(*this);
        return;
    }
    detail::postToMainThread(whileAlive(weak_from_this(), std::move(work)));
}

void SharedValue::start()
{
    runLoad({});
    std::weak_ptr<SharedValue> weak = weak_from_this();
    PersistenceKey::Subscriber subscriber;
    subscriber.readBegins = [localChanges = localChanges_, savedChanges = savedChanges_] {
        const std::uint64_t changes = localChanges->load();
        // One of our changes is still on its way to the storage: what this read finds is older
        // than that save, whose own report follows.
        return savedChanges->load() == changes ? changes : staleRead;
    };
    subscriber.onValue = [weak](Value value, PersistenceKey::ReadMark mark) {
        if (mark == staleRead) return;
        detail::postToMainThread(whileAlive(weak, [value = std::move(value), mark](SharedValue& self) {
            self.receiveOutsideValue(value, mark);
        }));
    };
    subscriber.onError = [weak](std::exception_ptr error) {
        detail::postToMainThread(whileAlive(weak, [error](SharedValue& self) { self.receiveOutsideError(error); }));
    };
    // A value released while its subscription was still starting cancels it once it exists.
    auto subscribe = [slot = subscription_, key = key_, subscriber] {
        auto cancel = key->subscribe(subscriber);
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->ended) {
                slot->cancel = std::move(cancel);
                return;
            }
        }
        if (cancel) cancel();
    };
    if (key_->subscribesOnOwnThread()) {
        // Watchers need the event loop of the value's own thread.
        onOwnThread([subscribe](SharedValue&) { subscribe(); });
    } else {
        QThreadPool::globalInstance()->start(subscribe);
    }
}

void SharedValue::runLoad(Completion done)
{
    // A save of ours still on its way when the load reads makes what it reads older than it.
    bool savePending = false;
    {
        std::lock_guard lock(mutex_);
        loading_ = true;
        savePending = firstLoadFinished_ && savedChanges_->load() != localChanges_->load();
    }
    auto load = [key = key_] {
        std::optional<Value> value;
        std::exception_ptr error;
        try {
            value = key->load();
        } catch (const PartlyReadStoredValue& partly) {
            value = partly.value();
            error = std::current_exception();
        } catch (...) {
            error = std::current_exception();
        }
        return std::make_pair(std::move(value), error);
    };
    // A local change made while this load reads must not be replaced by what it read.
    const std::uint64_t changesAtStart = localChanges_->load();
    if (!key_->worksInBackground()) {
        auto [value, error] = load();
        finishLoad(std::move(value), error, changesAtStart, savePending, done);
        return;
    }
    QThreadPool::globalInstance()->start([load, done, changesAtStart, savePending, weak = weak_from_this()] {
        auto [value, error] = load();
        detail::postToMainThread(
            whileAlive(weak, [value = std::move(value), error, changesAtStart, savePending, done](SharedValue& self) {
                self.finishLoad(value, error, changesAtStart, savePending, done);
            }));
    });
}

void SharedValue::finishLoad(std::optional<Value> value, std::exception_ptr error, std::uint64_t localChangesAtStart,
                             bool savePendingAtStart, const Completion& done)
{
    bool changed = false;
    std::optional<Value> heldValue;
    {
        std::lock_guard lock(mutex_);
        loading_ = false;
        const bool firstLoad = !firstLoadFinished_;
        // Changed here meanwhile, on top of a loaded value: the save of that change decides what
        // is stored. Before the first load a change stands on the default, and the stored value wins.
        const bool changedMeanwhile =
            hasLoaded_ && (localChanges_->load() != localChangesAtStart || savePendingAtStart);
        // A change held back until the first load stood on the default: it stays, and is saved
        // now, when the default is what is stored or nothing could be read; any other stored
        // value wins over it.
        const bool keepHeld =
            std::exchange(heldSave_, false) && (!value || key_->equal(*value, key_->defaultValue()));
        if (value && !changedMeanwhile && !keepHeld) changed = replaceValue(std::move(*value));
        if (value) hasLoaded_ = true;
        loadError_ = error;
        firstLoadFinished_ = true;
        if (keepHeld) {
            heldValue = value_;
        } else if (firstLoad) {
            // The changes made before it gave way to the stored value: none of them is ever saved.
            // (After the first load every change has a save of its own, which raises the count.)
            raiseTo(*savedChanges_, localChanges_->load());
        }
    }
    onOwnThread([changed, error, done](SharedValue& self) {
        if (changed) emit self.valueChanged();
        emit self.errorsChanged();
        if (done) done(error);
    });
    if (heldValue) runSave(std::move(*heldValue), {});
}

void SharedValue::saveChange(Value value)
{
    {
        std::lock_guard lock(mutex_);
        // Saved before the stored value was read, a change made on the default would replace
        // every other stored setting with the default.
        if (!firstLoadFinished_) {
            heldSave_ = true;
            return;
        }
    }
    runSave(std::move(value), {});
}

void SharedValue::runSave(Value value, Completion done)
{
    auto save = [key = key_, order = saveOrder_, savedChanges = savedChanges_](const Value& value,
                                                                               std::uint64_t changes) {
        std::exception_ptr error;
        std::lock_guard lock(*order);
        try {
            key->save(value);
        } catch (...) {
            error = std::current_exception();
        }
        // Failed or not, the storage now holds what it will hold until the next save.
        raiseTo(*savedChanges, changes);
        return error;
    };
    const std::uint64_t changes = localChanges_->load();
    std::vector<Completion> completions;
    if (done) completions.push_back(std::move(done));
    if (!key_->savesInBackground()) {
        finishSave(save(value, changes), completions);
        return;
    }
    // Changes faster than the storage takes them become one write: a save still waiting takes
    // the latest value (and its callers) instead of queueing another behind it.
    {
        std::lock_guard lock(pendingSave_->mutex);
        const bool waiting = pendingSave_->value.has_value();
        pendingSave_->value = std::move(value);
        pendingSave_->changes = changes;
        for (auto& completion : completions) pendingSave_->completions.push_back(std::move(completion));
        if (waiting) return;
    }
    runOnStorageThread([pending = pendingSave_, save, weak = weak_from_this()] {
        Value latest;
        std::uint64_t changes = 0;
        std::vector<Completion> completions;
        {
            std::lock_guard lock(pending->mutex);
            latest = std::move(*pending->value);
            pending->value.reset();
            changes = pending->changes;
            completions.swap(pending->completions);
        }
        auto error = save(latest, changes);
        detail::postToMainThread(whileAlive(weak, [error, completions = std::move(completions)](SharedValue& self) {
            self.finishSave(error, completions);
        }));
    });
}

void SharedValue::finishSave(std::exception_ptr error, const std::vector<Completion>& completions)
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = saveError_ != error;
        saveError_ = error;
        // What is stored now is a value of ours: whatever could not be read before is gone.
        if (!error && loadError_) {
            loadError_ = nullptr;
            changed = true;
        }
    }
    onOwnThread([changed, error, completions](SharedValue& self) {
        if (changed) emit self.errorsChanged();
        for (const auto& done : completions) {
            if (done) done(error);
        }
    });
}

void SharedValue::receiveOutsideValue(Value value, PersistenceKey::ReadMark localChangesWhenReadBegan)
{
    bool changed = false;
    bool hadError = false;
    {
        std::lock_guard lock(mutex_);
        // Changed here since its read began: our later save replaces it in the storage, and that
        // save's own report follows.
        if (localChanges_->load() != localChangesWhenReadBegan) return;
        // Our own saves come back this way too; an equal value is no change.
        changed = replaceValue(std::move(value));
        hadError = std::exchange(loadError_, nullptr) != nullptr;
    }
    if (changed) emit valueChanged();
    if (hadError) emit errorsChanged();
}

void SharedValue::receiveOutsideError(std::exception_ptr error)
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        changed = loadError_ != error;
        loadError_ = error;
    }
    if (changed) emit errorsChanged();
}

bool SharedValue::replaceValue(Value value)
{
    if (key_->equal(value_, value)) return false;
    value_ = std::move(value);
    return true;
}

void SharedValue::announceValueChanged()
{
    onOwnThread([](SharedValue& self) { emit self.valueChanged(); });
}

SharedValue::Value SharedValue::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

void SharedValue::set(Value value)
{
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        ++*localChanges_;
        changed = replaceValue(value);
    }
    if (changed) announceValueChanged();
    saveChange(std::move(value));
}

void SharedValue::withLock(const std::function<void(Value&)>& change)
{
    Value copy;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        ++*localChanges_;
        Value before = value_;
        change(value_);
        changed = !key_->equal(before, value_);
        copy = value_;
    }
    if (changed) announceValueChanged();
    saveChange(std::move(copy));
}

std::exception_ptr SharedValue::loadError() const
{
    std::lock_guard lock(mutex_);
    return loadError_;
}

std::exception_ptr SharedValue::saveError() const
{
    std::lock_guard lock(mutex_);
    return saveError_;
}

bool SharedValue::isLoading() const
{
    std::lock_guard lock(mutex_);
    return loading_;
}

void SharedValue::reload(Completion done)
{
    runLoad(std::move(done));
}

void SharedValue::resave(Completion done)
{
    runSave(value(), std::move(done));
}

} // namespace tandril
