// The real program on a desktop of the test's own (a virtual X server with the openbox window
// manager), driven as a user drives it: keys typed and clicks made through xdotool, the window
// manager's own buttons and minimizing. What these tests look at lives between Qt and the window
// manager, where the offscreen platform sees nothing.

#include "core/Uuid.h"
#include "support/DesktopSession.h"
#include "support/GitTestRepository.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <fstream>

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

const std::string mainTitle = "^Tandril$";

// The workspace of a user who added one repository: the state file an earlier version left,
// which the program imports at its first start.
void addRepository(const DesktopSession& desktop, const std::string& repository)
{
    const fs::path folder = desktop.home / ".local/share/Tandril";
    fs::create_directories(folder);
    const nlohmann::json state = {
        {"repositories", {{{"id", Uuid::random().toString()}, {"name", "repo"}, {"path", repository}}}}};
    std::ofstream(folder / "WorkspaceState.json") << state.dump();
}

// The program's settings file (its user defaults), as stored so far.
QString storedSetting(const DesktopSession& desktop, const char* key)
{
    QSettings settings(QString::fromStdString((desktop.home / ".config/io.corvell/Tandril.conf").string()),
                       QSettings::IniFormat);
    return settings.value(QLatin1String(key)).toString();
}

struct Desktop : ::testing::Test {
    std::unique_ptr<DesktopSession> desktop;
    GitSandbox sandbox;

    bool open(const std::string& screen = "1280x1024x24")
    {
        desktop = std::make_unique<DesktopSession>(screen);
        return desktop->failure.empty();
    }
    // The program started on the desktop, once its main window is on screen.
    std::unique_ptr<DesktopSession::Program> startProgram(const std::string& program = TANDRIL_EXECUTABLE)
    {
        auto started = desktop->start(program);
        main = desktop->window(mainTitle).value_or("");
        EXPECT_FALSE(main.empty()) << "no main window";
        return started;
    }
    // Ctrl+N until the workspace has loaded and the sheet is up; the sheet's window.
    std::string openNewWorktreeSheet()
    {
        std::string sheet;
        within([&] {
            desktop->xdotool({"windowactivate", "--sync", main});
            desktop->keys("ctrl+n");
            sheet = desktop->window("^New Worktree$", 2s).value_or("");
            return !sheet.empty();
        });
        return sheet;
    }
    // The popup of the menu titled `title`, while it is open.
    std::optional<std::string> openMenu(const std::string& title) const
    {
        std::optional<std::string> popup;
        within(
            [&] {
                const auto open = desktop->popups(title);
                if (!open.empty()) popup = open.front();
                return popup.has_value();
            },
            10s);
        return popup;
    }
    // Clicks the Tandril menu's title in the main window's menu bar.
    std::optional<std::string> clickTandrilMenu() const
    {
        const auto frame = desktop->geometry(main);
        desktop->click(frame.x + 20, frame.y + 10);
        return openMenu("Tandril");
    }

    std::string main;
};

} // namespace

namespace {

// A repository whose setup writes its process id and then lasts; the file the id goes to.
std::string addRepositoryWithLastingSetup(Desktop& test)
{
    const std::string pidFile = test.sandbox.path("setup.pid");
    const std::string configuration = R"({"bootstrap": {"commands": [{"program": "/bin/sh", "args": ["-c", "echo $$ > )" +
                                      pidFile + R"(; exec sleep 120"]}]}})";
    addRepository(*test.desktop, test.sandbox.makeBrakelProject("project", configuration.c_str()));
    return pidFile;
}

// The generated names will do: Return in the sheet creates the worktree, and its setup starts.
pid_t startSetup(Desktop& test, const std::string& pidFile)
{
    std::filesystem::remove(pidFile);
    test.desktop->keys("Return");
    pid_t setup = 0;
    within([&] { return static_cast<bool>(std::ifstream(pidFile) >> setup); });
    return setup;
}

} // namespace

TEST_F(Desktop, QuitReachesTheUserWhileTheNewWorktreeSheetIsOpen)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    struct Case {
        const char* name;
        bool setupRuns;
        std::function<void(Desktop&)> quit;
    };
    const Case cases[] = {
        {"Ctrl+Q in the sheet", false, [](Desktop& test) { test.desktop->keys("ctrl+q"); }},
        {"Ctrl+Q in the sheet while the setup runs", true, [](Desktop& test) { test.desktop->keys("ctrl+q"); }},
        {"Ctrl+Q after a click on the window behind the sheet", false,
         [](Desktop& test) {
             const auto frame = test.desktop->geometry(test.main);
             test.desktop->click(frame.x + frame.width - 40, frame.y + frame.height - 60);
             test.desktop->keys("ctrl+q");
         }},
        {"the Quit item of the Tandril menu", false,
         [](Desktop& test) {
             const auto menu = test.clickTandrilMenu();
             ASSERT_TRUE(menu) << "the Tandril menu did not open";
             // Quit is the menu's last item.
             const auto popup = test.desktop->geometry(*menu);
             test.desktop->click(popup.x + 30, popup.y + popup.height - 10);
         }},
    };
    const std::string pidFile = addRepositoryWithLastingSetup(*this);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto program = startProgram();
        ASSERT_FALSE(openNewWorktreeSheet().empty());
        const pid_t setup = c.setupRuns ? startSetup(*this, pidFile) : 0;
        ASSERT_TRUE(!c.setupRuns || setup > 0) << "no setup ran";
        c.quit(*this);
        const auto ending = program->ending();
        ASSERT_TRUE(ending) << "the program did not quit";
        EXPECT_TRUE(ending->succeeded()) << ending->standardError;
        if (setup > 0) {
            EXPECT_TRUE(within([&] { return ::kill(setup, 0) != 0; })) << "the setup goes on";
            if (::kill(setup, 0) == 0) ::kill(setup, SIGKILL);
        }
    }
}

TEST_F(Desktop, TheCloseButtonClosesTheWindowBehindASheet)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    const std::string pidFile = addRepositoryWithLastingSetup(*this);
    for (const bool setupRuns : {false, true}) {
        SCOPED_TRACE(setupRuns ? "while the setup runs" : "on the form");
        auto program = startProgram();
        const std::string sheet = openNewWorktreeSheet();
        ASSERT_FALSE(sheet.empty());
        const pid_t setup = setupRuns ? startSetup(*this, pidFile) : 0;
        ASSERT_TRUE(!setupRuns || setup > 0) << "no setup ran";

        desktop->clickCloseButton(main);
        EXPECT_TRUE(within([&] { return desktop->windows(mainTitle).empty() && desktop->windows("^New Worktree$").empty(); }))
            << "the main window stayed";
        // The sheet went with the window, and its setup with the sheet.
        if (setup > 0) {
            EXPECT_TRUE(within([&] { return ::kill(setup, 0) != 0; })) << "the setup goes on";
        }
        // Another start can bring the window back, so the program goes on without one.
        EXPECT_FALSE(program->hasEnded());
        auto second = desktop->start(TANDRIL_EXECUTABLE);
        ASSERT_TRUE(second->ending());
        main = desktop->window(mainTitle).value_or("");
        ASSERT_FALSE(main.empty()) << "the window did not come back";
        desktop->xdotool({"windowactivate", "--sync", main});
        desktop->keys("ctrl+q");
        const auto ending = program->ending();
        ASSERT_TRUE(ending);
        EXPECT_TRUE(ending->succeeded()) << ending->standardError;
        if (setup > 0 && ::kill(setup, 0) == 0) ::kill(setup, SIGKILL);
    }
}

TEST_F(Desktop, AMinimizedSettingsOrAboutWindowComesBackWhenAskedFor)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    auto program = startProgram();
    struct Case {
        const char* name;
        const char* title;
        std::function<void(Desktop&)> ask;
    };
    const Case cases[] = {
        {"Settings with Ctrl+,", "^Settings$", [](Desktop& test) { test.desktop->keys("ctrl+comma"); }},
        {"About from the Tandril menu", "^About Tandril$",
         [](Desktop& test) {
             const auto menu = test.clickTandrilMenu();
             ASSERT_TRUE(menu) << "the Tandril menu did not open";
             // About is the menu's first item.
             const auto popup = test.desktop->geometry(*menu);
             test.desktop->click(popup.x + 30, popup.y + 12);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->xdotool({"windowactivate", "--sync", main});
        c.ask(*this);
        const auto window = desktop->window(c.title);
        ASSERT_TRUE(window);
        desktop->xdotool({"windowminimize", "--sync", *window});
        ASSERT_TRUE(within([&] { return !desktop->isViewable(*window); }));

        desktop->xdotool({"windowactivate", "--sync", main});
        c.ask(*this);
        EXPECT_TRUE(within([&] { return desktop->isViewable(*window); })) << "it stayed minimized";
        EXPECT_TRUE(within([&] { return desktop->xdotool({"getactivewindow"}).find(*window) != std::string::npos; }))
            << "it is not in front";
    }
}

TEST_F(Desktop, SettingsFirstOpensWhollyOnTheScreen)
{
    // A small laptop screen, below the Settings window's usual size.
    if (!open("1024x600x24")) GTEST_SKIP() << desktop->failure;
    auto program = startProgram();
    desktop->xdotool({"windowactivate", "--sync", main});
    desktop->keys("ctrl+comma");
    const auto settings = desktop->window("^Settings$");
    ASSERT_TRUE(settings);
    DesktopSession::Geometry frame;
    // Once the window manager has framed it.
    ASSERT_TRUE(within([&] {
        frame = desktop->geometry(*settings);
        return frame.frameTop > 0;
    }));
    EXPECT_GE(frame.outerLeft(), 0);
    EXPECT_GE(frame.outerTop(), 0);
    EXPECT_LE(frame.outerRight(), 1024);
    EXPECT_LE(frame.outerBottom(), 600);
}

TEST_F(Desktop, AltInTheOpenTandrilMenuShowsTheChannelSwitchInPlace)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    // A build with an update feed: only there does the item check, or switch the channel.
    auto program = startProgram(TANDRIL_WITH_UPDATE_FEED);
    desktop->xdotool({"windowactivate", "--sync", main});
    ASSERT_TRUE(clickTandrilMenu());
    // Alt down and up again, then the item in the check's place (the second) is chosen.
    desktop->xdotool({"keydown", "alt"});
    desktop->xdotool({"keyup", "alt"});
    ASSERT_TRUE(openMenu("Tandril")) << "Alt closed the menu";
    desktop->keys("Down");
    desktop->keys("Down");
    desktop->keys("Return");
    // What the choice stored, once the program has quit.
    desktop->xdotool({"windowactivate", "--sync", main});
    desktop->keys("ctrl+q");
    ASSERT_TRUE(program->ending());
    EXPECT_EQ(storedSetting(*desktop, "TandrilUpdateChannelOverride"), "beta") << "the channel was not switched";
}

// A start that goes as planned has nothing to tell the terminal it was started from.
TEST_F(Desktop, ANormalStartPrintsNothingOnStandardError)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    addRepository(*desktop, sandbox.makeRepository("quiet"));
    // Its standard error goes to a file, which stays when the program is ended.
    const fs::path errors = desktop->home / "stderr.txt";
    SubprocessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "exec \"$0\" 2>\"$1\"", TANDRIL_EXECUTABLE, errors.string()};
    request.environment = desktop->environment();
    // A session of a desktop has its runtime folder; without one Qt itself says so.
    const fs::path runtime = desktop->home / "runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    request.environment["XDG_RUNTIME_DIR"] = runtime.string();
    request.environment.erase("TANDRIL_LOG_LEVEL");
    request.environment.erase("QT_LOGGING_RULES");
    DesktopSession::Program program(std::move(request));
    // The workspace loads, its repository is listed and the Dock tile is drawn.
    ASSERT_TRUE(within([&] { return fs::exists(desktop->home / ".local/share/Tandril/WorkspaceState.sqlite"); }));
    ASSERT_TRUE(desktop->window(mainTitle).has_value());
    std::this_thread::sleep_for(3s);
    std::stringstream written;
    written << std::ifstream(errors).rdbuf();
    EXPECT_EQ(written.str(), "");
}

// Quit while git hangs creating a worktree (held by a hook): the creation is cancelled and the
// program ends. git runs in a session of its own and is neither stopped nor waited for: it
// finishes on its own once the hook lets it.
TEST_F(Desktop, QuitEndsTheProgramWhileGitHangsAndGitFinishesOnItsOwn)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    const std::string project = sandbox.makeBrakelProject("held");
    const std::string begun = sandbox.path("hook.begun");
    const std::string release = sandbox.path("hook.release");
    const std::string hook = project + "/held.git/hooks/post-checkout";
    fs::create_directories(project + "/held.git/hooks");
    std::ofstream(hook) << "#!/bin/sh\n"
                        << "echo $$ > '" << begun << "'\n"
                        << "n=0; while [ ! -e '" << release << "' ] && [ $n -lt 1200 ]; do sleep 0.1; n=$((n+1)); done\n";
    fs::permissions(hook, fs::perms::owner_all);
    addRepository(*desktop, project);

    auto program = startProgram();
    ASSERT_FALSE(openNewWorktreeSheet().empty());
    desktop->keys("Return");
    pid_t held = 0;
    ASSERT_TRUE(within([&] { return static_cast<bool>(std::ifstream(begun) >> held) && held > 0; })) << "git never began";

    desktop->keys("ctrl+q");
    const auto ending = program->ending(20s);
    ASSERT_TRUE(ending) << "the program waited for the hung git";
    EXPECT_TRUE(ending->succeeded()) << ending->standardError;
    EXPECT_EQ(::kill(held, 0), 0) << "git was stopped";

    std::ofstream(release) << "";
    EXPECT_TRUE(within([&] {
        const std::string lines = sandbox.git(project + "/held.git", {"worktree", "list"});
        return std::count(lines.begin(), lines.end(), '\n') == 2;
    })) << "git did not finish on its own";
}

// The help items on a desktop whose opener can open nothing: Debian's xdg-open without a method
// for an address says so on its standard error and exits 3. Each item then says so in an alert,
// and what xdg-open wrote (for Contact Support, the whole report) stays off the terminal the
// program was started from.
TEST_F(Desktop, HelpThatTheDesktopCannotOpenIsToldInAnAlertAndNotOnStandardError)
{
    if (!open()) GTEST_SKIP() << desktop->failure;
    const fs::path bin = desktop->home / "bin";
    const fs::path asked = desktop->home / "asked";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << asked.string() << "'\n"
                                    << "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const fs::path errors = desktop->home / "stderr.txt";
    SubprocessRequest request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", "exec \"$0\" 2>\"$1\"", TANDRIL_EXECUTABLE, errors.string()};
    request.environment = desktop->environment();
    request.environment["PATH"] = bin.string() + ":" + request.environment["PATH"];
    DesktopSession::Program program(std::move(request));
    main = desktop->window(mainTitle).value_or("");
    ASSERT_FALSE(main.empty()) << "no main window";

    // The dialogs on screen that stand over the main window.
    const auto alertsOnMain = [&] {
        std::vector<std::string> alerts;
        std::istringstream ids(desktop->xdotool({"search", "--onlyvisible", "--class", "tandril"}));
        std::ostringstream mainID;
        mainID << "0x" << std::hex << std::stoul(main);
        for (std::string id; std::getline(ids, id);) {
            if (desktop->property(id, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG") == std::string::npos) continue;
            if (desktop->property(id, "WM_TRANSIENT_FOR").find(mainID.str()) == std::string::npos) continue;
            alerts.push_back(id);
        }
        return alerts;
    };
    const auto addressesAsked = [&] {
        std::vector<std::string> addresses;
        std::ifstream file(asked);
        for (std::string line; std::getline(file, line);) addresses.push_back(line);
        return addresses;
    };
    struct Case {
        const char* name;
        std::function<void(Desktop&)> choose;
        const char* scheme; // of the address xdg-open is asked to open
    };
    const Case cases[] = {
        {"Tandril Help with F1", [](Desktop& test) { test.desktop->keys("F1"); }, "file:"},
        {"Contact Support from the Help menu",
         [](Desktop& test) {
             const auto first = test.clickTandrilMenu();
             ASSERT_TRUE(first) << "the Tandril menu did not open";
             // Left from the first menu wraps to the last, Help (its popup is named after the
             // program too); Contact Support is its last item.
             test.desktop->keys("Left");
             std::optional<std::string> help;
             ASSERT_TRUE(within([&] {
                 const auto open = test.desktop->popups("Tandril");
                 if (!open.empty() && open.front() != *first) help = open.front();
                 return help.has_value();
             })) << "the Help menu did not open";
             const auto popup = test.desktop->geometry(*help);
             test.desktop->click(popup.x + 30, popup.y + popup.height - 10);
         },
         "mailto:"},
    };
    std::size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->xdotool({"windowactivate", "--sync", main});
        c.choose(*this);
        ASSERT_TRUE(within([&] { return addressesAsked().size() > count; })) << "xdg-open was never asked";
        EXPECT_EQ(addressesAsked()[count++].rfind(c.scheme, 0), 0u) << addressesAsked().back();
        EXPECT_TRUE(within([&] { return !alertsOnMain().empty(); })) << "no alert said that it could not be opened";
        desktop->keys("Escape");
        ASSERT_TRUE(within([&] { return alertsOnMain().empty(); })) << "the alert stayed";
    }
    std::stringstream written;
    written << std::ifstream(errors).rdbuf();
    EXPECT_EQ(written.str().find("no method available"), std::string::npos) << written.str();
    EXPECT_EQ(written.str().find("Diagnostics"), std::string::npos) << "the report went to standard error";
}
