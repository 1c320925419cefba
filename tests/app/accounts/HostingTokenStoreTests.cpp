/*
 * Checks the two hosting token stores and the code that works with them: which links may be
 * opened, and how stored tokens reach hosting requests. The in-memory store counts its calls and
 * can be given a status per operation, so failures are scripted without a keyring. The test of the
 * desktop keyring runs this program twice more, and an environment variable tells the new process
 * to do the store calls instead of starting children. The hosting tests put a fake transport
 * behind the response cache and look at the token it receives.
 */
#include "app/accounts/InMemoryHostingTokenStore.h"
#include "app/accounts/KeychainHostingTokenStore.h"

#include "../workspace/AppTestSupport.h"
#include "platform/Subprocess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace tandril;
using Operation = InMemoryHostingTokenStore::Operation;

namespace {

// Runs the call and gives back the status of the KeychainError it throws, or 0 when it returns
// normally. Callers compare with a non-zero status, so a call that does not throw fails their
// check. Any other exception passes through and fails the test.
int keychainStatus(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KeychainError& error) {
        EXPECT_EQ(std::string(error.what()), "The keyring could not be used (status " + std::to_string(error.status()) + ").");
        return error.status();
    }
    return 0;
}

} // namespace

TEST(HostingTokenStore, SavingCreatesThenReplacesOneItemPerAccount)
{
    InMemoryHostingTokenStore store;
    Uuid first = Uuid::random();
    Uuid second = Uuid::random();
    store.save("ghp_one", first);
    EXPECT_EQ(store.callCount(Operation::add), 1);
    // The second save for the same account must go through an update: the add count stays at 1
    // while the value changes.
    store.save("ghp_two", first);
    EXPECT_EQ(store.callCount(Operation::add), 1);
    EXPECT_EQ(store.read(first), "ghp_two");
    // The three characters after the dash take two, three and four bytes in UTF-8, so a store that
    // cuts or re-encodes text would not give the same token back.
    store.save("glpat-ä€😀", second);
    EXPECT_EQ(store.read(second), "glpat-ä€😀");
    EXPECT_EQ(store.itemCount(), 2u);
    EXPECT_EQ(store.item(first), "ghp_two");
}

TEST(HostingTokenStore, MissingItemsAreNoErrors)
{
    InMemoryHostingTokenStore store;
    Uuid id = Uuid::random();
    EXPECT_EQ(store.read(id), std::nullopt);
    EXPECT_NO_THROW(store.remove(id));
    // The bytes ff and fe cannot occur in UTF-8. Such an item reads as missing instead of
    // throwing, yet it is still held, so the removal below is what brings the count to 0.
    store.putItem(id, std::string("\xff\xfe", 2));
    EXPECT_EQ(store.read(id), std::nullopt);
    store.remove(id);
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST(HostingTokenStore, EveryOtherStatusIsAKeychainError)
{
    Uuid id = Uuid::random();
    for (auto [operation, status] : std::vector<std::pair<Operation, int>>{{Operation::update, -25308},
                                                                           {Operation::add, -34018},
                                                                           {Operation::copy, -25293},
                                                                           {Operation::remove, -25291}}) {
        // A new store for each case keeps the status set for one operation from failing the next
        // one.
        InMemoryHostingTokenStore store;
        store.setStatus(operation, status);
        int seen = 0;
        switch (operation) {
        // Both cases go through save on an empty store. For each status to come out, save has to
        // try the update first, even with no item there, and then go on to add.
        case Operation::update:
        case Operation::add: seen = keychainStatus([&] { store.save("t", id); }); break;
        case Operation::copy: seen = keychainStatus([&] { store.read(id); }); break;
        case Operation::remove: seen = keychainStatus([&] { store.remove(id); }); break;
        }
        EXPECT_EQ(seen, status);
    }
}

// The desktop keyring itself, under a private session bus with a keyring daemon of its own.
// The parent test starts this program again inside `dbus-run-session`; the child does the work.
TEST(KeychainHostingTokenStore, RealSecretService)
{
    const char* mode = std::getenv("TANDRIL_KEYRING_CHILD");
    // The variable is set only in the environment built further down, so a normal run skips this
    // branch and acts as the parent.
    if (mode) {
        KeychainHostingTokenStore store;
        Uuid id = Uuid::random();
        // The store calls run on a second thread while this one pumps. The lambda borrows store
        // and id; the future is declared after them and its destructor waits for the thread, so
        // they outlive the work even if the assertion below returns early.
        auto work = std::async(std::launch::async, [&]() -> std::string {
            try {
                store.save("ghp_real_secret", id);
                auto read = store.read(id);
                store.save("ghp_replaced", id);
                auto replaced = store.read(id);
                store.remove(id);
                // The second removal finds no item and must not throw, or the outcome would be a
                // status text instead of the three values.
                store.remove(id);
                auto gone = store.read(id);
                return read.value_or("<none>") + "," + replaced.value_or("<none>") + "," + gone.value_or("<none>");
            } catch (const KeychainError& error) {
                return "status " + std::to_string(error.status());
            }
        });
        // Waiting zero seconds only polls the future, so this thread can go on pumping. The 60
        // seconds end before the 90 the parent allows, which lets a stuck child report its own
        // failure.
        ASSERT_TRUE(tandril::testing::pumpUntil(
            [&] { return work.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(60)));
        std::string outcome = work.get();
        // With a keyring the outcome lists the first value, the replaced one and the missing one.
        // Without it, the text must begin with "status -", so a partial list of values fails and
        // so does a positive status.
        if (std::string(mode) == "keyring") {
            EXPECT_EQ(outcome, "ghp_real_secret,ghp_replaced,<none>");
        } else {
            // No keyring: a keychain failure, and nothing written anywhere instead.
            EXPECT_EQ(outcome.rfind("status -", 0), 0u) << outcome;
            // HOME points at the temporary directory, so this lists only what the child left
            // there. Hidden entries are included, because a fallback file could well start with a
            // dot.
            EXPECT_TRUE(QDir(QDir::homePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                                         QDir::Name).filter("keychain", Qt::CaseInsensitive).isEmpty());
        }
        // Without this return the child would go on to the parent's part and start children of its
        // own.
        return;
    }
    auto session = Subprocess::lookUpExecutable("dbus-run-session", Subprocess::currentEnvironment());
    auto daemon = Subprocess::lookUpExecutable("gnome-keyring-daemon", Subprocess::currentEnvironment());
    if (!session || !daemon) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed (scripts/install-deps installs "
                        "them); the real Secret Service is not tested";
    }
    for (std::string childMode : {"keyring", "none"}) {
        // Each mode gets a new home that is deleted at the end of the pass, so the run without a
        // keyring cannot find files from the run with one.
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        std::string root = home.path().toStdString();
        QDir(home.path()).mkpath("runtime");
        // The runtime directory must belong to its user alone, with mode 0700, which the XDG base
        // directory rules demand.
        QFile::setPermissions(home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ExeOwner);
        // The variables are listed here instead of being taken from currentEnvironment(), which
        // puts data, configuration and runtime files under the temporary root. The offscreen
        // platform lets Qt start without a display.
        ProcessEnvironment environment{{"PATH", "/usr/bin:/bin"},
                                       {"HOME", root},
                                       {"XDG_DATA_HOME", root + "/data"},
                                       {"XDG_CONFIG_HOME", root + "/config"},
                                       {"XDG_RUNTIME_DIR", root + "/runtime"},
                                       {"QT_QPA_PLATFORM", "offscreen"},
                                       {"LC_ALL", "C.UTF-8"},
                                       {"TANDRIL_KEYRING_CHILD", childMode}};
        // The daemon unlocks (or makes) the login keyring; the test starts once its name is on
        // the bus, so nothing is left to an activated daemon that would need a prompt.
        std::string start =
            childMode == "keyring"
                ? "printf 'test-password' | " + *daemon +
                      " --unlock --components=secrets >/dev/null; for i in $(seq 100); do "
                      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                      "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | "
                      "grep -q true && break; sleep 0.05; done; "
                : std::string();
        // A bus of our own that starts no service by itself: without the daemon there is no keyring.
        QFile config(home.filePath("session.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The policy lets any client own a name, which the daemon needs to claim
        // org.freedesktop.secrets. The socket is made inside the temporary home.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                     "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig><type>session</type><listen>unix:tmpdir=" +
                     home.path().toUtf8() +
                     "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                     "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                     "<allow own=\"*\"/></policy></busconfig>\n");
        // Closing flushes the buffered text to disk before dbus-run-session reads the file.
        config.close();
        SubprocessRequest request;
        request.executable = *session;
        // The shell takes the argument after the script as $0, so the program's path needs no
        // quoting inside the script. exec replaces the shell, and the test's exit status becomes
        // the result. In keyring mode the script first polls up to 100 times with 0.05 seconds
        // between, about 5 seconds plus the calls, and then starts the test whether or not the
        // name appeared.
        request.arguments = {"--config-file=" + config.fileName().toStdString(), "--", "/bin/sh", "-c",
                             start + "exec \"$0\" --gtest_filter=KeychainHostingTokenStore.RealSecretService",
                             QCoreApplication::applicationFilePath().toStdString()};
        request.environment = environment;
        request.timeLimit = std::chrono::seconds(90);
        auto result = Subprocess::run(request);
        EXPECT_TRUE(result.succeeded()) << childMode << "\n" << result.standardOutput << result.standardError;
        // A zero exit status is not enough: a filter that matches nothing, or a skipped test, also
        // exits with success. This line appears only when one test really passed.
        EXPECT_NE(result.standardOutput.find("[  PASSED  ] 1 test"), std::string::npos) << result.standardOutput;
        EXPECT_EQ(result.standardOutput.find("ghp_"), std::string::npos);
    }
}

#include "app/accounts/PullRequestLinks.h"

TEST(PullRequestLinks, OnlyWebLinksAreOpened)
{
    for (const char* url : {"https://github.com/o/r/pull/1", "http://git.corp.example/o/r/-/merge_requests/2",
                            "HTTPS://GitHub.com/o/r/pull/3"}) {
        EXPECT_TRUE(isOpenablePullRequestURL(url)) << url;
    }
    // Besides other schemes, the list has a link without a host, a bare path, an empty string and
    // a host with a space in it.
    for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "ssh://github.com/o/r", "https://",
                            "/o/r/pull/1", "", "x-terminal:open", "https://exa mple.com/"}) {
        EXPECT_FALSE(isOpenablePullRequestURL(url)) << url;
        // The opening call is made only for links that must be refused, so a passing run opens
        // nothing on the desktop.
        EXPECT_FALSE(openPullRequestURL(url)) << url;
    }
}

#include "app/accounts/HostingOperations.h"
#include "app/concurrency/Background.h"
#include "services/hosting/HostingError.h"

TEST(HostingOperations, TokensComeFromTheStoreAndStopsAreCancellations)
{
    auto tokens = std::make_shared<InMemoryHostingTokenStore>();
    HostingAccount account{Uuid::random(), HostingService::github, "github.com", "me", HostingAccount::Method::token};
    tokens->save("stored-token", account.id);
    std::optional<std::string> sent;
    auto cache = std::make_shared<HostingResponseCache>(
        [&sent](const HostingAccount&, const std::string& endpoint, const std::optional<std::string>& token,
                const HostingTransport::Headers&, std::stop_token) {
            // Keeps the token of the latest request, so the test can compare it with the stored
            // one.
            sent = token;
            if (endpoint == "repos/o/r") return HostingResponse(R"({"full_name":"o/r"})", 200, {});
            // The merge base "a" is the very commit asked about below and the status is "ahead",
            // so "a" counts as an ancestor of "b". Endpoints not matched here get an empty list,
            // which gives no pull requests.
            if (endpoint.find("/compare/") != std::string::npos) {
                return HostingResponse(R"({"status":"ahead","merge_base_commit":{"sha":"a"}})", 200, {});
            }
            return HostingResponse("[]", 200, {});
        },
        [] { return Date(std::chrono::system_clock::now()); });
    auto operations = HostingOperations::make(HostingClient(cache), tokens);
    EXPECT_TRUE(operations.pullRequests({"github.com", "o/r", "b"}, account, {}).empty());
    EXPECT_EQ(sent, "stored-token");
    EXPECT_TRUE(operations.isHostedAncestor("a", "b", {"github.com", "o/r", "b"}, account, {}));

    std::stop_source stop;
    // The stop is requested before the call starts, so the error must be a cancellation and not a
    // hosting failure.
    stop.request_stop();
    EXPECT_THROW(operations.pullRequests({"github.com", "o/r", "b"}, account, stop.get_token()), CancellationError);
    // The same question was answered above, yet the failing read must still surface: a cached
    // answer does not hide it, and the request does not go on without a token.
    tokens->setStatus(InMemoryHostingTokenStore::Operation::copy, -25293);
    EXPECT_THROW(operations.pullRequests({"github.com", "o/r", "b"}, account, {}), KeychainError);
}

#include "app/workspace/WorkspaceDataClient.h"

// The live data client answers pull-request questions through the hosting client: a bad stored
// host comes back as the host check's error, before anything runs or is sent.
TEST(HostingOperations, TheLiveDataClientAsksTheHostingClient)
{
    auto git = std::make_shared<const GitService>("/nonexistent/worktrees", "{repo}",
                                                  [] { return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}}; });
    auto client = WorkspaceDataClient::live(git);
    HostingAccount account{Uuid::random(), HostingService::github, "bad host", "me", HostingAccount::Method::cli};
    HostingRemote remote{"bad host", "o/r", "b"};
    try {
        client.pullRequests(remote, account, {});
        // Reached only when the call returns. Without it, a call that throws nothing would pass
        // unnoticed, as the text is checked only in the handler.
        ADD_FAILURE() << "no failure";
    } catch (const HostingError& error) {
        EXPECT_EQ(error.text(), "Enter a hostname, such as github.com, without a URL or path.");
    }
    EXPECT_THROW(client.isHostedAncestor("a", "b", remote, account, {}), HostingError);
}
