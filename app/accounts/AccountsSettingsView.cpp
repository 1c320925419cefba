/*
 * Shows the shared accounts list as rows and runs at most one current connection sheet, together
 * with the model behind it. Add, Manage and pending requests all become a set-up value that goes
 * through present(), which builds the model with the injected factory and opens the sheet. Removal
 * runs in the background and edits the shared list only after it succeeds. Changes to that list
 * schedule render(), which rebuilds the rows. The sheet refers to a model owned here, so the order
 * in which the two are replaced and destroyed matters.
 */
#include "app/accounts/AccountsSettingsView.h"

#include "app/accounts/AccountConnectionModel.h"
#include "app/accounts/AccountConnectionView.h"
#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/ui/DestructiveAlert.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/RenderScheduler.h"
#include "app/ui/SecondaryLabel.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tandril {

namespace {

QString pair(const std::string& first, const std::string& second)
{
    return appText("metadataPair", {first, second});
}

} // namespace

AccountsSettingsView::AccountsSettingsView(std::shared_ptr<SharedValue> accounts,
                                           std::shared_ptr<SharedValue> pendingSetup,
                                           std::shared_ptr<HostingTokenStore> tokens,
                                           ConnectionModelFactory makeConnection, QWidget* parent)
    : QWidget(parent),
      accounts_(std::move(accounts)),
      pendingSetup_(std::move(pendingSetup)),
      tokens_(std::move(tokens)),
      makeConnection_(std::move(makeConnection)),
      renders_(new RenderScheduler([this] { render(); }, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);

    auto* section = new QGroupBox(appText("accountsSettingsTitle"), this);
    auto* sectionLayout = new QVBoxLayout(section);
    sectionLayout->setSpacing(10);
    rowsLayout_ = new QVBoxLayout;
    rowsLayout_->setSpacing(10);
    sectionLayout->addLayout(rowsLayout_);
    empty_ = new QLabel(appText("accountsEmptyDescription"), section);
    setTextColor(empty_, SharedColors::secondaryText());
    sectionLayout->addWidget(empty_);
    add_ = new QPushButton(appText("accountAddMenuItem"), section);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    sectionLayout->addLayout(addRow);
    layout->addWidget(section);

    auto* footer = new QLabel(appText("accountsConnectionDescription"),
                              this);
    footer->setWordWrap(true);
    setTextColor(footer, SharedColors::secondaryText());
    layout->addWidget(footer);

    errorLabel_ = new QLabel(this);
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    setTextColor(errorLabel_, SharedColors::failure());
    layout->addWidget(errorLabel_);
    layout->addStretch(1);

    connect(add_, &QPushButton::clicked, this, &AccountsSettingsView::addAccount);
    // Removals made here and changes by any other holder of the list arrive by the same signal, so
    // no caller has to update the rows itself.
    renders_->follow(accounts_.get(), &SharedValue::valueChanged);
    render();
}

AccountsSettingsView* AccountsSettingsView::live(std::shared_ptr<HostingTokenStore> tokens, QWidget* parent)
{
    auto accounts = sharedHostingAccounts(defaultHostingAccountsFileURL());
    auto preferences = sharedWorkspacePreferences();
    // The factory captures the shared pointers by value, which keeps those objects alive as long
    // as the pane can make models. Each model receives the same accounts object the pane follows.
    return new AccountsSettingsView(
        accounts, sharedPendingHostingAccountSetup(), tokens,
        [accounts, preferences, tokens](const HostingAccountSetup& setup) {
            // Every sheet verifies through a client (and cache) of its own.
            return std::make_unique<AccountConnectionModel>(setup, accounts, preferences,
                                                            AccountConnectionModel::Services::live(tokens));
        },
        parent);
}

// The sheet is a child widget, which Qt would delete only after this class's members, including
// the model, are gone. Deleting it here reverses that order. Disconnecting first keeps its
// finished handler from running on a pane that is being torn down.
AccountsSettingsView::~AccountsSettingsView()
{
    if (sheet_) {
        sheet_->disconnect(this);
        delete sheet_;
    }
}

void AccountsSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Listening starts at the first show, so a request made earlier waits until the pane is
    // visible. The signal for such a request has already passed, hence the direct call after
    // connecting.
    if (!watchingPending_) {
        watchingPending_ = true;
        connect(pendingSetup_.get(), &SharedValue::valueChanged, this, &AccountsSettingsView::takePendingSetup);
        takePendingSetup();
    }
}

// Handles each request once, by its id. For a request A the remembered id goes from empty to A,
// the sheet opens and the shared value is cleared. The signal for that clearing then finds no
// request, sets the remembered id back to empty and returns. With nothing pending at the start,
// both ids are empty and the method returns at once.
void AccountsSettingsView::takePendingSetup()
{
    auto setup = pendingHostingAccountSetup(*pendingSetup_);
    std::optional<Uuid> id = setup ? std::optional<Uuid>(setup->id) : std::nullopt;
    if (id == lastPendingID_) return;
    // Recorded before presenting and clearing, so a signal arriving during either step does not
    // open the same request again.
    lastPendingID_ = id;
    if (!setup) return;
    present(*setup);
    pendingSetup_->withLock([](SharedValue::Value& value) { value = std::optional<HostingAccountSetup>(); });
}

void AccountsSettingsView::addAccount()
{
    present(HostingAccountSetup{Uuid::random(), HostingService::github,
                                std::string(defaultHost(HostingService::github)), std::nullopt});
}

void AccountsSettingsView::manageAccount(const HostingAccount& account)
{
    // Passing the account along is what makes this a manage request; addAccount() leaves that part
    // empty.
    present(HostingAccountSetup{Uuid::random(), account.service, account.host, account});
}

void AccountsSettingsView::present(const HostingAccountSetup& setup)
{
    if (sheet_) {
        // A new request replaces the sheet on screen; its model goes with it.
        sheet_->disconnect(this);
        sheet_->reject();
        sheet_->deleteLater();
    }
    connection_ = makeConnection_(setup);
    sheet_ = new AccountConnectionView(connection_.get(), this);
    // The handler remembers which sheet and model it was made for and clears the members only if
    // they still refer to those. The model pointer serves for comparison alone and is never
    // dereferenced. Qt calls slots in connection order, so the sheet's own handler, connected in
    // its constructor, has already run.
    QPointer<AccountConnectionView> shown = sheet_;
    // The sheet has cancelled its model by now; nothing of the sheet reads it any more.
    connect(sheet_, &QDialog::finished, this, [this, shown, model = connection_.get()] {
        if (sheet_ == shown) sheet_ = nullptr;
        if (shown) shown->deleteLater();
        if (connection_.get() == model) connection_.reset();
    });
    sheet_->open();
}

// The background part works on copies of the store pointer and the id and does not touch the pane.
// The row stays in place until the token removal has succeeded.
void AccountsSettingsView::removeAccount(const HostingAccount& account)
{
    runInBackground<bool>(
        this,
        [tokens = tokens_, id = account.id](std::stop_token) {
            tokens->remove(id);
            return true;
        },
        [this, id = account.id](Outcome<bool> outcome) {
            if (!outcome.succeeded()) {
                error_ = describeError(outcome.error);
                // The error is not part of the shared list, so no change signal announces it and a
                // render must be requested. It stays visible until a later removal succeeds.
                renders_->schedule();
                return;
            }
            // Matches by id, not by position, since the list may have changed while the token was
            // being removed. If the account is already gone, nothing is erased.
            accounts_->withLock([&id](SharedValue::Value& value) {
                std::erase_if(std::any_cast<HostingAccounts&>(value),
                              [&id](const HostingAccount& item) { return item.id == id; });
            });
            error_.reset();
            renders_->schedule();
        },
        WorkPriority::userInitiated);
}

// Reads the layout instead of the child widgets, so rows already taken out but still awaiting
// deletion are not returned.
QList<QWidget*> AccountsSettingsView::rows() const
{
    QList<QWidget*> widgets;
    for (int index = 0; index < rowsLayout_->count(); ++index) {
        if (auto* widget = rowsLayout_->itemAt(index)->widget()) widgets.append(widget);
    }
    return widgets;
}

QWidget* AccountsSettingsView::makeRow(const HostingAccount& account)
{
    // Created without a parent; adding it to the rows layout gives it one.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* labels = new QVBoxLayout;
    labels->setSpacing(4);
    auto* title = new QLabel(pair(std::string(displayName(account.service)), account.username), row);
    title->setObjectName(QStringLiteral("title"));
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    const std::string method = account.method == HostingAccount::Method::token
                                   ? appText("accountTokenMethodSummary").toStdString()
                                   : std::string(cliName(account.service));
    auto* subtitle = new QLabel(pair(account.host, method), row);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    setTextColor(subtitle, SharedColors::secondaryText());
    labels->addWidget(title);
    labels->addWidget(subtitle);
    layout->addLayout(labels);
    layout->addStretch(1);
    auto* manage = new QPushButton(appText("accountManageMenuItem"), row);
    manage->setObjectName(QStringLiteral("manage"));
    auto* remove = new QPushButton(appText("removeAction"), row);
    remove->setObjectName(QStringLiteral("remove"));
    styleAsDestructive(remove);
    layout->addWidget(manage, 0, Qt::AlignVCenter);
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    // The buttons capture the account by value, because the list it came from is a local copy in
    // render().
    connect(manage, &QPushButton::clicked, this, [this, account] { manageAccount(account); });
    connect(remove, &QPushButton::clicked, this, [this, account] { removeAccount(account); });
    return row;
}

void AccountsSettingsView::render()
{
    auto list = hostingAccounts(*accounts_);
    // Rows are rebuilt only when the list itself changed.
    if (!rowsBuilt_ || list != shownAccounts_) {
        rowsBuilt_ = true;
        shownAccounts_ = list;
        // takeAt hands over the layout item but does not delete its widget, so each needs its own
        // disposal. The widget's is deferred to the event loop, which lets any event it is still
        // handling finish.
        while (auto* item = rowsLayout_->takeAt(0)) {
            if (auto* widget = item->widget()) widget->deleteLater();
            delete item;
        }
        for (const auto& account : list) rowsLayout_->addWidget(makeRow(account));
    }
    empty_->setVisible(list.empty());
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_ ? QString::fromStdString(*error_) : QString());
}

} // namespace tandril
