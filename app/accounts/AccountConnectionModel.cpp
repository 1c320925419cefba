/*
 * Holds the state of an account form and runs its slow steps in the background, with results
 * handled in callbacks. A connect validates the host, asks the hosting client for the account's
 * name, changes the keyring, and last of all writes the shared account list; if that write does
 * not take place, the keyring change is undone. isWorking_ admits one connect or sign-in at a
 * time, while the program look-up runs independently of it. cancel() sets isDismissed_, which
 * callbacks check because a result may arrive after the form is gone.
 */
#include "app/accounts/AccountConnectionModel.h"

#include "app/accounts/HostingOperations.h"
#include "app/concurrency/Background.h"
#include "app/launching/TerminalCommandLauncher.h"
#include "app/ui/AppText.h"
#include "core/UnicodeText.h"
#include "core/WorkspacePreferences.h"
#include "services/UserShellEnvironment.h"
#include "services/hosting/HostingError.h"
#include "services/tools/ToolDiscoveryService.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace tandril {

namespace {

// Wraps the text in single quotes, where the shell expands nothing. A single quote inside closes
// the quoting, is added within double quotes, and opens it again: it's becomes 'it'"'"'s'. Empty
// text gives '', which is still one word.
std::string quotedForShell(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\"'\"'";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string duplicateHostText()
{
    return appText("accountHostAlreadyConnected").toStdString();
}

// Whether an account other than the managed one has this host.
bool isHostTaken(const HostingAccounts& accounts, const std::string& host, const std::optional<Uuid>& managed)
{
    return std::any_of(accounts.begin(), accounts.end(), [&](const HostingAccount& account) {
        // The managed account is skipped so that it can be connected again on its own host; with
        // no managed account, every entry counts.
        return isSameHost(account.host, host) && (!managed || account.id != *managed);
    });
}

// What the keyring step of a connect changed: the new account's item, and the managed account's
// items it removed with their data, so that an abandoned connect can put everything back.
struct KeyringChange {
    // Set only after the save went through; stays empty for an account without a token.
    std::optional<Uuid> saved;
    // The data is empty where the keyring held no item for that account. Such an entry still makes
    // isEmpty() false.
    std::vector<std::pair<Uuid, std::optional<std::string>>> removed;

    bool isEmpty() const { return !saved && removed.empty(); }
};

// Best effort: the connect that made the change is over, and nobody is left to tell of a failure.
void undoKeyringChange(HostingTokenStore& tokens, const KeyringChange& change)
{
    try {
        // Each step has its own try block, so a failure in one does not keep the others from being
        // undone.
        if (change.saved) tokens.remove(*change.saved);
    } catch (const KeychainError&) {
    }
    for (const auto& [id, data] : change.removed) {
        try {
            // Without data there was no item before, so there is nothing to write back.
            if (data) tokens.save(*data, id);
        } catch (const KeychainError&) {
        }
    }
}

} // namespace

AccountConnectionModel::Services AccountConnectionModel::Services::live(std::shared_ptr<HostingTokenStore> tokens)
{
    Services services{HostingClient(), std::move(tokens), {}, {}};
    // The stop token is not used: a cancelled look-up runs to its end, and the callback in
    // refreshExecutable() discards its result.
    services.resolveProgram = [](const std::string& name, std::stop_token) {
        // The user's own terminal settings play no part in finding the program.
        return ToolDiscoveryService(TerminalSettings{}, UserShellEnvironment::shared()).resolveCommand(name);
    };
    services.openInTerminal = [](const std::string& commandLine, ChatTerminalApplication terminal, std::stop_token) {
        TerminalCommandLauncher::live().open(commandLine, terminal);
    };
    return services;
}

AccountConnectionModel::AccountConnectionModel(const HostingAccountSetup& setup, std::shared_ptr<SharedValue> accounts,
                                               std::shared_ptr<SharedValue> workspacePreferences, Services services,
                                               QObject* parent)
    : QObject(parent),
      accounts_(std::move(accounts)),
      workspacePreferences_(std::move(workspacePreferences)),
      services_(std::move(services)),
      service_(setup.service),
      host_(setup.host),
      method_(setup.account ? setup.account->method : HostingAccount::Method::cli),
      existing_(setup.account)
{
    // Qualified because this class's own connect() hides QObject::connect().
    QObject::connect(accounts_.get(), &SharedValue::valueChanged, this, &AccountConnectionModel::changed);
}

AccountConnectionModel::~AccountConnectionModel()
{
    // Keyring work started by finishConnect() belongs to the application and outlives the model;
    // its callback finds the model gone and puts the keyring back.
    operation_.cancel();
    lookup_.cancel();
}

ChatTerminalApplication AccountConnectionModel::terminalApplication() const
{
    // Read at each call, so a changed preference applies to the next sign-in.
    return workspacePreferences_->get<WorkspacePreferences>().terminalSettings.chatTerminalApplication;
}

void AccountConnectionModel::setService(HostingService service)
{
    // As in the other setters, an unchanged value emits nothing, so a view that writes its fields
    // back on changed() does not loop.
    if (service == service_) return;
    const HostingService old = service_;
    service_ = service;
    // Compared with the old service's default, so a host the user typed survives the switch.
    if (host_ == defaultHost(old)) host_ = std::string(defaultHost(service));
    // The path belongs to the old service's program. No new look-up starts here; the caller has to
    // call refreshExecutable().
    executable_.reset();
    message_.reset();
    emit changed();
}

void AccountConnectionModel::setHost(const std::string& host)
{
    if (host == host_) return;
    host_ = host;
    // The message may have been about the previous host.
    message_.reset();
    emit changed();
}

void AccountConnectionModel::setMethod(HostingAccount::Method method)
{
    if (method == method_) return;
    method_ = method;
    emit changed();
}

void AccountConnectionModel::setToken(const std::string& token)
{
    if (token == token_) return;
    token_ = token;
    emit changed();
}

void AccountConnectionModel::setMessage(std::optional<std::string> message, bool isError)
{
    // Both parts are compared, since the same text can change from a notice to an error.
    if (message == message_ && isError == messageIsError_) return;
    messageIsError_ = isError;
    message_ = std::move(message);
    emit changed();
}

void AccountConnectionModel::setWorking(bool working)
{
    if (working == isWorking_) return;
    isWorking_ = working;
    emit changed();
}

std::optional<std::string> AccountConnectionModel::duplicateHostMessage(const std::string& host) const
{
    // When an account is being managed, its id is exempted from the duplicate check.
    const std::optional<Uuid> managed = existing_ ? std::optional<Uuid>(existing_->id) : std::nullopt;
    if (!isHostTaken(hostingAccounts(*accounts_), host, managed)) return std::nullopt;
    return duplicateHostText();
}

bool AccountConnectionModel::canConnect() const
{
    if (isWorking_) return false;
    try {
        // Uses the validated form of the host, the same one connect() checks, so the button and
        // the connect agree on duplicates.
        if (duplicateHostMessage(HostingClient::validatedHost(host_))) return false;
    } catch (const HostingError&) {
        // An invalid host does not disable Connect: pressing it shows why.
    }
    if (method_ == HostingAccount::Method::cli) return true;
    // A token of nothing but whitespace counts as missing, because connect() trims it the same
    // way.
    return !trimmingWhitespaceAndNewlines(token_).empty();
}

Task AccountConnectionModel::refreshExecutable()
{
    lookup_.cancel();
    // The path is cleared before the search, so until a result lands signInWithCLI() finds no
    // program and opens nothing.
    if (executable_) {
        executable_.reset();
        emit changed();
    }
    const HostingService requested = service_;
    Task task;
    // Keeps a handle to this look-up, so the next refresh, cancel() or the destructor can cancel
    // it and the callback sees that through its own copy.
    lookup_ = task;
    runInBackground<std::string>(
        this,
        [resolve = services_.resolveProgram, name = std::string(cliName(requested))](std::stop_token stop) {
            return resolve(name, stop);
        },
        [this, task, requested](Outcome<std::string> outcome) {
            // Drops a result that a newer look-up has replaced, that comes after dismissal, or
            // that is for a service no longer selected. Switching service does not cancel the
            // look-up, hence the last test.
            if (task.isCancelled() || isDismissed_ || service_ != requested) return;
            std::optional<std::string> found = outcome.value;
            if (found != executable_) {
                executable_ = found;
                emit changed();
            }
        },
        WorkPriority::userInitiated, task);
    return task;
}

void AccountConnectionModel::fail(const std::exception_ptr& error, const Task& task)
{
    // Cancellation is no error to show, whether it arrives as the error itself or as the state of
    // the task or form. The working flag below is cleared in every case, or the form would stay
    // locked.
    if (!isHostingCancellation(error) && !isDismissed_ && !task.isCancelled()) {
        setMessage(describeError(error), true);
    }
    setWorking(false);
}

Task AccountConnectionModel::connect(std::function<void(bool)> done)
{
    // Makes an empty callback harmless. finishConnect() calls its callback without a check and
    // relies on being given this wrapper.
    auto report = [done](bool stored) {
        if (done) done(stored);
    };
    // A refused call answers at once with false and leaves the running operation and its message
    // untouched.
    if (isWorking_ || isDismissed_) {
        report(false);
        return Task::finished();
    }
    Task task;
    setWorking(true);
    setMessage(std::nullopt, false);

    std::string host;
    try {
        host = HostingClient::validatedHost(host_);
        // Thrown so that a duplicate takes the same path as an invalid host: message, done(false),
        // finished task.
        if (auto duplicate = duplicateHostMessage(host)) throw HostingError::message(*duplicate);
    } catch (...) {
        fail(std::current_exception(), task);
        report(false);
        task.finish();
        return task;
    }
    // A new id even when an account is being managed, so saving the new token cannot overwrite the
    // old account's keyring item. The user name stays empty until the service has answered.
    HostingAccount account{Uuid::random(), service_, host, "", method_};
    std::optional<std::string> token;
    // Text left in the token field is ignored when the method is cli.
    if (method_ == HostingAccount::Method::token) token = trimmingWhitespaceAndNewlines(token_);

    Task lookup;
    // The network step has its own task because the returned one must stay open through the
    // keyring step too; cancelling the outer one is passed on to it.
    task.onCancel([lookup] { lookup.cancel(); });
    runInBackground<std::string>(
        this,
        [client = services_.client, account, token](std::stop_token stop) {
            return client.accountName(account, token, stop);
        },
        [this, task, account, token, report](Outcome<std::string> outcome) mutable {
            // A success that arrives after cancellation is treated as a cancellation, so it ends
            // without a message and nothing is stored.
            if (!outcome.succeeded() || task.isCancelled()) {
                fail(outcome.succeeded() ? std::make_exception_ptr(CancellationError()) : outcome.error, task);
                report(false);
                task.finish();
                return;
            }
            // cancel() stops only the task handed to setOperation(), so a connect that was not
            // registered there is caught by this flag.
            if (isDismissed_) {
                setWorking(false);
                report(false);
                task.finish();
                return;
            }
            account.username = *outcome.value;
            // The list may have changed while the service was answering. Checking again here
            // avoids touching the keyring for a host that is already taken.
            if (auto duplicate = duplicateHostMessage(account.host)) {
                fail(std::make_exception_ptr(HostingError::message(*duplicate)), task);
                report(false);
                task.finish();
                return;
            }
            finishConnect(account, token, task, report);
        },
        WorkPriority::userInitiated, lookup);
    return task;
}

void AccountConnectionModel::finishConnect(const HostingAccount& account, const std::optional<std::string>& token,
                                           const Task& task, std::function<void(bool)> done)
{
    std::vector<Uuid> replaced;
    if (existing_) {
        for (const auto& stored : hostingAccounts(*accounts_)) {
            // Only an account still in the list is replaced; if it was removed meanwhile, its
            // keyring item is left alone.
            if (stored.id == existing_->id) replaced.push_back(stored.id);
        }
    }
    const std::optional<Uuid> managed = existing_ ? std::optional<Uuid>(existing_->id) : std::nullopt;
    auto tokens = services_.tokens;
    // The keyring blocks, so it is asked off the main thread. The sheet may close meanwhile and
    // take this model with it, so the answer goes to the application: the account is stored
    // only while the model still wants it, else the keyring is put back as it was.
    QPointer<AccountConnectionModel> self(this);
    runInBackground<KeyringChange>(
        QCoreApplication::instance(),
        [tokens, account, token, replaced](std::stop_token) {
            KeyringChange change;
            try {
                if (token) {
                    // The new token goes in before old items are removed, so a failed save costs
                    // the managed account nothing.
                    tokens->save(*token, account.id);
                    change.saved = account.id;
                }
                for (const auto& id : replaced) {
                    // Read before removal, since the undo needs the data to restore the item.
                    auto data = tokens->read(id);
                    tokens->remove(id);
                    change.removed.emplace_back(id, std::move(data));
                }
            } catch (const KeychainError&) {
                // The first failure is the one worth showing.
                undoKeyringChange(*tokens, change);
                throw;
            }
            return change;
        },
        [self, tokens, task, account, managed, done](Outcome<KeyringChange> outcome) {
            if (!outcome.succeeded()) {
                // The worker has already undone its partial change by now, so only the report is
                // left.
                if (self) self->fail(outcome.error, task);
                done(false);
                task.finish();
                return;
            }
            // These two flags tell the outcomes apart: stored, host taken, or, with neither set, a
            // connect that was cancelled or whose form is gone.
            bool stored = false;
            bool taken = false;
            if (self && !self->isDismissed_ && !task.isCancelled()) {
                // The duplicate check and the change share one lock, so no other writer can add
                // the host between them.
                self->accounts_->withLock([&](SharedValue::Value& value) {
                    auto& list = std::any_cast<HostingAccounts&>(value);
                    // Another sheet may have connected this host while the keyring was busy.
                    if (isHostTaken(list, account.host, managed)) {
                        taken = true;
                        return;
                    }
                    // The new account replaces the managed one but goes to the end: managing A in
                    // [A, B] and connecting C gives [B, C].
                    if (managed) std::erase_if(list, [&](const HostingAccount& item) { return item.id == *managed; });
                    list.push_back(account);
                    stored = true;
                });
            }
            if (stored) {
                // self needs no check here, as stored is set only inside the branch that tested
                // it.
                self->setToken("");
                self->setWorking(false);
                done(true);
                task.finish();
                return;
            }
            // Shared by both endings below. A cancellation passes through fail() without a
            // message, while a taken host is shown.
            auto report = [self, task, taken, done] {
                if (self) {
                    self->fail(taken ? std::make_exception_ptr(HostingError::message(duplicateHostText()))
                                     : std::make_exception_ptr(CancellationError()),
                               task);
                }
                done(false);
                task.finish();
            };
            // With a cli account and nothing replaced, the keyring was not changed, so the failure
            // can be reported right away.
            if (outcome.value->isEmpty()) {
                report();
                return;
            }
            // The undo blocks as well and runs off the main thread. Reporting waits for it, so
            // done(false) comes only after the attempt to restore the keyring.
            runInBackground<bool>(
                QCoreApplication::instance(),
                [tokens, change = *outcome.value](std::stop_token) {
                    undoKeyringChange(*tokens, change);
                    return true;
                },
                [report](Outcome<bool>) { report(); }, WorkPriority::userInitiated);
        },
        WorkPriority::userInitiated);
}

// For the program /usr/bin/gh and a host H the line is '/usr/bin/gh' auth login --hostname 'H'
// --web. The quoting keeps a path with spaces in one piece.
std::string AccountConnectionModel::signInCommandLine(const std::string& executable, const std::string& host)
{
    return quotedForShell(executable) + " auth login --hostname " + quotedForShell(host) + " --web";
}

Task AccountConnectionModel::signInWithCLI()
{
    if (isWorking_ || isDismissed_) return Task::finished();
    // Taken once at the start, so the prompt shown afterwards names the terminal that was opened
    // even if the preference changes meanwhile.
    const ChatTerminalApplication terminal = terminalApplication();
    Task task;
    setWorking(true);
    std::string host;
    try {
        host = HostingClient::validatedHost(host_);
    } catch (...) {
        fail(std::current_exception(), task);
        task.finish();
        return task;
    }
    if (!executable_) {
        // The sheet shows the missing program and keeps its sign-in button disabled.
        setWorking(false);
        task.finish();
        return task;
    }
    Task launch;
    task.onCancel([launch] { launch.cancel(); });
    runInBackground<bool>(
        this,
        [open = services_.openInTerminal, line = signInCommandLine(*executable_, host), terminal](std::stop_token stop) {
            // The last point at which a cancel can keep the terminal from opening.
            if (stop.stop_requested()) throw CancellationError();
            open(line, terminal, stop);
            return true;
        },
        [this, task, terminal](Outcome<bool> outcome) {
            if (!outcome.succeeded()) {
                fail(outcome.error, task);
            } else {
                if (!task.isCancelled() && !isDismissed_) {
                    // A notice, not an error: success means only that the terminal was launched,
                    // and the user still has to sign in there.
                    setMessage(appText("accountFinishSignInPrompt",
                                       {std::string(displayName(terminal))})
                                   .toStdString(),
                               false);
                }
                setWorking(false);
            }
            task.finish();
        },
        WorkPriority::userInitiated, launch);
    return task;
}

void AccountConnectionModel::cancel()
{
    // Set before anything is cancelled, so a callback that runs from here on already sees the form
    // as dismissed. It is not reset, so the model accepts no further connect or sign-in.
    isDismissed_ = true;
    operation_.cancel();
    operation_ = Task::finished();
    lookup_.cancel();
    setToken("");
}

} // namespace tandril
