/*
 * Pictures the hosting accounts pane and the account connection sheet with no network access. Each
 * entry keeps its accounts in a file under the gallery context's path and its tokens in memory,
 * and builds its connection model on offlineServices(). The removal or connection attempt is
 * started first. pumpUntil() then runs the event loop until its outcome can be read from the view
 * or the model, so that the picture shows the settled state.
 */
#include "gallery/Gallery.h"

#include "app/accounts/AccountConnectionModel.h"
#include "app/accounts/AccountConnectionView.h"
#include "app/accounts/AccountsSettingsView.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/accounts/InMemoryHostingTokenStore.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "core/WorkspacePreferences.h"
#include "services/hosting/HostingError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

namespace tandril::gallery {
namespace {

// Connection services that never leave the machine: the program is found, the service says
// who the account is, the terminal opens nothing.
AccountConnectionModel::Services offlineServices(std::shared_ptr<HostingTokenStore> tokens, bool programFound)
{
    // Whatever is requested, and for whichever account, the reply is the same login with status
    // 200.
    auto cache = std::make_shared<HostingResponseCache>(
        [](const HostingAccount&, const std::string&, const std::optional<std::string>&,
           const HostingTransport::Headers&, std::stop_token) {
            return HostingResponse(R"({"login":"octocat"})", 200, {});
        },
        [] { return Date(std::chrono::system_clock::now()); });
    // The two empty members are the functions assigned below.
    AccountConnectionModel::Services services{HostingClient(cache), std::move(tokens), {}, {}};
    // A missing program is reported by throwing, not by an empty path. When found, the name is
    // simply put under /usr/bin ("gh" gives "/usr/bin/gh") without looking at the disk.
    services.resolveProgram = [programFound](const std::string& name, std::stop_token) -> std::string {
        if (!programFound) throw std::runtime_error("not found");
        return "/usr/bin/" + name;
    };
    services.openInTerminal = [](const std::string&, ChatTerminalApplication, std::stop_token) {};
    return services;
}

// Returns at once if the condition already holds. After 3000 ms it gives up without telling the
// caller, which then goes on with whatever state there is.
void pumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::shared_ptr<SharedValue> preferences()
{
    return SharedValue::forKey(std::make_shared<InMemoryKey<WorkspacePreferences>>(
        QStringLiteral("gallery-accounts-preferences"), WorkspacePreferences{}));
}

Registrar pane("accounts-pane", [](Context& context) -> Rendering {
    auto accounts = sharedHostingAccounts(hostingAccountsFileURL(context.path("accounts").toStdString()));
    HostingAccount github{Uuid::random(), HostingService::github, "github.com", "octocat", HostingAccount::Method::cli};
    HostingAccount gitlab{Uuid::random(), HostingService::gitlab, "gitlab.corp.example", "tanuki",
                          HostingAccount::Method::token};
    // Both accounts must be stored before the removal below, whose wait counts on finding two
    // rows.
    accounts->set(HostingAccounts{github, gitlab});
    auto tokens = std::make_shared<InMemoryHostingTokenStore>();
    tokens->save("glpat-gallery", gitlab.id);
    // The keyring refuses: removing the token account fails and the pane says why.
    tokens->setStatus(InMemoryHostingTokenStore::Operation::remove, -25293);
    // The factory holds the stores by shared pointer, so they outlive this function for as long as
    // the view keeps the factory.
    auto view = std::make_unique<AccountsSettingsView>(
        accounts, sharedPendingHostingAccountSetup(), tokens,
        [accounts, tokens](const HostingAccountSetup& setup) {
            return std::make_unique<AccountConnectionModel>(setup, accounts, preferences(),
                                                            offlineServices(tokens, true));
        });
    view->removeAccount(gitlab);
    // The refused removal must leave both rows in place, so the wait asks for the error and for
    // two rows.
    pumpUntil([&] { return view->error().has_value() && view->rows().size() == 2; });
    return view;
}, QSize(620, 380));

std::unique_ptr<QWidget> sheet(Context& context, HostingAccount::Method method, bool programFound,
                               std::optional<std::string> message)
{
    auto accounts = sharedHostingAccounts(hostingAccountsFileURL(context.path("sheet").toStdString()));
    auto tokens = std::make_shared<InMemoryHostingTokenStore>();
    // The view needs the model in its constructor, so the model starts without a parent and is
    // handed to the view just after.
    auto* model = new AccountConnectionModel(
        HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt}, accounts,
        preferences(), offlineServices(tokens, programFound));
    model->setMethod(method);
    auto view = std::make_unique<AccountConnectionView>(model);
    model->setParent(view.get());
    if (message) {
        // The host carries a path, and is set before connect() so that the attempt uses it.
        model->setHost("github.com/octocat");
        model->connect();
    }
    view->show();
    // Without a program the resolver throws and no executable is to be expected; waiting for one
    // would use up the full 3000 ms.
    pumpUntil([&] { return !model->isWorking() && (!programFound || model->executable()); });
    return view;
}

Registrar cliSheet("account-connection-sheet", [](Context& context) -> Rendering {
    return sheet(context, HostingAccount::Method::cli, true, std::nullopt);
});

Registrar tokenSheet("account-connection-sheet-token", [](Context& context) -> Rendering {
    return sheet(context, HostingAccount::Method::token, false, std::string("invalid host"));
});

} // namespace
} // namespace tandril::gallery
