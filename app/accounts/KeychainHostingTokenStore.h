#pragma once

// Hosting tokens in the desktop keyring through QtKeychain (the Secret Service). The plaintext
// fallback stays off: without a keyring every operation fails with a keychain error, and no
// token is ever written to a file.
//
// QtKeychain's jobs live on the main thread's event loop, so each blocking operation posts its
// job there and waits for the answer on the calling worker thread.

#include "app/accounts/HostingTokenStore.h"

namespace tandril {

class KeychainHostingTokenStore final : public HostingTokenStore {
protected:
    int updateItem(const std::string& account, const std::string& data) override;
    int addItem(const std::string& account, const std::string& data) override;
    int copyItem(const std::string& account, std::string& data) override;
    int deleteItem(const std::string& account) override;
};

} // namespace tandril
