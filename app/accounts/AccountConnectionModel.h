#pragma once

// The form behind the account connection sheet: what the user enters (service, host, method,
// token), the service's command-line program found on the login-shell search path, the web
// sign-in opened in the user's terminal, and the connect that verifies the account with the
// service, keeps a token in the keychain and writes the finished account into the shared
// list itself. One model per sheet; once the sheet is gone (`cancel`), no late result lands.

#include "app/accounts/HostingAccountsStore.h"
#include "app/accounts/HostingTokenStore.h"
#include "app/concurrency/Task.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/HostingAccount.h"
#include "core/TerminalApplication.h"
#include "services/hosting/HostingClient.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tandril {

class AccountConnectionModel : public QObject {
    Q_OBJECT
public:
    // What the model reaches outside itself; every operation blocks and runs off the main thread.
    struct Services {
        // Verifies the account (its own cache and transport per sheet).
        HostingClient client;
        std::shared_ptr<HostingTokenStore> tokens;
        // The full path of "gh" or "glab" on the login-shell search path of the default
        // terminal settings; throws when it is not there.
        std::function<std::string(const std::string& programName, std::stop_token)> resolveProgram;
        // Runs a shell command line in the chosen terminal application; throws with the
        // launcher's message.
        std::function<void(const std::string& commandLine, ChatTerminalApplication, std::stop_token)> openInTerminal;

        // A new hosting client, the login-shell search path of the default terminal settings
        // and the desktop's terminal launcher.
        static Services live(std::shared_ptr<HostingTokenStore> tokens);
    };

    AccountConnectionModel(const HostingAccountSetup& setup, std::shared_ptr<SharedValue> accounts,
                           std::shared_ptr<SharedValue> workspacePreferences, Services services,
                           QObject* parent = nullptr);
    ~AccountConnectionModel() override;

    HostingService service() const { return service_; }
    // A host still showing the old service's public host follows the new service's.
    void setService(HostingService service);
    const std::string& host() const { return host_; }
    void setHost(const std::string& host);
    HostingAccount::Method method() const { return method_; }
    void setMethod(HostingAccount::Method method);
    const std::string& token() const { return token_; }
    void setToken(const std::string& token);

    const std::optional<std::string>& message() const { return message_; }
    bool messageIsError() const { return messageIsError_; }
    bool isWorking() const { return isWorking_; }
    const std::optional<std::string>& executable() const { return executable_; }
    const std::optional<HostingAccount>& existing() const { return existing_; }
    bool isDismissed() const { return isDismissed_; }
    ChatTerminalApplication terminalApplication() const;

    // "accountHostAlreadyConnected" when another account (not the one managed) has this host.
    std::optional<std::string> duplicateHostMessage(const std::string& host) const;
    bool canConnect() const;

    // Looks the service's program up again; the task ends with the look-up.
    Task refreshExecutable();
    // Verifies and stores the account; `done` gets true when it was stored. Never fails:
    // failures end in `message`.
    Task connect(std::function<void(bool)> done = {});
    // Opens the program's web sign-in in the terminal; adds no account.
    Task signInWithCLI();
    // The sheet went away: no late result lands, the running operation stops, the token goes.
    void cancel();

    // The connect or sign-in the sheet started last; `cancel` stops it.
    void setOperation(Task operation) { operation_ = std::move(operation); }

    // The sign-in command line: the quoted program, " auth login --hostname ", the quoted
    // host and " --web"; each quoted text reaches the shell as one word.
    static std::string signInCommandLine(const std::string& executable, const std::string& host);

signals:
    void changed();

private:
    void setMessage(std::optional<std::string> message, bool isError);
    void setWorking(bool working);
    void fail(const std::exception_ptr& error, const Task& task);
    void finishConnect(const HostingAccount& account, const std::optional<std::string>& token, const Task& task,
                       std::function<void(bool)> done);

    std::shared_ptr<SharedValue> accounts_;
    std::shared_ptr<SharedValue> workspacePreferences_;
    Services services_;
    Task operation_ = Task::finished();
    Task lookup_ = Task::finished();
    HostingService service_;
    std::string host_;
    HostingAccount::Method method_;
    std::string token_;
    std::optional<std::string> message_;
    bool messageIsError_ = false;
    bool isWorking_ = false;
    std::optional<std::string> executable_;
    std::optional<HostingAccount> existing_;
    bool isDismissed_ = false;
};

} // namespace tandril
