/*
 * Keeps items in a map behind one mutex and lets a caller script how the four item operations
 * behave. An operation takes the lock, waits while it is held back, counts the call and answers a
 * forced status if one is set; only then does it touch the items. Held calls sleep on one
 * condition variable, which release and releaseAll signal after changing the held set.
 */
#include "app/accounts/InMemoryHostingTokenStore.h"

namespace tandril {

void InMemoryHostingTokenStore::setStatus(Operation operation, std::optional<int> status)
{
    std::lock_guard lock(mutex_);
    if (status) {
        statuses_[operation] = *status;
    } else {
        statuses_.erase(operation);
    }
}

void InMemoryHostingTokenStore::putItem(const Uuid& accountID, std::string data)
{
    std::lock_guard lock(mutex_);
    items_[itemAccount(accountID)] = std::move(data);
}

std::optional<std::string> InMemoryHostingTokenStore::item(const Uuid& accountID) const
{
    std::lock_guard lock(mutex_);
    auto it = items_.find(itemAccount(accountID));
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t InMemoryHostingTokenStore::itemCount() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

int InMemoryHostingTokenStore::callCount(Operation operation) const
{
    std::lock_guard lock(mutex_);
    auto it = calls_.find(operation);
    return it == calls_.end() ? 0 : it->second;
}

void InMemoryHostingTokenStore::hold(Operation operation)
{
    std::lock_guard lock(mutex_);
    held_.insert(operation);
}

void InMemoryHostingTokenStore::release(Operation operation)
{
    {
        std::lock_guard lock(mutex_);
        held_.erase(operation);
    }
    // Signalled with the mutex already free, so a woken thread can take it at once. All waiters
    // are woken because calls of different operations share this condition variable.
    released_.notify_all();
}

void InMemoryHostingTokenStore::releaseAll()
{
    {
        std::lock_guard lock(mutex_);
        held_.clear();
    }
    released_.notify_all();
}

int InMemoryHostingTokenStore::waitingCount(Operation operation) const
{
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(operation);
    return it == waiting_.end() ? 0 : it->second;
}

void InMemoryHostingTokenStore::waitWhileHeld(std::unique_lock<std::mutex>& lock, Operation operation)
{
    if (!held_.count(operation)) return;
    ++waiting_[operation];
    // Waiting gives up the mutex, so other threads can still call release or waitingCount. The
    // condition is checked again on waking: releasing copy leaves a held update asleep.
    released_.wait(lock, [this, operation] { return !held_.count(operation); });
    --waiting_[operation];
}

std::optional<int> InMemoryHostingTokenStore::forced(Operation operation)
{
    // Needs mutex_ locked by the calling operation. Counting comes after the hold, so a call still
    // waiting shows in waitingCount and not yet here; calls with a forced answer count too.
    ++calls_[operation];
    auto it = statuses_.find(operation);
    if (it == statuses_.end()) return std::nullopt;
    return it->second;
}

int InMemoryHostingTokenStore::updateItem(const std::string& account, const std::string& data)
{
    std::unique_lock lock(mutex_);
    waitWhileHeld(lock, Operation::update);
    // A forced status ends the call before the items are touched, so even a forced success stores
    // nothing.
    if (auto status = forced(Operation::update)) return *status;
    auto it = items_.find(account);
    if (it == items_.end()) return itemNotFound;
    it->second = data;
    return success;
}

int InMemoryHostingTokenStore::addItem(const std::string& account, const std::string& data)
{
    std::unique_lock lock(mutex_);
    waitWhileHeld(lock, Operation::add);
    if (auto status = forced(Operation::add)) return *status;
    // Overwrites an item that is already there instead of reporting a duplicate.
    items_[account] = data;
    return success;
}

int InMemoryHostingTokenStore::copyItem(const std::string& account, std::string& data)
{
    std::unique_lock lock(mutex_);
    waitWhileHeld(lock, Operation::copy);
    if (auto status = forced(Operation::copy)) return *status;
    auto it = items_.find(account);
    if (it == items_.end()) return itemNotFound;
    data = it->second;
    return success;
}

int InMemoryHostingTokenStore::deleteItem(const std::string& account)
{
    std::unique_lock lock(mutex_);
    waitWhileHeld(lock, Operation::remove);
    if (auto status = forced(Operation::remove)) return *status;
    return items_.erase(account) ? success : itemNotFound;
}

} // namespace tandril
