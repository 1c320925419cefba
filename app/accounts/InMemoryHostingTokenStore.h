#pragma once

// Tokens in memory, for tests and the gallery: the same item flow as the keychain, with
// statuses that a test can make an operation answer, and operations it can hold back.

#include "app/accounts/HostingTokenStore.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tandril {

class InMemoryHostingTokenStore final : public HostingTokenStore {
public:
    enum class Operation { update, add, copy, remove };

    // Every later call of `operation` answers `status` (until cleared with nullopt).
    void setStatus(Operation operation, std::optional<int> status);
    // Raw item data, bypassing the flow (for items that are not UTF-8, for instance).
    void putItem(const Uuid& accountID, std::string data);
    std::optional<std::string> item(const Uuid& accountID) const;
    std::size_t itemCount() const;
    int callCount(Operation operation) const;
    // Calls of a held operation wait until it is released: a keyring that answers late.
    void hold(Operation operation);
    void release(Operation operation);
    void releaseAll();
    // Calls of `operation` waiting for their release now.
    int waitingCount(Operation operation) const;

protected:
    int updateItem(const std::string& account, const std::string& data) override;
    int addItem(const std::string& account, const std::string& data) override;
    int copyItem(const std::string& account, std::string& data) override;
    int deleteItem(const std::string& account) override;

private:
    std::optional<int> forced(Operation operation);
    void waitWhileHeld(std::unique_lock<std::mutex>& lock, Operation operation);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    std::map<Operation, int> statuses_;
    std::map<Operation, int> calls_;
    std::set<Operation> held_;
    std::map<Operation, int> waiting_;
    std::condition_variable released_;
};

} // namespace tandril
