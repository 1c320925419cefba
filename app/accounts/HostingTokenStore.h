#pragma once

// Where the personal access tokens of hosting accounts live: one item per token account,
// service "io.corvell.Tandril.hosting", account = the account's id in canonical text, data =
// the token's UTF-8 bytes. The flow over item statuses is fixed here (save updates and adds
// when there is no item; a missing item is no error when reading or deleting); subclasses only
// talk to their backend. Accounts signed in through a command-line program have no item.
//
// The operations block: call them from the worker pool, never from the main thread.

#include "core/Uuid.h"

#include <optional>
#include <stdexcept>
#include <string>

namespace tandril {

// A keychain status other than success: its code, and the "accountKeychainFailed" text.
class KeychainError : public std::runtime_error {
public:
    explicit KeychainError(int status);
    int status() const { return status_; }

private:
    int status_;
};

class HostingTokenStore {
public:
    static constexpr const char* serviceName = "io.corvell.Tandril.hosting";
    static constexpr int success = 0;
    static constexpr int itemNotFound = -25300;
    // Statuses the desktop backends map their failures to.
    static constexpr int notAvailable = -25291;     // no keyring on this desktop
    static constexpr int authorizationFailed = -25293;
    static constexpr int userCanceled = -128;
    static constexpr int internalFailure = -26276;

    virtual ~HostingTokenStore() = default;

    void save(const std::string& token, const Uuid& accountID);
    // None when there is no item or its data is not UTF-8 text.
    std::optional<std::string> read(const Uuid& accountID);
    // Succeeds when there was no item.
    void remove(const Uuid& accountID);

    // Throws KeychainError for every status but success.
    static void checkStatus(int status);
    // The item's account attribute.
    static std::string itemAccount(const Uuid& accountID) { return accountID.toString(); }

protected:
    virtual int updateItem(const std::string& account, const std::string& data) = 0;
    virtual int addItem(const std::string& account, const std::string& data) = 0;
    virtual int copyItem(const std::string& account, std::string& data) = 0;
    virtual int deleteItem(const std::string& account) = 0;
};

} // namespace tandril
