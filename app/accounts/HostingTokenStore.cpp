/*
 * Runs the save, read and remove flow on top of four backend hooks that answer integer statuses: a
 * missing item is handled where it is expected, and the status left at the end goes through
 * checkStatus, which throws.
 */
#include "app/accounts/HostingTokenStore.h"

#include "app/ui/AppText.h"
#include "core/UnicodeText.h"
#include "core/UnicodeText.h"

namespace tandril {

KeychainError::KeychainError(int status)
    : std::runtime_error(appText("accountKeychainFailed",
                                 {static_cast<std::int64_t>(status)})
                             .toStdString()),
      status_(status)
{
}

void HostingTokenStore::checkStatus(int status)
{
    if (status != success) throw KeychainError(status);
}

void HostingTokenStore::save(const std::string& token, const Uuid& accountID)
{
    const std::string account = itemAccount(accountID);
    int status = updateItem(account, token);
    // An existing item keeps what it was created with; only its data changes.
    if (status == itemNotFound) status = addItem(account, token);
    // This is the status of the last call made: after an add it is the add's result, and the
    // update's itemNotFound is gone.
    checkStatus(status);
}

std::optional<std::string> HostingTokenStore::read(const Uuid& accountID)
{
    std::string data;
    int status = copyItem(itemAccount(accountID), data);
    if (status == itemNotFound) return std::nullopt;
    checkStatus(status);
    // The caller sees such data as no token at all, while the item itself stays stored.
    if (!isValidUtf8(data)) return std::nullopt;
    return data;
}

void HostingTokenStore::remove(const Uuid& accountID)
{
    int status = deleteItem(itemAccount(accountID));
    if (status == itemNotFound) return;
    checkStatus(status);
}

} // namespace tandril
