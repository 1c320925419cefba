/*
 * Wires the connection model to fakes that record what they are asked and can be told to wait or
 * fail. AccountsFixture holds the fakes by shared pointer and passes them to each model it builds,
 * while the callbacks keep references of their own, so late work still finds them alive. Each fake
 * has a mutex, because a test drives it while a worker may be calling it.
 */
#pragma once

// What the accounts tests share: a temporary accounts file, in-memory preferences and tokens,
// and a hosting client whose service answers from the test.

#include "app/accounts/AccountConnectionModel.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/accounts/InMemoryHostingTokenStore.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/WorkspacePreferences.h"
#include "services/hosting/HostingClient.h"
#include "services/hosting/HostingError.h"

#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tandril::testing {

struct FakeHostingService {
    std::mutex mutex;
    std::condition_variable opened;
    // While true, calls wait until open() or a stop request. Set it, like answer, before a call
    // starts: the tests write both without the lock.
    bool gated = false;
    std::atomic<int> calls{0};
    std::optional<std::string> lastToken;
    // The answer to "user" for the account's method and token.
    std::function<HostingResponse(const HostingAccount&, const std::optional<std::string>&)> answer =
        [](const HostingAccount&, const std::optional<std::string>&) {
            return HostingResponse(R"({"login":"octo"})", 200, {});
        };

    void open()
    {
        // Changing the flag under the mutex keeps a call from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(mutex);
        gated = false;
        opened.notify_all();
    }

    // Pass the shared pointer that owns this object: the client's callback keeps it, so the fake
    // lives as long as that callback does.
    HostingClient client(const std::shared_ptr<FakeHostingService>& self)
    {
        auto cache = std::make_shared<HostingResponseCache>(
            [self](const HostingAccount& account, const std::string&, const std::optional<std::string>& token,
                   const HostingTransport::Headers&, std::stop_token stop) {
                ++self->calls;
                // This must be registered before the lock below is taken. If a stop was already
                // requested, the callback runs at once on this thread and would deadlock on a
                // mutex held here. On the way out the order is reversed, so the lock is free
                // before the callback's destructor waits for a run under way.
                std::stop_callback wake(stop, [self] {
                    std::lock_guard lock(self->mutex);
                    self->opened.notify_all();
                });
                std::unique_lock lock(self->mutex);
                self->lastToken = token;
                self->opened.wait(lock, [&] { return !self->gated || stop.stop_requested(); });
                // Checked after every wait, so a cancelled call gives no answer even if the gate
                // was opened too.
                if (stop.stop_requested()) throw HostingCancelled();
                // Copied under the lock and called without it, so a slow or throwing answer does
                // not hold up other calls.
                auto answer = self->answer;
                lock.unlock();
                return answer(account, token);
            },
            [] { return Date(std::chrono::system_clock::now()); });
        return HostingClient(cache);
    }
};

// The command-line program and the terminal, shared with work that may outlive a test.
struct FakePrograms {
    std::mutex mutex;
    bool found = true;
    std::optional<std::string> terminalFailure;
    std::vector<std::string> lookups;
    // Grows together with openedIn: entry i of one belongs to entry i of the other, and opened()
    // pairs them by index.
    std::vector<std::string> openedLines;
    std::vector<ChatTerminalApplication> openedIn;

    // The fakes run on worker threads: the tests read and change them only through these.
    void setFound(bool value)
    {
        std::lock_guard lock(mutex);
        found = value;
    }
    void failTerminal(std::string message)
    {
        std::lock_guard lock(mutex);
        terminalFailure = std::move(message);
    }
    std::size_t lookupCount()
    {
        std::lock_guard lock(mutex);
        return lookups.size();
    }
    std::vector<std::pair<std::string, ChatTerminalApplication>> opened()
    {
        std::lock_guard lock(mutex);
        std::vector<std::pair<std::string, ChatTerminalApplication>> made;
        for (std::size_t i = 0; i < openedLines.size(); ++i) made.emplace_back(openedLines[i], openedIn[i]);
        return made;
    }
};

class AccountsFixture {
public:
    AccountsFixture()
    {
        // Shared values are found by key and the preferences key is the same in each test, so
        // without a reset one test's settings could reach the next.
        SharedValue::resetAll();
        accounts = sharedHostingAccounts(hostingAccountsFileURL(folder.path().toStdString()));
        preferences = SharedValue::forKey(std::make_shared<InMemoryKey<WorkspacePreferences>>(
            QStringLiteral("accounts-tests-preferences"), WorkspacePreferences{}));
    }
    ~AccountsFixture()
    {
        // Nothing may stay waiting on a held keyring after a test, whatever it asserted.
        tokens->releaseAll();
        SharedValue::resetAll();
    }

    AccountConnectionModel::Services services()
    {
        AccountConnectionModel::Services made{service->client(service), tokens, {}, {}};
        made.resolveProgram = [programs = programs](const std::string& name, std::stop_token) -> std::string {
            std::lock_guard lock(programs->mutex);
            // Noted before the check, so lookups that fail are counted as well.
            programs->lookups.push_back(name);
            if (!programs->found) throw std::runtime_error("not found");
            // The apostrophe in the path shows up any command line that is put together without
            // quoting.
            return "/opt/o'brien/bin/" + name;
        };
        made.openInTerminal = [programs = programs](const std::string& line, ChatTerminalApplication application,
                                                    std::stop_token) {
            std::lock_guard lock(programs->mutex);
            // Throws before anything is recorded, so opened() lists only the lines that got their
            // terminal.
            if (programs->terminalFailure) throw std::runtime_error(*programs->terminalFailure);
            programs->openedLines.push_back(line);
            programs->openedIn.push_back(application);
        };
        return made;
    }

    std::unique_ptr<AccountConnectionModel> model(const HostingAccountSetup& setup)
    {
        // Each model gets its own services over the same fakes, so two models compete for one list
        // and one token store.
        return std::make_unique<AccountConnectionModel>(setup, accounts, preferences, services());
    }

    HostingAccounts storedAccounts() const { return hostingAccounts(*accounts); }
    void store(HostingAccounts list) { accounts->set(std::move(list)); }

    // Declared first and so destroyed last, after the fixture has let go of the accounts value
    // kept in it.
    QTemporaryDir folder;
    std::shared_ptr<SharedValue> accounts;
    std::shared_ptr<SharedValue> preferences;
    std::shared_ptr<InMemoryHostingTokenStore> tokens = std::make_shared<InMemoryHostingTokenStore>();
    std::shared_ptr<FakeHostingService> service = std::make_shared<FakeHostingService>();
    std::shared_ptr<FakePrograms> programs = std::make_shared<FakePrograms>();
};

} // namespace tandril::testing
