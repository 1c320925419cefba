#include "app/workspace/persistence/SharedValue.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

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

} // namespace

std::shared_ptr<SharedValue> SharedValue::forKey(std::shared_ptr<PersistenceKey> key)
{
    auto& shared = registry();
    std::shared_ptr<SharedValue> value;
    {
        std::lock_guard lock(shared.mutex);
        auto identity = key->identity();
        if (auto it = shared.values.find(identity); it != shared.values.end()) return it.value();
        value.reset(new SharedValue(std::move(key)));
        if (auto* app = QCoreApplication::instance(); app && value->thread() != app->thread()) {
            value->moveToThread(app->thread());
        }
        shared.values.insert(identity, value);
    }
    value->start();
    return value;
}

void SharedValue::resetAll()
{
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

void SharedValue::onMain(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void SharedValue::start()
{
    runLoad({});
    QPointer<SharedValue> self(this);
    auto onValue = [self](Value value) {
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), [self, value = std::move(value)] {
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                self->value_ = value;
                self->loadError_ = nullptr;
            }
            emit self->valueChanged();
            emit self->errorsChanged();
        }, Qt::QueuedConnection);
    };
    auto onError = [self](std::exception_ptr error) {
        if (!self) return;
        QMetaObject::invokeMethod(self.data(), [self, error] {
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                self->loadError_ = error;
            }
            emit self->errorsChanged();
        }, Qt::QueuedConnection);
    };
    // A value released while its subscription was still starting cancels it once it exists.
    auto subscribe = [slot = subscription_, key = key_, onValue, onError] {
        auto cancel = key->subscribe(onValue, onError);
        {
            std::lock_guard lock(slot->mutex);
            if (!slot->ended) {
                slot->cancel = std::move(cancel);
                return;
            }
        }
        if (cancel) cancel();
    };
    if (key_->worksInBackground()) {
        QThreadPool::globalInstance()->start(subscribe);
    } else {
        subscribe();
    }
}

void SharedValue::runLoad(Completion done)
{
    {
        std::lock_guard lock(mutex_);
        loading_ = true;
    }
    auto key = key_;
    QPointer<SharedValue> self(this);
    auto finish = [self, done](std::optional<Value> value, std::exception_ptr error) {
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            self->loading_ = false;
            if (value) self->value_ = std::move(*value);
            self->loadError_ = error;
        }
        if (value) emit self->valueChanged();
        emit self->errorsChanged();
        if (done) done(error);
    };
    auto work = [key, finish, self, background = key->worksInBackground()] {
        std::optional<Value> value;
        std::exception_ptr error;
        try {
            value = key->load();
        } catch (...) {
            error = std::current_exception();
        }
        if (background && self) {
            QMetaObject::invokeMethod(self.data(), [finish, value, error] { finish(value, error); },
                                      Qt::QueuedConnection);
        } else {
            finish(value, error);
        }
    };
    if (key->worksInBackground()) {
        QThreadPool::globalInstance()->start(work);
    } else {
        work();
    }
}

void SharedValue::runSave(Value value, Completion done)
{
    auto key = key_;
    QPointer<SharedValue> self(this);
    auto finish = [self, done](std::exception_ptr error) {
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            self->saveError_ = error;
        }
        emit self->errorsChanged();
        if (done) done(error);
    };
    auto order = saveOrder_;
    auto work = [key, value = std::move(value), finish, self, order, background = key->worksInBackground()] {
        std::exception_ptr error;
        {
            // Saves reach the storage in the order they were made.
            std::lock_guard lock(*order);
            try {
                key->save(value);
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (background && self) {
            QMetaObject::invokeMethod(self.data(), [finish, error] { finish(error); }, Qt::QueuedConnection);
        } else if (!background) {
            finish(error);
        }
    };
    if (key->worksInBackground()) {
        static QThreadPool* saves = [] {
            auto* pool = new QThreadPool;
            pool->setMaxThreadCount(1);
            return pool;
        }();
        saves->start(work);
    } else {
        work();
    }
}

SharedValue::Value SharedValue::value() const
{
    std::lock_guard lock(mutex_);
    return value_;
}

void SharedValue::set(Value value)
{
    {
        std::lock_guard lock(mutex_);
        value_ = value;
    }
    if (QThread::currentThread() == thread()) {
        emit valueChanged();
    } else {
        onMain([this] { emit valueChanged(); });
    }
    runSave(std::move(value), {});
}

void SharedValue::withLock(const std::function<void(Value&)>& change)
{
    Value copy;
    {
        std::lock_guard lock(mutex_);
        change(value_);
        copy = value_;
    }
    if (QThread::currentThread() == thread()) {
        emit valueChanged();
    } else {
        onMain([this] { emit valueChanged(); });
    }
    runSave(std::move(copy), {});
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
