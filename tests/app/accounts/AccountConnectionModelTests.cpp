/*
 * Exercises the account connection model without widgets: which hosts and tokens may be connected,
 * what a connect stores, and what is left after a failure or a cancel. Each test builds its models
 * over the fixture's shared list, in-memory token store and fake service, then pumps the event
 * loop until the tasks it started have ended. Call counts, stored items and the list together show
 * how far a connect got before it stopped.
 */
#include "AccountTestSupport.h"

#include "../workspace/AppTestSupport.h"
#include "services/hosting/HostingError.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tandril;
using tandril::testing::AccountsFixture;
using tandril::testing::pumpUntil;
using Method = HostingAccount::Method;

namespace {

class AccountConnectionModelTest : public ::testing::Test, public AccountsFixture {
protected:
    HostingAccountSetup newSetup(HostingService service = HostingService::github)
    {
        // No existing account is given, so the model adds one instead of managing one.
        return HostingAccountSetup{Uuid::random(), service, std::string(defaultHost(service)), std::nullopt};
    }
    HostingAccount stored(const std::string& host, Method method = Method::token)
    {
        // Each call makes a new id, so keep the returned account when a test has to compare it
        // later or look up its token.
        return HostingAccount{Uuid::random(), HostingService::github, host, "someone", method};
    }
    // Runs connect to its end and gives its answer.
    bool connectNow(AccountConnectionModel& model)
    {
        std::optional<bool> result;
        auto task = model.connect([&](bool stored) { result = stored; });
        // The callback writes to a local by reference, so the wait covers the end of the task as
        // well as the answer. If no answer comes, the test fails and the result counts as false.
        EXPECT_TRUE(pumpUntil([&] { return result.has_value() && task.isFinished(); }));
        return result.value_or(false);
    }
};

} // namespace

TEST_F(AccountConnectionModelTest, SwitchingTheServiceMovesOnlyTheDefaultHost)
{
    auto connection = model(newSetup());
    connection->setMethod(Method::token);
    connection->setToken("t");
    auto lookup = connection->refreshExecutable();
    // The program has to be found first, or its absence after the switch to GitLab would prove
    // nothing.
    ASSERT_TRUE(pumpUntil([&] { return lookup.isFinished() && connection->executable().has_value(); }));
    // The space makes the host invalid, so the connect is refused and leaves a message.
    connection->setHost("bad host");
    EXPECT_FALSE(connectNow(*connection));
    ASSERT_TRUE(connection->message());
    connection->setHost("github.com");
    EXPECT_FALSE(connection->message()); // typing clears the error

    connection->setService(HostingService::gitlab);
    // The host still held GitHub's default, so it moves along to GitLab's; the program found for
    // GitHub is dropped with the old service.
    EXPECT_EQ(connection->host(), "gitlab.com");
    EXPECT_FALSE(connection->executable());
    connection->setHost("git.corp.example");
    connection->setService(HostingService::github);
    // A host that is not the old service's default was typed by the user, so switching back leaves
    // it alone.
    EXPECT_EQ(connection->host(), "git.corp.example");
}

TEST_F(AccountConnectionModelTest, ALookupForTheOldServiceDoesNotLand)
{
    auto connection = model(newSetup());
    auto lookup = connection->refreshExecutable();
    connection->setService(HostingService::gitlab);
    ASSERT_TRUE(pumpUntil([&] { return lookup.isFinished(); }));
    // The fake does find the program, so only the switch made while the lookup was under way can
    // leave this empty.
    EXPECT_FALSE(connection->executable());
}

TEST_F(AccountConnectionModelTest, DuplicateHostsAreFoundAfterValidation)
{
    auto existing = stored("github.com");
    store({existing});
    auto connection = model(newSetup());
    // Validation trims the spaces and lowers the capitals before the comparison, so this text is
    // the same host as the stored github.com.
    connection->setHost("  GitHub.COM ");
    EXPECT_TRUE(connection->duplicateHostMessage("github.com"));
    EXPECT_FALSE(connection->canConnect());
    EXPECT_FALSE(connectNow(*connection));
    EXPECT_EQ(connection->message(), connection->duplicateHostMessage("github.com"));
    EXPECT_TRUE(connection->messageIsError());
    // The duplicate is refused before the lookup, so the service was not asked.
    EXPECT_EQ(service->calls, 0);

    // Managing that account keeps its own host allowed.
    auto managing = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", existing});
    EXPECT_FALSE(managing->duplicateHostMessage("github.com"));
    // The stored account connects by token, so managing it starts on that method and needs a token
    // typed before Connect is allowed.
    managing->setToken("ghp_x");
    EXPECT_TRUE(managing->canConnect());

    // An account stored with the default port is on the same host as one typed without it.
    store({stored("git.corp.example:443")});
    auto again = model(newSetup());
    again->setHost("git.corp.example");
    EXPECT_FALSE(again->canConnect());
    // Another port makes another host: 8443 does not match the stored 443.
    again->setHost("git.corp.example:8443");
    EXPECT_TRUE(again->canConnect());
}

TEST_F(AccountConnectionModelTest, TokenRulesForConnect)
{
    auto connection = model(newSetup());
    EXPECT_EQ(connection->method(), Method::cli);
    // The command-line method needs no token, so a new setup can connect as it is.
    EXPECT_TRUE(connection->canConnect());
    connection->setMethod(Method::token);
    EXPECT_FALSE(connection->canConnect());
    // A token of nothing but white space counts as empty.
    connection->setToken(" \n\t");
    EXPECT_FALSE(connection->canConnect());
    connection->setToken("ghp_x");
    EXPECT_TRUE(connection->canConnect());
}

TEST_F(AccountConnectionModelTest, ATokenAccountIsVerifiedStoredAndListed)
{
    auto connection = model(newSetup());
    connection->setMethod(Method::token);
    // The newline, as a paste may bring it, is trimmed before use: the service and the token store
    // both get the bare ghp_secret.
    connection->setToken("ghp_secret\n");
    EXPECT_TRUE(connectNow(*connection));
    EXPECT_EQ(service->lastToken, "ghp_secret");
    auto list = storedAccounts();
    ASSERT_EQ(list.size(), 1u);
    // The name comes from the login in the fake service's answer, not from the setup.
    EXPECT_EQ(list[0].username, "octo");
    EXPECT_EQ(list[0].host, "github.com");
    EXPECT_EQ(list[0].method, Method::token);
    EXPECT_EQ(tokens->item(list[0].id), "ghp_secret");
    EXPECT_EQ(connection->token(), "");
    EXPECT_FALSE(connection->message());
    EXPECT_FALSE(connection->isWorking());

    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(folder.filePath("HostingAccounts.json")); }));
    QFile file(folder.filePath("HostingAccounts.json"));
    // The file can exist before its content is complete, so it is opened again on each turn until
    // the account is in it. Only then does the token's absence below say anything.
    ASSERT_TRUE(pumpUntil([&] {
        QFile reread(folder.filePath("HostingAccounts.json"));
        return reread.open(QIODevice::ReadOnly) && reread.readAll().contains("octo");
    }));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The token belongs in the token store alone and must not reach the accounts file.
    EXPECT_FALSE(file.readAll().contains("ghp_secret"));
}

TEST_F(AccountConnectionModelTest, ManagingMovesTheAccountToTheEndWithANewIdentity)
{
    auto first = stored("git.one.example");
    auto managed = stored("github.com");
    auto last = stored("git.two.example", Method::cli);
    store({first, managed, last});
    // Gives the managed account an old token, which the change of method has to clear away.
    tokens->save("old-token", managed.id);

    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", managed});
    EXPECT_EQ(connection->method(), Method::token);
    // The saved token is not loaded into the model; the user has to type one to connect by token
    // again.
    EXPECT_EQ(connection->token(), "");
    connection->setMethod(Method::cli);
    EXPECT_TRUE(connectNow(*connection));
    auto list = storedAccounts();
    ASSERT_EQ(list.size(), 3u);
    // The managed account stood in the middle. Its neighbours close up in their old order and the
    // reconnected account follows them under a new id.
    EXPECT_EQ(list[0], first);
    EXPECT_EQ(list[1], last);
    EXPECT_NE(list[2].id, managed.id);
    EXPECT_EQ(list[2].method, Method::cli);
    EXPECT_FALSE(tokens->item(managed.id));
    // The command-line method stores no token and the old one went with the old identity, so
    // nothing remains.
    EXPECT_EQ(tokens->itemCount(), 0u);

    // Reconnecting with a token: stored under the new identity, the old item (none) is no error.
    auto again = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", list[2]});
    again->setMethod(Method::token);
    again->setToken("new-token");
    EXPECT_TRUE(connectNow(*again));
    auto newest = storedAccounts().back();
    EXPECT_EQ(tokens->item(newest.id), "new-token");
    EXPECT_EQ(tokens->itemCount(), 1u);
}

TEST_F(AccountConnectionModelTest, KeychainFailuresKeepTheListAsItWas)
{
    auto managed = stored("github.com");
    store({managed});
    tokens->save("old", managed.id);
    // Replacing a token account includes removing its old token. When that fails, the whole
    // connect fails and the old account stays in the list.
    tokens->setStatus(InMemoryHostingTokenStore::Operation::remove, -25293);
    auto connection = model(HostingAccountSetup{Uuid::random(), HostingService::github, "github.com", managed});
    connection->setToken("new");
    EXPECT_FALSE(connectNow(*connection));
    EXPECT_EQ(connection->message(), "The keyring could not be used (status -25293).");
    EXPECT_TRUE(connection->messageIsError());
    EXPECT_EQ(storedAccounts(), HostingAccounts{managed});

    tokens->setStatus(InMemoryHostingTokenStore::Operation::remove, std::nullopt);
    // Now only adding fails: an account whose token cannot be saved must not be listed.
    tokens->setStatus(InMemoryHostingTokenStore::Operation::add, -34018);
    // GitLab's default host is still free. On github.com the duplicate check would end the connect
    // before it reached the token store.
    auto fresh = model(newSetup(HostingService::gitlab));
    fresh->setMethod(Method::token);
    fresh->setToken("t");
    EXPECT_FALSE(connectNow(*fresh));
    EXPECT_EQ(fresh->message(), "The keyring could not be used (status -34018).");
    EXPECT_EQ(storedAccounts(), HostingAccounts{managed});
}

TEST_F(AccountConnectionModelTest, LookupFailuresShowTheServiceText)
{
    // The first failure is thrown by the service itself, and its text has to reach the user
    // unchanged.
    service->answer = [](const HostingAccount&, const std::optional<std::string>&) -> HostingResponse {
        throw HostingError::message("Install gh, or connect using a personal access token.");
    };
    auto connection = model(newSetup());
    EXPECT_FALSE(connectNow(*connection));
    EXPECT_EQ(connection->message(), "Install gh, or connect using a personal access token.");
    EXPECT_TRUE(storedAccounts().empty());
    service->answer = [](const HostingAccount&, const std::optional<std::string>&) {
        // The second failure is an ordinary response with status 401, which has to be turned into
        // the message for missing authentication.
        return HostingResponse("", 401, {});
    };
    connection->setMethod(Method::token);
    connection->setToken("bad");
    EXPECT_FALSE(connectNow(*connection));
    EXPECT_EQ(connection->message(), HostingError::authenticationRequired().localizedDescription());
    // A token the service refused leaves nothing in the store.
    EXPECT_EQ(tokens->itemCount(), 0u);
}

TEST_F(AccountConnectionModelTest, CancellingDuringTheLookupLeavesNoTrace)
{
    // Closes the gate, so the connect is still in its lookup when the second press and the cancel
    // come.
    service->gated = true;
    auto connection = model(newSetup());
    connection->setMethod(Method::token);
    connection->setToken("t");
    std::optional<bool> result;
    auto task = connection->connect([&](bool stored) { result = stored; });
    connection->setOperation(task);
    ASSERT_TRUE(connection->isWorking());
    // A second press while working does nothing.
    std::optional<bool> second;
    connection->connect([&](bool stored) { second = stored; });
    // The answer is there before the event loop runs again, so the second press is refused on the
    // spot.
    EXPECT_EQ(second, false);
    ASSERT_TRUE(pumpUntil([&] { return service->calls == 1; }));
    // The gate stays shut for the whole test; the held call can return only because a stop is
    // requested.
    connection->cancel();
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    // Cancelling is the user's own choice and not a failure, so no message appears.
    EXPECT_FALSE(connection->message());
    EXPECT_FALSE(connection->isWorking());
    EXPECT_EQ(connection->token(), "");
    EXPECT_TRUE(storedAccounts().empty());
    EXPECT_EQ(tokens->itemCount(), 0u);
}

TEST_F(AccountConnectionModelTest, SignInOpensTheWebSignInInTheChosenTerminal)
{
    // The sign-in takes its terminal from the shared preferences, so the choice is made there and
    // not on the model.
    preferences->withLock([](SharedValue::Value& value) {
        std::any_cast<WorkspacePreferences&>(value).terminalSettings.chatTerminalApplication =
            ChatTerminalApplication::ghostty;
    });
    auto connection = model(newSetup());
    // The capitals check that the host is normalised, the apostrophe that it is quoted for the
    // shell.
    connection->setHost("Git.O'Hara.example");
    // Without the program nothing happens and nothing is said.
    programs->setFound(false);
    auto missing = connection->refreshExecutable();
    ASSERT_TRUE(pumpUntil([&] { return missing.isFinished(); }));
    auto none = connection->signInWithCLI();
    EXPECT_TRUE(none.isFinished());
    EXPECT_FALSE(connection->message());
    EXPECT_FALSE(connection->isWorking());

    programs->setFound(true);
    auto lookup = connection->refreshExecutable();
    ASSERT_TRUE(pumpUntil([&] { return lookup.isFinished() && connection->executable(); }));
    auto signIn = connection->signInWithCLI();
    ASSERT_TRUE(pumpUntil([&] { return signIn.isFinished(); }));
    auto opened = programs->opened();
    ASSERT_EQ(opened.size(), 0u + 1);
    // An apostrophe cannot stand inside single quotes, so each one closes them, follows in double
    // quotes and opens them again: o'brien becomes o'"'"'brien. Both the program's path and the
    // host need this, and the host arrives in lower case.
    EXPECT_EQ(opened[0].first, "'/opt/o'\"'\"'brien/bin/gh' auth login --hostname 'git.o'\"'\"'hara.example' --web");
    EXPECT_EQ(opened[0].second, ChatTerminalApplication::ghostty);
    EXPECT_EQ(connection->message(), "Finish signing in in Ghostty, then come back and press Connect.");
    EXPECT_FALSE(connection->messageIsError());
    // Signing in only opens the terminal; an account is stored by a later Connect.
    EXPECT_TRUE(storedAccounts().empty());

    // When the terminal cannot be opened, its error takes the place of the prompt and is marked as
    // an error.
    programs->failTerminal("Ghostty is not installed.");
    auto failed = connection->signInWithCLI();
    ASSERT_TRUE(pumpUntil([&] { return failed.isFinished(); }));
    EXPECT_EQ(connection->message(), "Ghostty is not installed.");
    EXPECT_TRUE(connection->messageIsError());
}

// An accounts file that no longer decodes is kept: the next connection writes its list beside
// it rather than over it.
TEST_F(AccountConnectionModelTest, AnAccountsFileThatDoesNotDecodeSurvivesTheNextConnection)
{
    const std::string whole = toJson(HostingAccounts{stored("git.corp.example")}).dump();
    Json wrongType = toJson(HostingAccounts{stored("git.corp.example")});
    wrongType[0]["method"] = 3;
    const QString file = folder.filePath("HostingAccounts.json");
    int kept = 0;
    // Two kinds of damage: text cut three bytes short, which no longer parses, and valid JSON
    // whose method has the wrong type.
    for (const std::string& bytes : {whole.substr(0, whole.size() - 3), wrongType.dump()}) {
        SCOPED_TRACE(bytes);
        // Drops the shared list of the pass before, so that the damaged file is really loaded.
        SharedValue::resetAll();
        {
            // The inner scope ends the file's life, which closes and flushes it before it is
            // loaded below.
            QFile original(file);
            ASSERT_TRUE(original.open(QIODevice::WriteOnly | QIODevice::Truncate));
            original.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        accounts = sharedHostingAccounts(hostingAccountsFileURL(folder.path().toStdString()));
        ASSERT_TRUE(pumpUntil([&] { return !accounts->isLoading(); }));
        EXPECT_TRUE(accounts->loadError());
        EXPECT_TRUE(storedAccounts().empty());

        auto connection = model(newSetup());
        ASSERT_TRUE(connectNow(*connection));
        ++kept;
        // The first file set aside gets the plain name. In the second pass kept is 2, so the name
        // ends in undecodable-2.json and the earlier copy is not overwritten.
        const QString aside = folder.filePath(kept == 1 ? QStringLiteral("HostingAccounts.undecodable.json")
                                                        : QStringLiteral("HostingAccounts.undecodable-%1.json").arg(kept));
        ASSERT_TRUE(pumpUntil([&] {
            QFile written(file);
            if (!QFile::exists(aside) || !written.open(QIODevice::ReadOnly)) return false;
            // The new list may be caught half written. A failed decode then means wait another
            // turn, not fail the test.
            try {
                return decodeJsonText<HostingAccounts>(written.readAll().toStdString()) == storedAccounts();
            } catch (const std::exception&) {
                return false;
            }
        }));
        QFile keptFile(aside);
        ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(keptFile.readAll().toStdString(), bytes);
    }
}
