/*
 * Drives the accounts pane and its connection sheet through clicks and keys, then checks what the
 * widgets show against what reached the shared list and the token store. The pane builds a model
 * for each sheet through a factory, which here hands out the fixture's fakes. Work finishes on the
 * event loop, so results are waited for with pumpUntil instead of being expected at once. Tests
 * that must act in the middle of a connect first hold back the service or the token store, act,
 * and then let it go or cancel.
 */
#include "AccountTestSupport.h"

#include "../workspace/AppTestSupport.h"
#include "../workspace/DestructiveButtonLook.h"
#include "../workspace/KeysToTheFront.h"
#include "app/accounts/AccountConnectionView.h"
#include "app/accounts/AccountsSettingsView.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::AccountsFixture;
using tandril::testing::pumpUntil;
using Method = HostingAccount::Method;

namespace {

class AccountsViewsTest : public ::testing::Test, public AccountsFixture {
protected:
    // The fixture base is built first and resets the shared values, so the pending setup is
    // fetched after that reset and not lost to it.
    AccountsViewsTest() { pending = sharedPendingHostingAccountSetup(); }

    std::unique_ptr<AccountsSettingsView> pane()
    {
        // The factory captures the test object and is kept by the pane, so a pane must not outlive
        // the test that made it.
        auto view = std::make_unique<AccountsSettingsView>(
            accounts, pending, tokens,
            [this](const HostingAccountSetup& setup) { return model(setup); });
        view->resize(640, 420);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return view;
    }

    static QString label(QWidget* row, const char* name)
    {
        // Looked up by object name. A name the row does not have gives a null pointer, so ask only
        // for labels the rows carry.
        return row->findChild<QLabel*>(name)->text();
    }

    HostingAccount account(const std::string& host, Method method, HostingService service = HostingService::github)
    {
        return HostingAccount{Uuid::random(), service, host, "octo", method};
    }

    std::shared_ptr<SharedValue> pending;
};

} // namespace

TEST_F(AccountsViewsTest, AnEmptyListSaysSo)
{
    auto view = pane();
    EXPECT_TRUE(view->rows().isEmpty());
    EXPECT_TRUE(view->emptyLabel()->isVisible());
    EXPECT_TRUE(view->addButton()->isVisible());
    EXPECT_FALSE(view->errorLabel()->isVisible());
}

TEST_F(AccountsViewsTest, RowsFollowTheSharedList)
{
    auto view = pane();
    // Stored after the pane is already shown, so the rows can come only from the pane following
    // the shared list, not from what it read when it was built.
    store({account("github.com", Method::cli), account("gitlab.corp.example", Method::token, HostingService::gitlab)});
    ASSERT_TRUE(pumpUntil([&] { return view->rows().size() == 2; }));
    EXPECT_EQ(label(view->rows()[0], "title"), "GitHub · octo");
    EXPECT_EQ(label(view->rows()[0], "subtitle"), "github.com · gh");
    EXPECT_EQ(label(view->rows()[1], "title"), "GitLab · octo");
    EXPECT_EQ(label(view->rows()[1], "subtitle"), "gitlab.corp.example · Personal access token");
    EXPECT_FALSE(view->emptyLabel()->isVisible());
}

TEST_F(AccountsViewsTest, AddingAndManagingOpenTheSheet)
{
    auto tokenAccount = account("git.corp.example", Method::token);
    store({tokenAccount});
    auto view = pane();
    view->addButton()->click();
    // The sheet exists as soon as the click returns; no turn of the event loop is needed.
    ASSERT_TRUE(view->sheet());
    EXPECT_EQ(view->sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view->sheet()->titleLabel()->text(), "Connect Account");
    EXPECT_EQ(view->sheet()->serviceBox()->currentText(), "GitHub");
    EXPECT_EQ(view->sheet()->hostField()->text(), "github.com");
    // A new account starts on the command-line method, so its sheet asks for no token at first.
    EXPECT_EQ(view->connection()->method(), Method::cli);
    view->sheet()->cancelButton()->click();
    // Closing is completed on the event loop. The sheet and its model must both be gone, or the
    // checks after the Manage click could look at the old ones.
    ASSERT_TRUE(pumpUntil([&] { return !view->sheet() && !view->connection(); }));

    ASSERT_TRUE(pumpUntil([&] { return view->rows().size() == 1; }));
    view->rows()[0]->findChild<QPushButton*>("manage")->click();
    ASSERT_TRUE(view->sheet());
    EXPECT_EQ(view->sheet()->titleLabel()->text(), "Manage Account");
    EXPECT_EQ(view->connection()->existing(), tokenAccount);
    EXPECT_EQ(view->connection()->host(), "git.corp.example");
    // The account connects by token, so the field is there from the start. It opens empty, because
    // the saved token is not shown, and hides what is typed.
    EXPECT_TRUE(view->sheet()->tokenField()->isVisible());
    EXPECT_EQ(view->sheet()->tokenField()->text(), "");
    EXPECT_EQ(view->sheet()->tokenField()->echoMode(), QLineEdit::Password);
}

TEST_F(AccountsViewsTest, RemovingDeletesTheTokenOrKeepsTheAccount)
{
    auto cli = account("github.com", Method::cli);
    auto token = account("gitlab.com", Method::token, HostingService::gitlab);
    store({cli, token});
    tokens->save("glpat", token.id);
    auto view = pane();
    ASSERT_TRUE(pumpUntil([&] { return view->rows().size() == 2; }));

    // The token store refuses to remove the token. The account must then stay in the list, since
    // without it the token left behind would belong to no listed account.
    tokens->setStatus(InMemoryHostingTokenStore::Operation::remove, -25293);
    view->removeAccount(token);
    ASSERT_TRUE(pumpUntil([&] { return view->errorLabel()->isVisible(); }));
    EXPECT_EQ(view->errorLabel()->text(), "The keyring could not be used (status -25293).");
    EXPECT_EQ(storedAccounts().size(), 2u);

    // Remove reads as destructive beside Manage.
    EXPECT_TRUE(tandril::testing::drawnRed(view->rows()[0]->findChild<QPushButton*>("remove"), true));
    EXPECT_TRUE(tandril::testing::drawnRed(view->rows()[0]->findChild<QPushButton*>("manage"), false));

    tokens->setStatus(InMemoryHostingTokenStore::Operation::remove, std::nullopt);
    // A command-line account has no item: removing it is no error, and clears the last one.
    view->rows()[0]->findChild<QPushButton*>("remove")->click();
    ASSERT_TRUE(pumpUntil([&] { return view->rows().size() == 1 && !view->errorLabel()->isVisible(); }));
    EXPECT_EQ(storedAccounts(), HostingAccounts{token});
    view->removeAccount(token);
    ASSERT_TRUE(pumpUntil([&] { return view->rows().isEmpty(); }));
    // The failure is lifted by now, so this time the token goes along with its account.
    EXPECT_EQ(tokens->itemCount(), 0u);
}

TEST_F(AccountsViewsTest, PendingSetupsOpenOneSheetEach)
{
    HostingAccountSetup first{Uuid::random(), HostingService::gitlab, "gitlab.corp.example", std::nullopt};
    // Set before the pane exists: the pane has to look for a waiting setup when it is built, not
    // only when the value changes.
    pending->set(std::optional<HostingAccountSetup>(first));
    auto view = pane();
    ASSERT_TRUE(view->sheet());
    EXPECT_EQ(view->connection()->service(), HostingService::gitlab);
    EXPECT_EQ(view->connection()->host(), "gitlab.corp.example");
    // Opening the sheet takes the setup out of the shared value, so one request opens one sheet.
    EXPECT_FALSE(pendingHostingAccountSetup(*pending));
    view->sheet()->reject();
    ASSERT_TRUE(pumpUntil([&] { return !view->connection(); }));

    // A pane built again (the window closed and reopened) finds nothing pending.
    view.reset();
    view = pane();
    EXPECT_FALSE(view->sheet());

    // The same host asked for again is a new request.
    HostingAccountSetup second{Uuid::random(), HostingService::gitlab, "gitlab.corp.example", std::nullopt};
    pending->set(std::optional<HostingAccountSetup>(second));
    // This setup arrives while the pane is already open, so the sheet appears only after the
    // change has been delivered.
    ASSERT_TRUE(pumpUntil([&] { return view->sheet() != nullptr; }));
    EXPECT_FALSE(pendingHostingAccountSetup(*pending));
}

TEST_F(AccountsViewsTest, AConnectedAccountAppearsAndTheSheetCloses)
{
    auto view = pane();
    view->addButton()->click();
    auto* sheet = view->sheet();
    ASSERT_TRUE(sheet);
    // Index 1 is the token method. QComboBox emits activated only for a user's choice and not for
    // setCurrentIndex, so the test emits the signal itself.
    sheet->methodBox()->setCurrentIndex(1);
    emit sheet->methodBox()->activated(1);
    QTest::keyClicks(sheet->tokenField(), "ghp_typed");
    // Connect stays disabled until the typed token has reached the model and the sheet has
    // followed it.
    ASSERT_TRUE(pumpUntil([&] { return sheet->connectButton()->isEnabled(); }));
    sheet->connectButton()->click();
    // The new row and the closing of the sheet may come in either order, so both are waited for.
    // The sheet pointer is not used after this.
    ASSERT_TRUE(pumpUntil([&] { return view->rows().size() == 1 && !view->sheet(); }));
    EXPECT_EQ(label(view->rows()[0], "subtitle"), "github.com · Personal access token");
    EXPECT_EQ(tokens->item(storedAccounts()[0].id), "ghp_typed");
}

TEST_F(AccountsViewsTest, TheSheetFollowsMethodServiceAndProgram)
{
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    // Set before the sheet is made, because the sheet looks for the program without being asked.
    programs->setFound(false);
    AccountConnectionView sheet(connection.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(pumpUntil([&] { return programs->lookupCount() == 1; }));
    // The lookup is counted before it fails, so its result still has to travel to the sheet. The
    // button is disabled both before and after, which leaves nothing to wait for but time.
    tandril::testing::pumpFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(sheet.tokenField()->isVisible());
    EXPECT_FALSE(sheet.signInButton()->isEnabled());
    EXPECT_EQ(sheet.helpLabel()->text(), "gh was not found. Install it, or use a personal access token.");
    EXPECT_EQ(sheet.methodBox()->itemText(0), "GitHub CLI");

    connection->setMethod(Method::token);
    ASSERT_TRUE(pumpUntil([&] { return sheet.tokenField()->isVisible(); }));
    EXPECT_FALSE(sheet.signInButton()->isVisible());
    EXPECT_TRUE(sheet.helpLabel()->text().contains("GitHub"));
    // The token method with an empty field cannot connect, as the press of Return below confirms
    // through the service's call count.
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // Return with an empty token does nothing.
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(service->calls, 0);

    // Nothing tells the sheet that the program is there again. A new lookup, started by the
    // changes that follow, has to find it before Sign In is enabled.
    programs->setFound(true);
    sheet.serviceBox()->setCurrentIndex(1);
    emit sheet.serviceBox()->activated(1);
    ASSERT_TRUE(pumpUntil([&] { return sheet.helpLabel()->text().contains("GitLab"); }));
    // The host still held GitHub's default, so choosing GitLab replaces it.
    EXPECT_EQ(sheet.hostField()->text(), "gitlab.com");
    connection->setMethod(Method::cli);
    ASSERT_TRUE(pumpUntil([&] { return sheet.signInButton()->isEnabled(); }));
    EXPECT_EQ(sheet.methodBox()->itemText(0), "GitLab CLI");
    EXPECT_EQ(sheet.signInButton()->text(), "Sign In with Terminal");
}

TEST_F(AccountsViewsTest, TheSheetGrowsWithItsWrappedTexts)
{
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    programs->setFound(true);
    AccountConnectionView sheet(connection.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(pumpUntil([&] { return sheet.signInButton()->isEnabled(); }));
    // Every shown text has the height its wrapped lines need, and nothing lies past the sheet.
    auto unclipped = [&] {
        for (QLabel* label : {sheet.helpLabel(), sheet.messageLabel(), sheet.duplicateLabel()}) {
            if (!label->isVisible()) continue;
            // heightForWidth gives the height the wrapped text needs at its present width. A label
            // 30 px high whose text needs 45 px is cut off, and the check fails.
            if (label->height() < label->heightForWidth(label->width())) return false;
            // The label's lower edge is taken in the sheet's coordinates, so a label in a nested
            // layout is measured against the sheet itself.
            if (label->mapTo(&sheet, QPoint(0, label->height())).y() > sheet.height()) return false;
        }
        return true;
    };
    // The layout settles over several turns of the event loop, so the condition is polled and not
    // checked once.
    EXPECT_TRUE(pumpUntil(unclipped));
    // Signing in adds the prompt to finish in the terminal below the help.
    QTest::mouseClick(sheet.signInButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet.messageLabel()->isVisible(); }));
    // The heights are read after the wait has given up, so a failure prints the sizes the layout
    // ended with.
    EXPECT_TRUE(pumpUntil(unclipped)) << sheet.messageLabel()->text().toStdString() << ": "
                                      << sheet.messageLabel()->height() << " of "
                                      << sheet.messageLabel()->heightForWidth(sheet.messageLabel()->width())
                                      << ", sheet " << sheet.height();
    // The token method brings another help text and one more field, so the sheet has to fit its
    // contents anew.
    connection->setMethod(Method::token);
    ASSERT_TRUE(pumpUntil([&] { return sheet.tokenField()->isVisible(); }));
    EXPECT_TRUE(pumpUntil(unclipped));
    sheet.serviceBox()->setCurrentIndex(1);
    emit sheet.serviceBox()->activated(1);
    ASSERT_TRUE(pumpUntil([&] { return sheet.helpLabel()->text().contains("GitLab"); }));
    // The service changes the help text again, this time with the method unchanged.
    EXPECT_TRUE(pumpUntil(unclipped));
}

// The sheet follows its texts both ways: what the sign-in prompt needed is given back once the
// user turns to a token, so no gap opens above the buttons.
TEST_F(AccountsViewsTest, NoGapOpensAboveTheButtonsWhenTheTextsGetShorter)
{
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    programs->setFound(true);
    AccountConnectionView sheet(connection.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(pumpUntil([&] { return sheet.signInButton()->isEnabled(); }));
    QTest::mouseClick(sheet.signInButton(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return sheet.messageLabel()->isVisible(); }));
    // Between the last shown text and the buttons lies the layout's spacing, and no more.
    auto gap = [&] {
        // Finds the lowest widget shown. It begins with the token field or the sign-in button,
        // then lets the help and after it the message take over if visible, in the order they lie
        // on the sheet.
        QWidget* last = sheet.tokenField()->isVisible() ? static_cast<QWidget*>(sheet.tokenField()) : sheet.signInButton();
        for (QWidget* label : {static_cast<QWidget*>(sheet.helpLabel()), static_cast<QWidget*>(sheet.messageLabel())}) {
            if (label->isVisible()) last = label;
        }
        // The distance from that widget's lower edge to the top of Connect, both in the sheet's
        // coordinates: an edge at 240 and a button at 252 give 12.
        return sheet.connectButton()->mapTo(&sheet, QPoint(0, 0)).y() - last->mapTo(&sheet, QPoint(0, last->height())).y();
    };
    // Measured while the sign-in prompt is shown and the sheet fits its texts; the later gaps are
    // held against this value.
    const int spacing = gap();
    // The user steps the method box to the token with the keyboard.
    sheet.methodBox()->setFocus();
    // A key press counts as the user's choice, so the box emits activated by itself here.
    QTest::keyClick(sheet.methodBox(), Qt::Key_Down);
    ASSERT_TRUE(pumpUntil([&] { return sheet.tokenField()->isVisible(); }));
    // The prompt's room must be given back. If the sheet kept its height, the gap would grow by
    // about what the message took up.
    EXPECT_TRUE(pumpUntil([&] { return gap() <= spacing; })) << "gap of " << gap() << " px above the buttons, not " << spacing;

    // A sheet that opens on a token account is as tall as its texts from the start.
    auto tokenConnection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    programs->setFound(false);
    tokenConnection->setMethod(Method::token);
    AccountConnectionView tokenSheet(tokenConnection.get());
    // With a path in the host and no token typed, this connect cannot succeed. It leaves a
    // message, so the sheet has help and message to lay out when it is first shown.
    tokenConnection->setHost("github.com/octocat");
    tokenConnection->connect();
    tokenSheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tokenSheet));
    ASSERT_TRUE(pumpUntil([&] { return tokenSheet.messageLabel()->isVisible(); }));
    // Between the help and the message below the form, and between the message and the buttons.
    auto tokenGap = [&] {
        QLabel* help = tokenSheet.helpLabel();
        QLabel* message = tokenSheet.messageLabel();
        const int helpBottom = help->mapTo(&tokenSheet, QPoint(0, help->height())).y();
        const int messageTop = message->mapTo(&tokenSheet, QPoint(0, 0)).y();
        const int messageBottom = message->mapTo(&tokenSheet, QPoint(0, message->height())).y();
        // Takes the larger of the two gaps, so one limit covers both: 6 px above the message and
        // 12 px below it give 12.
        return std::max(messageTop - helpBottom, tokenSheet.connectButton()->mapTo(&tokenSheet, QPoint(0, 0)).y() - messageBottom);
    };
    // The first sheet's spacing serves as the limit, as both sheets use the same layout.
    EXPECT_TRUE(pumpUntil([&] { return tokenGap() <= spacing; })) << "gap of " << tokenGap() << " px, not " << spacing;
    // Nor inside the help: it is given the height of the lines it shows, no more.
    QLabel* help = tokenSheet.helpLabel();
    EXPECT_LE(help->height(), help->heightForWidth(help->width()) + 1)
        << help->height() << " px for lines of " << help->heightForWidth(help->width());
}

TEST_F(AccountsViewsTest, ADuplicateHostShowsOnceUnderTheField)
{
    store({account("github.com", Method::cli)});
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    AccountConnectionView sheet(connection.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The host is taken before anything is typed, so the warning appears on opening, without a
    // press of Connect.
    ASSERT_TRUE(pumpUntil([&] { return sheet.duplicateLabel()->isVisible(); }));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // Even when the model's message holds the same text, it is not shown a second time.
    connection->connect();
    // Nothing should change on the sheet, so there is no condition to wait for; the pause gives a
    // second label the time to appear if it were going to.
    tandril::testing::pumpFor(std::chrono::milliseconds(20));
    // Without a message in the model, the hidden label below would prove nothing.
    ASSERT_TRUE(connection->message());
    EXPECT_FALSE(sheet.messageLabel()->isVisible());
    // One more letter makes it a different host, so the warning goes and Connect is allowed again.
    QTest::keyClicks(sheet.hostField(), "x");
    ASSERT_TRUE(pumpUntil([&] { return !sheet.duplicateLabel()->isVisible() && sheet.connectButton()->isEnabled(); }));
}

TEST_F(AccountsViewsTest, CancelStopsARunningConnectWithoutAMessage)
{
    // The service does not answer, so the connect is certain to be under way when the sheet is
    // closed.
    service->gated = true;
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", std::nullopt});
    AccountConnectionView sheet(connection.get());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    sheet.connectButton()->click();
    // The call count shows that the lookup has begun, the progress that the sheet knows of it.
    // Both must hold before closing is tried.
    ASSERT_TRUE(pumpUntil([&] { return service->calls == 1 && sheet.progress()->isVisible(); }));
    EXPECT_FALSE(sheet.connectButton()->isEnabled());
    // The window's own close is refused while connecting; Cancel (Escape) is not.
    sheet.close();
    EXPECT_TRUE(sheet.isVisible());
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    // The sheet is hidden at once, but the model works on until the stop has reached the held
    // call.
    ASSERT_TRUE(pumpUntil([&] { return !connection->isWorking(); }));
    EXPECT_FALSE(connection->message());
    EXPECT_TRUE(storedAccounts().empty());
}

// The keyring answers late: a sheet closed while it saves stores nothing, and the keyring ends
// as it began, also when the sheet managed an account whose old token was already replaced.
TEST_F(AccountsViewsTest, ClosingWhileTheKeyringSavesStoresNothing)
{
    using Operation = InMemoryHostingTokenStore::Operation;
    auto managed = account("git.corp.example", Method::token);
    store({managed});
    tokens->save("old-token", managed.id);
    // First a new account, then the managed one. Both passes must leave the list and the old token
    // as they were, which also gives the second pass the same start.
    for (bool manage : {false, true}) {
        auto connection = model(manage ? HostingAccountSetup{Uuid::random(), HostingService::github, managed.host, managed}
                                       : HostingAccountSetup{Uuid::random(), HostingService::github, "github.com",
                                                             std::nullopt});
        AccountConnectionView sheet(connection.get());
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.methodBox()->setCurrentIndex(1);
        emit sheet.methodBox()->activated(1);
        QTest::keyClicks(sheet.tokenField(), "ghp_typed");
        ASSERT_TRUE(pumpUntil([&] { return sheet.connectButton()->isEnabled(); }));
        // Saving a token goes through update, so holding that stops the connect after the service
        // has accepted the token and before the list is changed.
        tokens->hold(Operation::update);
        sheet.connectButton()->click();
        // Escape has to fall into the save. Pressed before update is waiting, it would only cancel
        // the lookup.
        ASSERT_TRUE(pumpUntil([&] { return tokens->waitingCount(Operation::update) == 1; })) << manage;
        QTest::keyClick(&sheet, Qt::Key_Escape);
        EXPECT_FALSE(sheet.isVisible());
        // Let go only after the sheet is closed: the save now answers a connect that was already
        // cancelled, which must not leave its token behind.
        tokens->release(Operation::update);
        ASSERT_TRUE(pumpUntil([&] { return !connection->isWorking(); })) << manage;
        EXPECT_FALSE(connection->message());
        EXPECT_EQ(storedAccounts(), HostingAccounts{managed}) << manage;
        // The one item is the managed account's old token; the typed one is gone.
        EXPECT_EQ(tokens->itemCount(), 1u) << manage;
        EXPECT_EQ(tokens->item(managed.id), "old-token") << manage;
    }

    // Through the pane, whose sheet takes its model away when it closes.
    auto view = pane();
    view->addButton()->click();
    auto* sheet = view->sheet();
    ASSERT_TRUE(sheet);
    sheet->methodBox()->setCurrentIndex(1);
    emit sheet->methodBox()->activated(1);
    QTest::keyClicks(sheet->tokenField(), "ghp_typed");
    ASSERT_TRUE(pumpUntil([&] { return sheet->connectButton()->isEnabled(); }));
    tokens->hold(Operation::update);
    // The passes above used the same token store, so only a rise from this count belongs to the
    // pane's connect.
    const int removalsBefore = tokens->callCount(Operation::remove);
    sheet->connectButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return tokens->waitingCount(Operation::update) == 1; }));
    QTest::keyClick(sheet, Qt::Key_Escape);
    // The pane has dropped its model while the save is still held, so the clean-up cannot depend
    // on the pane keeping it.
    ASSERT_TRUE(pumpUntil([&] { return !view->connection(); }));
    tokens->release(Operation::update);
    // With the model gone, isWorking can no longer be asked. A further removal is the sign that
    // the late save is being undone.
    ASSERT_TRUE(pumpUntil([&] { return tokens->callCount(Operation::remove) > removalsBefore; }));
    EXPECT_EQ(storedAccounts(), HostingAccounts{managed});
    EXPECT_EQ(tokens->itemCount(), 1u);
}

// Two sheets connect the same host while the keyring is slow: the list takes one account, and
// the other sheet says the host is taken and leaves no token behind.
TEST_F(AccountsViewsTest, TwoSheetsConnectingOneHostStoreOneAccount)
{
    using Operation = InMemoryHostingTokenStore::Operation;
    std::vector<std::unique_ptr<AccountConnectionModel>> connections;
    // Each sheet holds a plain pointer to its model. Declared after the models, the sheets are
    // destroyed before them.
    std::vector<std::unique_ptr<AccountConnectionView>> sheets;
    for (const char* token : {"first", "second"}) {
        // Both setups name the same free host, and both sheets may connect because nothing is
        // stored yet.
        connections.push_back(
            model(HostingAccountSetup{Uuid::random(), HostingService::gitlab, "git.corp.example", std::nullopt}));
        sheets.push_back(std::make_unique<AccountConnectionView>(connections.back().get()));
        auto& sheet = *sheets.back();
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        sheet.methodBox()->setCurrentIndex(1);
        emit sheet.methodBox()->activated(1);
        QTest::keyClicks(sheet.tokenField(), token);
        ASSERT_TRUE(pumpUntil([&] { return sheet.connectButton()->isEnabled(); }));
    }
    tokens->hold(Operation::update);
    for (auto& sheet : sheets) sheet->connectButton()->click();
    // With both saves waiting, each connect has passed the duplicate check made at its start. Only
    // a check made again when the account is stored can keep the second one out.
    ASSERT_TRUE(pumpUntil([&] { return tokens->waitingCount(Operation::update) == 2; }));
    tokens->release(Operation::update);
    ASSERT_TRUE(pumpUntil([&] { return !connections[0]->isWorking() && !connections[1]->isWorking(); }));

    const auto list = storedAccounts();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(tokens->itemCount(), 1u);
    EXPECT_TRUE(tokens->item(list[0].id));
    // Which save ends first is not fixed, so the loser is the sheet that stayed open. If sheet 0
    // is visible, lost is 0 and the winner is 1 - 0 = 1.
    const int lost = sheets[0]->isVisible() ? 0 : 1;
    EXPECT_TRUE(sheets[lost]->isVisible());
    EXPECT_FALSE(sheets[1 - lost]->isVisible());
    EXPECT_EQ(connections[lost]->message(), "An account on this host is already connected.");
    EXPECT_TRUE(sheets[lost]->duplicateLabel()->isVisible());
}

// Connect disables itself while it verifies the account. Disabled under the focus (clicked, or
// Space on it), it used to hand the focus to Cancel: the next Space cancelled the connection under
// way. Here the account's own server (on this machine) takes the connection and never answers.
TEST_F(AccountsViewsTest, KeysPressedRightAfterConnectLeaveTheConnectionGoing)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.serverPort());
    int connectionsTaken = 0;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // Several sockets may be waiting when the signal comes, so the loop takes them all.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            socket->setParent(&server); // held open, never read nor answered
            ++connectionsTaken;
        }
    });
    AccountsSettingsView view(accounts, pending, tokens, [this](const HostingAccountSetup& setup) {
        auto real = services();
        // Only the client is replaced, by one with a real transport that connects to the server
        // above. Tokens, programs and the terminal remain the fixture's fakes.
        real.client = HostingClient(HostingTransport::Configuration{});
        return std::make_unique<AccountConnectionModel>(setup, accounts, preferences, real);
    });
    view.resize(640, 420);
    view.show();
    view.activateWindow();
    // The test is about keyboard focus, which needs an active window; one that is merely exposed
    // is not enough.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const auto type = &tandril::testing::typeToTheFront;
    const auto focusName = &tandril::testing::focusDescription;
    // Loads the accounts file through its key instead of asking the shared value, so an account
    // written to disk would be noticed even if the list in memory were empty.
    auto storedAccountsFile = [&] {
        return std::any_cast<HostingAccounts>(
            hostingAccountsKey(hostingAccountsFileURL(folder.path().toStdString()))->load());
    };

    const struct {
        const char* name;
        bool byKeyboard;
    } cases[] = {
        {"Connect clicked", false},
        {"Space on a focused Connect", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pass before ends as its sheet closes. Sheet and model must be gone, or the wait
        // below could pick up the old sheet.
        ASSERT_TRUE(pumpUntil([&] { return !view.sheet() && !view.connection(); }));
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        AccountConnectionView* sheet = nullptr;
        // A visible sheet may not have the keyboard yet. Waiting until its window has the focus
        // makes sure the keys sent later arrive there.
        ASSERT_TRUE(pumpUntil([&] {
            sheet = view.sheet();
            return sheet && sheet->isVisible() && QGuiApplication::focusWindow() == sheet->windowHandle();
        }));
        // QPointer turns null when the sheet is deleted, so the checks below can ask whether it
        // still exists without touching a dead widget.
        QPointer<AccountConnectionView> open(sheet);
        // Selects the default host so that typing replaces it and does not add to it.
        sheet->hostField()->selectAll();
        QTest::keyClicks(sheet->hostField(), host);
        sheet->methodBox()->setCurrentIndex(1);
        emit sheet->methodBox()->activated(1);
        ASSERT_TRUE(pumpUntil([&] { return sheet->tokenField()->isVisible(); }));
        QTest::mouseClick(sheet->tokenField(), Qt::LeftButton);
        // The click must really have moved the focus, because the token is typed to the focused
        // widget and not sent to the field by name.
        ASSERT_EQ(QApplication::focusWidget(), sheet->tokenField());
        type(QStringLiteral("ghp_typed"));
        ASSERT_TRUE(pumpUntil([&] { return sheet->connectButton()->isEnabled(); }));
        // The count runs on through both cases, so a connection left from the first must not pass
        // for one of the second.
        const int connectionsBefore = connectionsTaken;

        QPushButton* connectButton = sheet->connectButton();
        if (c.byKeyboard) {
            // Puts the focus on Connect itself, so that Space presses it and the button is then
            // disabled while it has the focus.
            connectButton->setFocus(Qt::TabFocusReason); // as Tab leaves it
            ASSERT_EQ(QApplication::focusWidget(), connectButton);
            type(QStringLiteral(" "));
        } else {
            QTest::mouseClick(connectButton, Qt::LeftButton);
        }
        // At once, then once the sheet shows the connection under way and the server has it.
        type(QStringLiteral(" q"));
        // A Space that reached Cancel would have closed the sheet by now.
        ASSERT_TRUE(open && open->isVisible()) << "keys at once";
        // The second round of keys has to meet the sheet in its working state: progress shown,
        // Connect disabled and the server holding this connection.
        ASSERT_TRUE(pumpUntil([&] {
            return open && open->progress()->isVisible() && !open->connectButton()->isEnabled() &&
                   connectionsTaken > connectionsBefore;
        }));
        QWidget* focused = QApplication::focusWidget();
        // The focus may be nowhere or still on Connect, which ignores keys while it is disabled.
        // On another button the next Space would press it.
        EXPECT_TRUE(!focused || focused == connectButton) << "the focus is on " << focusName();
        type(QStringLiteral(" q"));
        ASSERT_TRUE(open && open->isVisible()) << "keys after the render";
        ASSERT_TRUE(view.connection());
        // The server stays silent, so the connect must still be running, with no message and with
        // nothing stored in the list, the file or the token store.
        EXPECT_TRUE(view.connection()->isWorking());
        EXPECT_FALSE(view.connection()->message());
        EXPECT_TRUE(storedAccounts().empty());
        EXPECT_TRUE(storedAccountsFile().empty());
        EXPECT_EQ(tokens->itemCount(), 0u);

        // Escape still cancels.
        QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Escape);
        // The sheet may be hidden or already deleted by now; either counts as closed.
        ASSERT_TRUE(pumpUntil([&] { return !open || !open->isVisible(); }));
    }
}
