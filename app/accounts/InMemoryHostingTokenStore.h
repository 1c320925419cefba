#pragma once

// Tokens in memory, for tests and the gallery: the same item flow as the keychain, with
// statuses that a test can make an operation answer.

#include "app/accounts/HostingTokenStore.h"

#include <map>
#include <mutex>
#include <optional>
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

protected:
    int updateItem(const std::string& account, const std::string& data) override;
    int addItem(const std::string& account, const std::string& data) override;
    int copyItem(const std::string& account, std::string& data) override;
    int deleteItem(const std::string& account) override;

private:
    std::optional<int> forced(Operation operation);

    mutable std::mutex mutex_;
    std::map<std::string, std::string> items_;
    std::map<Operation, int> statuses_;
    std::map<Operation, int> calls_;
};

} // namespace tandril
