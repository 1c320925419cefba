#pragma once

// The Accounts pane of the settings window: the connected GitHub and GitLab accounts, one row
// each with Manage and Remove, an add button, and the connection sheet for adding, managing
// and for set-up requests that other parts of the window leave in the pending setup.

#include "app/accounts/HostingAccountsStore.h"
#include "app/accounts/HostingTokenStore.h"
#include "app/workspace/persistence/SharedValue.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tandril {

class RenderScheduler;
class AccountConnectionModel;
class AccountConnectionView;

class AccountsSettingsView : public QWidget {
    Q_OBJECT
public:
    // Makes the model of one connection sheet, with a hosting client of its own.
    using ConnectionModelFactory = std::function<std::unique_ptr<AccountConnectionModel>(const HostingAccountSetup&)>;

    AccountsSettingsView(std::shared_ptr<SharedValue> accounts, std::shared_ptr<SharedValue> pendingSetup,
                         std::shared_ptr<HostingTokenStore> tokens, ConnectionModelFactory makeConnection,
                         QWidget* parent = nullptr);
    ~AccountsSettingsView() override;

    // The pane over the process's shared accounts list, pending setup and workspace
    // preferences, with the desktop's keyring, program look-up and terminal launcher.
    static AccountsSettingsView* live(std::shared_ptr<HostingTokenStore> tokens, QWidget* parent = nullptr);

    void addAccount();
    void manageAccount(const HostingAccount& account);
    // Deletes the account's token (none is fine), then the account; a keychain failure keeps it.
    void removeAccount(const HostingAccount& account);

    // State the tests read.
    AccountConnectionModel* connection() const { return connection_.get(); }
    AccountConnectionView* sheet() const { return sheet_; }
    const std::optional<std::string>& error() const { return error_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QPushButton* addButton() const { return add_; }
    // The row widgets in list order.
    QList<QWidget*> rows() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void present(const HostingAccountSetup& setup);
    void takePendingSetup();
    void render();
    QWidget* makeRow(const HostingAccount& account);

    std::shared_ptr<SharedValue> accounts_;
    std::shared_ptr<SharedValue> pendingSetup_;
    std::shared_ptr<HostingTokenStore> tokens_;
    ConnectionModelFactory makeConnection_;
    std::unique_ptr<AccountConnectionModel> connection_;
    QPointer<AccountConnectionView> sheet_;
    std::optional<std::string> error_;
    std::optional<Uuid> lastPendingID_;
    bool watchingPending_ = false;
    RenderScheduler* renders_;
    HostingAccounts shownAccounts_;
    bool rowsBuilt_ = false;

    QVBoxLayout* rowsLayout_;
    QLabel* empty_;
    QPushButton* add_;
    QLabel* errorLabel_;
};

} // namespace tandril
