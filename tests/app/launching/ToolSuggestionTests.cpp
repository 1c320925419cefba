/*
 * Exercises the suggestion ranking, the reader of recently used dates and the finder of running
 * processes, with made-up inputs in place of the user's own desktop. Ranking tests go through a
 * fake machine whose two lookups answer from plain maps, so a result depends on the catalog, the
 * configured tools and those maps. The date tests write a bookmark file into a temporary data
 * folder and read it back through the live list. The last test runs a real child process, because
 * finding a process by its program needs one, and it reaps that child itself.
 */
#include "app/launching/ToolSuggestion.h"
#include "app/platform/RecentlyUsedList.h"
#include "app/platform/WindowCloser.h"
#include "platform/Logger.h"
#include "app/launching/LaunchTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>

using namespace tandril;
using namespace tandril::testing;

namespace {

using Date = ToolSuggestion::Date;
using Category = ToolSuggestion::Category;

Date daysAgo(int days)
{
    // Counts in steps of 24 hours from the moment of the call. Two calls never share an exact
    // base, so tests rely on the order of the dates and not on their values.
    return std::chrono::system_clock::now() - std::chrono::hours(24 * days);
}

// A machine with the given applications installed (id -> entry path) and last-used dates.
struct FakeMachine {
    // An identifier missing here counts as not installed.
    std::map<std::string, std::string> installed;
    // An installed application may be missing here, which means it has no known date of use.
    std::map<std::string, Date> used;

    ToolSuggestion::Lookup lookup() const
    {
        // Both functions keep a pointer to this machine, so the lookup must not outlive it. The
        // tests hold the machine in a named variable while they rank.
        return {[this](const std::string& id) -> std::optional<DesktopApplication> {
                    auto found = installed.find(id);
                    if (found == installed.end()) return std::nullopt;
                    DesktopApplication application;
                    // The second function finds the date by this identifier, so it has to be
                    // carried over from the request.
                    application.identifier = id;
                    application.path = found->second;
                    return application;
                },
                [this](const DesktopApplication& application) -> std::optional<Date> {
                    auto found = used.find(application.identifier);
                    return found == used.end() ? std::nullopt : std::optional<Date>(found->second);
                }};
    }
};

// Keeps the order of the suggestions, so one comparison checks both which tools were offered and
// how they were ranked.
std::vector<std::string> names(const std::vector<ToolSuggestion>& suggestions)
{
    std::vector<std::string> out;
    for (const auto& suggestion : suggestions) out.push_back(suggestion.name);
    return out;
}

// The default path matches no installed path in these tests, so such a tool can be recognised by
// its identifier alone. Passing no identifier with a real path tests the opposite case.
WorkspaceTool configured(std::optional<std::string> identifier, std::string path = "/elsewhere")
{
    WorkspaceTool tool;
    tool.bundleIdentifier = std::move(identifier);
    tool.executablePath = std::move(path);
    return tool;
}

TEST(ToolSuggestionTest, CatalogKeepsItsTwentyApplicationsInOrder)
{
    const auto& catalog = ToolSuggestion::catalog();
    // Must stop the test on a mismatch, since the lines below index into the catalog.
    ASSERT_EQ(catalog.size(), 20u);
    EXPECT_EQ(catalog.front().name, "Xcode");
    EXPECT_EQ(catalog[17].name, "iTerm");
    EXPECT_EQ(catalog.back().name, "Terminal");
    EXPECT_EQ(ToolSuggestion::catalogPosition("code.desktop"), 1u);
    // An unknown identifier answers 0 instead of failing, so 0 alone does not prove that the
    // identifier is in the catalog.
    EXPECT_EQ(ToolSuggestion::catalogPosition("unknown.desktop"), 0u);
}

TEST(ToolSuggestionTest, InstalledSuggestionsAreRankedAndFiltered)
{
    struct Case {
        std::string title;
        // A map sorts by identifier, so the order in which a row lists its applications has no
        // effect. In the row about git clients the map yields code, github-desktop, zed, while the
        // expected order puts Zed before GitHub Desktop.
        std::map<std::string, std::string> installed;
        std::map<std::string, Date> used;
        std::vector<WorkspaceTool> tools;
        std::vector<std::string> expected;
    };
    // Shared by the installed entry and the configured tool, which adds a trailing slash to it.
    // Both spellings must count as one path.
    const std::string zed = "/usr/share/applications/dev.zed.Zed.desktop";
    // Two rows need tracing. In "/b/./x/../../a/cursor.desktop" the dot drops out, x and b are
    // each cancelled by a "..", and "/a/cursor.desktop" remains, which is the installed path. In
    // the last row Zed was used 1 day ago and Cursor 30 days ago, so they come in that order, and
    // Visual Studio Code follows because it has no date, although it leads Zed in the catalog.
    const std::vector<Case> cases{
        {"nothing installed", {}, {}, {}, {}},
        {"the default terminal alone comes last",
         {{"org.gnome.Terminal.desktop", "/a/t.desktop"}, {"code.desktop", "/a/code.desktop"}},
         {},
         {},
         {"Visual Studio Code", "Terminal"}},
        {"another terminal hides the default one",
         {{"org.gnome.Terminal.desktop", "/a/t.desktop"}, {"dev.warp.Warp.desktop", "/a/w.desktop"}},
         {},
         {},
         {"Warp"}},
        {"a configured catalog terminal hides it too",
         {{"org.gnome.Terminal.desktop", "/a/t.desktop"}},
         {},
         {configured("com.mitchellh.ghostty.desktop")},
         {}},
        {"configured paths compare normalized",
         {{"dev.zed.Zed.desktop", zed}, {"cursor.desktop", "/a/cursor.desktop"}},
         {},
         {configured(std::nullopt, zed + "/"), configured(std::nullopt, "/b/./x/../../a/cursor.desktop")},
         {}},
        {"configured identifiers are skipped",
         {{"code.desktop", "/a/code.desktop"}, {"zed.desktop", "/a/zed.desktop"}},
         {},
         {configured("code.desktop")},
         {"Zed"}},
        {"editors without dates keep catalog order, then git clients",
         {{"github-desktop.desktop", "/a/g.desktop"}, {"zed.desktop", "/a/z.desktop"}, {"code.desktop", "/a/c.desktop"}},
         {},
         {},
         {"Visual Studio Code", "Zed", "GitHub Desktop"}},
        {"most recently used first, dated before undated",
         {{"code.desktop", "/a/c.desktop"}, {"zed.desktop", "/a/z.desktop"}, {"cursor.desktop", "/a/u.desktop"}},
         {{"zed.desktop", daysAgo(1)}, {"cursor.desktop", daysAgo(30)}},
         {},
         {"Zed", "Cursor", "Visual Studio Code"}},
    };
    for (const auto& c : cases) {
        FakeMachine machine{c.installed, c.used};
        // The title names the failing row, and the remaining rows still run.
        EXPECT_EQ(names(ToolSuggestion::installedSuggestions(c.tools, machine.lookup())), c.expected) << c.title;
    }
}

TEST(ToolSuggestionTest, SuggestionBecomesAnApplicationToolAndDefaultsPickOnePerCategory)
{
    // The path of code.desktop ends in a slash on purpose, to show below that a suggestion stores
    // the normalized form. Only Zed has a date, which lifts it above Visual Studio Code.
    FakeMachine machine{{{"code.desktop", "/a/code.desktop/"},
                         {"zed.desktop", "/a/zed.desktop"},
                         {"github-desktop.desktop", "/a/g.desktop"},
                         {"org.gnome.Terminal.desktop", "/a/t.desktop"}},
                        {{"zed.desktop", daysAgo(2)}}};
    auto suggestions = ToolSuggestion::installedSuggestions({}, machine.lookup());
    // Later lines use index 1 as Visual Studio Code, so a different order has to end the test
    // here.
    ASSERT_EQ(names(suggestions), (std::vector<std::string>{"Zed", "Visual Studio Code", "GitHub Desktop", "Terminal"}));
    EXPECT_EQ(suggestions[1].applicationPath, "/a/code.desktop");
    // The first suggestion of each category wins. Of the two editors Zed stands first, so Visual
    // Studio Code is left out, while the only git client and the only terminal stay.
    EXPECT_EQ(names(ToolSuggestion::defaultSelection(suggestions)),
              (std::vector<std::string>{"Zed", "GitHub Desktop", "Terminal"}));

    WorkspaceTool tool = suggestions[1].workspaceTool();
    EXPECT_EQ(tool.name, "Visual Studio Code");
    EXPECT_EQ(tool.executablePath, "/a/code.desktop");
    EXPECT_EQ(tool.launchStyle, WorkspaceTool::LaunchStyle::application);
    // The placeholder stays as written at this stage; no worktree is known when a suggestion
    // becomes a tool.
    EXPECT_EQ(tool.arguments, "{worktree}");
    EXPECT_EQ(tool.bundleIdentifier, "code.desktop");
    EXPECT_FALSE(tool.commandName);
    EXPECT_FALSE(tool.hostApplicationPath);
    EXPECT_FALSE(tool.closeWindowsBeforeLaunch);
    // Each conversion makes a new id, so converting one suggestion twice gives two distinct tools.
    EXPECT_NE(tool.id, suggestions[1].workspaceTool().id);
    using Telemetry = ActivationTelemetry::ToolSuggestionCategory;
    // One category is reported per suggestion in the same order, so the two editors appear twice.
    EXPECT_EQ(telemetryCategories(suggestions),
              (std::vector<Telemetry>{Telemetry::editor, Telemetry::editor, Telemetry::gitClient, Telemetry::terminal}));
}

TEST(ToolSuggestionTest, NormalizedPathsDropDotsAndTrailingSlashes)
{
    // The dot is dropped, "b/.." cancels out and both trailing slashes go, leaving "/a/c".
    EXPECT_EQ(ToolSuggestion::normalizedPath("/a/./b/../c//"), "/a/c");
    // The root must keep its slash, or the path would become empty.
    EXPECT_EQ(ToolSuggestion::normalizedPath("/"), "/");
}

TEST(RecentlyUsedListTest, LatestDatePerApplicationNameOrCommand)
{
    // Two bookmarks name the same application with different dates, and a third entry has a date
    // that cannot be parsed. The commands are wrapped in single quotes inside the attribute, and
    // the older date carries milliseconds.
    const std::string xbel = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a"><info><metadata owner="http://freedesktop.org"><bookmark:applications>
    <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;" modified="2026-01-02T10:00:00.000Z" count="1"/>
  </bookmark:applications></metadata></info></bookmark>
  <bookmark href="file:///b"><info><metadata owner="http://freedesktop.org"><bookmark:applications>
    <bookmark:application name="Text Editor" exec="&apos;gnome-text-editor %u&apos;" modified="2026-03-04T10:00:00Z" count="1"/>
    <bookmark:application name="broken" exec="x" modified="yesterday" count="1"/>
  </bookmark:applications></metadata></info></bookmark>
</xbel>)";
    const auto records = RecentlyUsedList::readRecords(xbel);
    // Midnight UTC of 4 March plus ten hours, equal to the later of the two dates in the text.
    const Date march = std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(10);
    // January and March merge into one record with the March date. The entry dated "yesterday" is
    // dropped without spooling its neighbours, and the command loses its quotes and its "%u".
    EXPECT_EQ(records, (std::vector<RecentlyUsedList::Record>{{"Text Editor", {"gnome-text-editor"}, march}}));
    // Unreadable text gives no records instead of an error.
    EXPECT_TRUE(RecentlyUsedList::readRecords("not xml").empty());

    TemporaryFolder folder;
    folder.write("data/recently-used.xbel", xbel);
    auto list = RecentlyUsedList::live({{"XDG_DATA_HOME", folder / "data"}});
    DesktopApplication editor;
    // The name stays unset at first, so the match has to come from the command. The record holds a
    // bare program name and this entry a full path with "%U", and they must still agree.
    editor.identifier = "org.gnome.TextEditor.desktop";
    editor.executable = "/usr/bin/gnome-text-editor";
    editor.exec = "/usr/bin/gnome-text-editor %U";
    EXPECT_EQ(list->lastUsed(editor), march);
    // The executable is unchanged here, yet no date is found: the executable path alone does not
    // make a match.
    editor.exec = "other %U";
    EXPECT_EQ(list->lastUsed(editor), std::nullopt);
    // A matching name is enough even when the command differs.
    editor.name = "Text Editor";
    EXPECT_EQ(list->lastUsed(editor), march);
}

TEST(RecentlyUsedListTest, ApplicationsStartedThroughOneLauncherKeepTheirOwnDates)
{
    // Sandboxed applications all start through one launcher program.
    const std::string xbel = R"(<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks">
  <bookmark href="file:///a"><info><metadata owner="http://freedesktop.org"><bookmark:applications>
    <bookmark:application name="org.gnome.TextEditor" exec="&apos;flatpak run org.gnome.TextEditor %u&apos;" modified="2026-01-02T10:00:00Z" count="1"/>
    <bookmark:application name="org.gnome.Builder" exec="&apos;flatpak run org.gnome.Builder %u&apos;" modified="2026-03-04T10:00:00Z" count="1"/>
    <bookmark:application name="zed" exec="&apos;/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=zed dev.zed.Zed %U&apos;" modified="2026-02-03T10:00:00Z" count="1"/>
    <bookmark:application name="it's" exec="&apos;/opt/it&apos;\&apos;&apos;s/app&apos; %u" modified="2026-02-05T10:00:00Z" count="1"/>
  </bookmark:applications></metadata></info></bookmark>
</xbel>)";
    TemporaryFolder folder;
    folder.write("data/recently-used.xbel", xbel);
    auto list = RecentlyUsedList::live({{"XDG_DATA_HOME", folder / "data"}});
    // Every entry in the text is stamped at 10:00 UTC, so month and day suffice to name its date.
    auto day = [](int month, int day) {
        return std::chrono::sys_days{std::chrono::year{2026} / month / day} + std::chrono::hours(10);
    };
    // Ends at "--command=", so each row appends its own program and application id.
    const std::string sandbox = "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=";
    struct Case {
        std::string identifier;
        std::string exec;
        std::optional<Date> expected;
    };
    // The first row must match although its launcher options and inner command differ from the
    // recorded ones. The third shares the launcher but has no record, so it must get no date and
    // not borrow a neighbour's. The last compares two quoting styles: the recorded
    // '/opt/it'\''s/app' and the double-quoted form both mean /opt/it's/app.
    const std::vector<Case> cases{
        {"org.gnome.TextEditor.desktop", sandbox + "gnome-text-editor org.gnome.TextEditor %U", day(1, 2)},
        {"dev.zed.Zed.desktop", sandbox + "zed dev.zed.Zed %U", day(2, 3)},
        {"com.example.Other.desktop", sandbox + "other com.example.Other %U", std::nullopt},
        {"other.desktop", "flatpak run org.gnome.Builder", day(3, 4)},
        {"quoted.desktop", "\"/opt/it's/app\" %F", day(2, 5)},
    };
    for (const auto& c : cases) {
        DesktopApplication application;
        application.identifier = c.identifier;
        application.exec = c.exec;
        // The same for each row, so it cannot be what tells the applications apart.
        application.executable = "/usr/bin/flatpak";
        EXPECT_EQ(list->lastUsed(application), c.expected) << c.identifier;
    }
}

TEST(WindowCloserTest, FindsExactlyTheProcessesOfTheApplicationsOwnProgramAndNeverSignalsThem)
{
    TemporaryFolder folder;
    // Our own application: a copy of sleep, known by its desktop entry.
    const std::string program = folder / "bin/tandril-test-sleeper";
    // Copying a file does not create its folder, so this comes first.
    std::filesystem::create_directories(folder / "bin");
    // A copy with its own path keeps other sleep processes on the machine out of the result, which
    // is expected to hold exactly one process.
    std::filesystem::copy_file("/bin/sleep", program);
    folder.write("data/applications/org.example.Sleeper.desktop",
                 "[Desktop Entry]\nType=Application\nName=Sleeper\nExec=" + program + " 60\n");

    // After the fork the child only replaces itself, or leaves through _exit with 127 if that
    // fails, so it never runs the test program's own exit handlers.
    pid_t child = ::fork();
    if (child == 0) {
        ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // A Wayland session without an X display: no window can be reached.
    auto closer = WindowCloser::make({{"XDG_DATA_HOME", folder / "data"}, {"XDG_DATA_DIRS", folder / "none"},
                                      {"HOME", folder / "home"}, {"PATH", "/usr/bin:/bin"}, {"WAYLAND_DISPLAY", "wayland-0"}});
    // Declared outside the polling function so the result of the last poll remains for the checks
    // below.
    std::vector<RunningProcess> running;
    // Until the child has replaced itself it still runs the test program, so the first polls may
    // find nothing.
    EXPECT_TRUE(eventually([&] { return !(running = closer->runningProcesses("org.example.Sleeper.desktop")).empty(); }));
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running.front().pid, child);
    EXPECT_TRUE(closer->runningProcesses("org.example.Missing.desktop").empty());
    // Static because the sink captures nothing. It is cleared in case the test runs more than once
    // in one process.
    static std::vector<std::string> logged;
    logged.clear();
    Logger::setSink([](const std::string& line) { logged.push_back(line); });
    EXPECT_EQ(closer->requestWindowsClose(running), 0u);
    // Taken off before the checks, since a failing ASSERT returns at once and would leave the sink
    // in place for later tests.
    Logger::setSink(nullptr);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("Wayland"), std::string::npos) << logged[0];
    EXPECT_EQ(closer->openWindowCount(running), 0u);

    // Still running, untouched.
    int status = 0;
    // With WNOHANG, 0 means the child exists and has not ended; its pid would mean that something
    // had stopped it already.
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // The child died from the signal sent just above, not from an earlier one or by finishing its
    // sleep.
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

} // namespace
