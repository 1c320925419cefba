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

std::optional<int> InMemoryHostingTokenStore::forced(Operation operation)
{
    ++calls_[operation];
    auto it = statuses_.find(operation);
    if (it == statuses_.end()) return std::nullopt;
    return it->second;
}

int InMemoryHostingTokenStore::updateItem(const std::string& account, const std::string& data)
{
    std::lock_guard lock(mutex_);
    if (auto status = forced(Operation::update)) return *status;
    auto it = items_.find(account);
    if (it == items_.end()) return itemNotFound;
    it->second = data;
    return success;
}

int InMemoryHostingTokenStore::addItem(const std::string& account, const std::string& data)
{
    std::lock_guard lock(mutex_);
    if (auto status = forced(Operation::add)) return *status;
    items_[account] = data;
    return success;
}

int InMemoryHostingTokenStore::copyItem(const std::string& account, std::string& data)
{
    std::lock_guard lock(mutex_);
    if (auto status = forced(Operation::copy)) return *status;
    auto it = items_.find(account);
    if (it == items_.end()) return itemNotFound;
    data = it->second;
    return success;
}

int InMemoryHostingTokenStore::deleteItem(const std::string& account)
{
    std::lock_guard lock(mutex_);
    if (auto status = forced(Operation::remove)) return *status;
    return items_.erase(account) ? success : itemNotFound;
}

} // namespace tandril
