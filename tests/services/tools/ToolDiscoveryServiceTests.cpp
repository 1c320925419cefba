/*
 * Checks the search for command-line tools and the desktop applications that belong to them,
 * inside a temporary folder tree. The fixture supplies two environments: a login one, whose PATH
 * holds the programs to find, and a process one, which leads to the desktop entries. A callback
 * hands out the login environment and records each request, so tests can also prove that nothing
 * was looked up. Searches, single command lookups and the launch path of saved tools all run
 * through the same service.
 */
#include "services/tools/DesktopApplicationSearch.h"
#include "services/tools/ToolDiscoveryService.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace tandril;

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder tree and both environments. Programs go into bin1 and bin2, which
// stand on the login PATH in that order, and desktop entries go into the user's or the system's
// applications folder.
class ToolDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tandril-tools-XXXXXX").string();
        root = fs::path(::mkdtemp(pattern.data())).string();
        for (const char* folder : {"bin1", "bin2", "home", "data/applications", "home/.local/share/applications"}) {
            fs::create_directories(root + "/" + folder);
        }
        loginEnvironment = {{"PATH", root + "/bin1:" + root + "/bin2"}, {"HOME", root + "/home"}};
        // This PATH differs from the login one on purpose: a program in bin1 or bin2 can be found
        // only through the environment the callback returns.
        processEnvironment = {{"PATH", "/usr/bin:/bin"},
                              {"HOME", root + "/home"},
                              {"XDG_DATA_DIRS", root + "/data"}};
    }
    void TearDown() override
    {
        std::error_code error;
        // The error code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(root, error);
    }

    ToolDiscoveryService service()
    {
        // The callback holds a pointer to the fixture and reads loginEnvironment when it is
        // called, so a test may change that map between lookups. The service must not outlive the
        // test.
        return ToolDiscoveryService(
            [this](const std::optional<std::string>& folder) {
                // A request without a folder is recorded as "<home>", which keeps it apart from
                // one for a real path.
                environmentRequests.push_back(folder.value_or("<home>"));
                return loginEnvironment;
            },
            processEnvironment);
    }

    std::string executable(const std::string& relative, bool runnable = true)
    {
        std::string path = root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "#!/bin/sh\necho " << relative << "\n";
        // Without the execute bits the file still exists and can be read, which lets a test check
        // that such files are passed over.
        fs::permissions(path, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
        return path;
    }

    void desktopEntry(const std::string& relative, const std::string& body)
    {
        std::string path = root + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << body;
    }

    static std::vector<std::string> names(const std::vector<ToolDiscoveryResult>& results)
    {
        std::vector<std::string> out;
        for (const auto& result : results) out.push_back(result.commandName);
        return out;
    }

    std::string root;
    ProcessEnvironment loginEnvironment;
    ProcessEnvironment processEnvironment;
    std::vector<std::string> environmentRequests;
};

} // namespace

TEST_F(ToolDiscoveryTest, BlankQueryFindsNothingWithoutLookingAnythingUp)
{
    EXPECT_TRUE(service().discoverTools(" \n\t").empty());
    // Looking at the requests as well shows that the blank query ended the search before the
    // environment was asked for.
    EXPECT_TRUE(environmentRequests.empty());
}

TEST_F(ToolDiscoveryTest, ListsEachProgramOnceExactNameFirstThenInNumericOrder)
{
    std::string real = executable("bin2/mytool");
    fs::create_symlink(real, root + "/bin1/mytool"); // the same program through two folders
    executable("bin1/mytool10");
    executable("bin2/mytool2");
    executable("bin1/amytool");
    executable("bin1/MyToolUpper");
    executable("bin1/mytool-data", false); // not executable
    executable("bin1/.mytool-hidden");
    fs::create_directories(root + "/bin1/mytooldir");

    auto results = service().discoverTools("  mytool ");
    // The blanks around the query are dropped. The exact name leads, and the others follow without
    // regard to case and with digits read as numbers, so "mytool2" comes before "mytool10". The
    // file without execute rights, the dotted name and the folder are missing.
    EXPECT_EQ(names(results), (std::vector<std::string>{"mytool", "amytool", "mytool2", "mytool10", "MyToolUpper"}));
    ASSERT_FALSE(results.empty());
    // The lookup program printed the first folder's link first.
    EXPECT_EQ(results[0].executablePath, root + "/bin1/mytool");
    // The link and its target are one program, listed once: the path on PATH is kept for display,
    // the real file beside it.
    EXPECT_EQ(results[0].resolvedExecutablePath, real);
    EXPECT_FALSE(results[0].hostApplicationPath);
}

TEST_F(ToolDiscoveryTest, HostApplicationComesFromAnEnclosingBundleOrTheDesktopEntries)
{
    // Two bundles enclose this program, and the nearest one is expected. The link in bin1 lies
    // outside both, so the bundle can be found only through the resolved path.
    std::string inner = executable("Apps/Outer.app/Contents/Inner.app/bin/launcher");
    fs::create_symlink(inner, root + "/bin1/launcher");
    auto bundled = service().discoverTools("launcher");
    ASSERT_EQ(bundled.size(), 1u);
    EXPECT_EQ(bundled[0].hostApplicationPath, root + "/Apps/Outer.app/Contents/Inner.app");
    EXPECT_FALSE(bundled[0].bundleIdentifier);

    executable("bin1/edit");
    executable("bin2/edit-helper");
    EXPECT_FALSE(service().discoverTools("edit")[0].hostApplicationPath); // no entry matches yet

    desktopEntry("data/applications/org.example.Notes.desktop",
                 "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes %F\n");
    desktopEntry("data/applications/vendor/editor.desktop",
                 "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=\"/opt/Text Edit/run\" %F\n");
    auto results = service().discoverTools("edit");
    ASSERT_EQ(results.size(), 2u);
    // Both results get the entry through the query "edit", which is part of "Text Editor". The
    // name "edit-helper" occurs nowhere in that entry, so matching by each command name would
    // leave the second result without one.
    for (const auto& result : results) {
        EXPECT_EQ(result.hostApplicationPath, root + "/data/applications/vendor/editor.desktop") << result.commandName;
        EXPECT_EQ(result.bundleIdentifier, "vendor-editor.desktop");
    }
}

TEST_F(ToolDiscoveryTest, DesktopEntriesMatchByNamesIdentifierOrExecutableInFolderOrder)
{
    // A hidden entry in the user's folder also blocks the system entry with the same identifier,
    // so neither can match.
    desktopEntry("home/.local/share/applications/org.example.Hidden.desktop",
                 "[Desktop Entry]\nType=Application\nName=Hidden\nHidden=true\n");
    desktopEntry("data/applications/org.example.Hidden.desktop",
                 "[Desktop Entry]\nType=Application\nName=Shadowed Tool\n");
    desktopEntry("data/applications/a-link.desktop", "[Desktop Entry]\nType=Link\nName=Zed Link\n");
    // TryExec and Exec name different programs here, which shows which of the two is compared.
    desktopEntry("data/applications/b.desktop",
                 "[Desktop Entry]\nType=Application\nName=B\nGenericName=Web Browser\nTryExec=surf\nExec=other\n");
    desktopEntry("data/applications/c.desktop", "[Desktop Entry]\nType=Application\nName=C\nExec=/usr/bin/zed --new\n");
    // The name in the foreign group must be ignored. This folder is searched first, so reading
    // that name would make "BROWSER" find d.desktop instead of b.desktop.
    desktopEntry("home/.local/share/applications/d.desktop",
                 "[Other Group]\nName=Browser\n[Desktop Entry]\nType=Application\nName=D\n");

    struct Case {
        const char* query;
        std::optional<std::string> identifier;
    };
    const std::vector<Case> cases = {
        {"BROWSER", "b.desktop"},      // GenericName, compared lowercased
        {"surf", "b.desktop"},         // TryExec wins over Exec
        {"other", std::nullopt},       // so Exec is not consulted
        {"zed", "c.desktop"},          // first word of Exec; the link entry is no application
        {"usr", std::nullopt},         // only the executable's file name counts, not its folder
        {"shadowed", std::nullopt},    // hidden by the user's own entry of the same id
        {"example", std::nullopt},     // the only entry with it in its id is hidden
        {"d", "d.desktop"},            // the user's folder comes first
    };
    for (const auto& c : cases) {
        auto found = findDesktopApplication(c.query, processEnvironment);
        // Finding nothing becomes an empty optional, so one comparison covers both hits and
        // misses.
        EXPECT_EQ(found ? std::optional<std::string>(found->identifier) : std::nullopt, c.identifier) << c.query;
    }
    EXPECT_EQ(applicationFolders(processEnvironment),
              (std::vector<std::string>{root + "/home/.local/share/applications", root + "/data/applications"}));
    // A relative XDG_DATA_HOME is ignored in favour of the folder below HOME, and a missing
    // XDG_DATA_DIRS gives the two standard system folders.
    EXPECT_EQ(applicationFolders({{"HOME", "/h"}, {"XDG_DATA_HOME", "relative"}}),
              (std::vector<std::string>{"/h/.local/share/applications", "/usr/local/share/applications",
                                        "/usr/share/applications"}));
}

TEST_F(ToolDiscoveryTest, ResolvesCommandsOnTheLoginPath)
{
    std::string tool = executable("bin2/resolvable");
    auto discovery = service();
    EXPECT_EQ(discovery.resolveCommand("resolvable", root), tool);
    // The folder passed in reaches the environment callback, since the PATH may differ from folder
    // to folder.
    EXPECT_EQ(environmentRequests.back(), root);
    try {
        discovery.resolveCommand("tandril-unknown-name");
        // Reached only if nothing was thrown, so a lookup that quietly succeeds also fails the
        // test.
        FAIL() << "expected commandNotFound";
    } catch (const ToolDiscoveryError& error) {
        EXPECT_EQ(error.kind(), ToolDiscoveryError::Kind::commandNotFound);
        EXPECT_EQ(error.message(), "Could not find tandril-unknown-name on PATH.");
    }
}

TEST_F(ToolDiscoveryTest, ExecutablePathOfToolsAndTheFallbackSearchPath)
{
    std::string tool = executable("bin1/runner");
    // The four tools differ in what decides their path: a bare name is looked up, a command name
    // goes before the stored path, a path with a slash is used as it stands, and an application
    // keeps its entry file even with a command name set.
    WorkspaceTool byName;
    byName.launchStyle = WorkspaceTool::LaunchStyle::executable;
    byName.executablePath = "runner";
    WorkspaceTool byCommand = byName;
    byCommand.executablePath = "/elsewhere/ignored";
    byCommand.commandName = "runner";
    WorkspaceTool byPath = byName;
    byPath.executablePath = "./relative/runner";
    WorkspaceTool application = byName;
    application.launchStyle = WorkspaceTool::LaunchStyle::application;
    application.executablePath = "/usr/share/applications/editor.desktop";
    application.commandName = "runner";

    auto discovery = service();
    EXPECT_EQ(discovery.executablePath(byName), tool);
    EXPECT_EQ(discovery.executablePath(byCommand), tool);
    // The two lookups above were recorded, so the list is emptied to let the check below cover
    // only the calls in between.
    environmentRequests.clear();
    // A picked file wins over the command name's namesake on the path.
    WorkspaceTool chosen = byCommand;
    // A real file outside the login PATH with the same name as the program in bin1, so the two
    // answers can be told apart.
    chosen.executablePath = executable("elsewhere/runner");
    EXPECT_EQ(discovery.executablePath(chosen, std::nullopt, true), chosen.executablePath);
    // The path comes back unchanged although no such file exists: it is neither resolved nor
    // checked here.
    EXPECT_EQ(discovery.executablePath(byPath), "./relative/runner");
    EXPECT_EQ(discovery.executablePath(application), "/usr/share/applications/editor.desktop");
    EXPECT_TRUE(environmentRequests.empty()); // neither looked anything up
    // The same path seen by a search is looked up by its name again; a name found nowhere
    // falls back to its file.
    EXPECT_EQ(discovery.executablePath(chosen), tool);
    chosen.commandName = "tandril-unknown-name";
    EXPECT_EQ(discovery.executablePath(chosen), chosen.executablePath);
    chosen.executablePath = "/elsewhere/missing";
    // With the name unknown and the stored file missing there is nothing left to fall back to, so
    // it throws.
    EXPECT_THROW(discovery.executablePath(chosen), ToolDiscoveryError);

    EXPECT_EQ(discovery.searchPath(), loginEnvironment["PATH"]);
    loginEnvironment.erase("PATH");
    // Only a missing PATH gives the fallback. One that is set but empty stays empty, as the last
    // check shows.
    EXPECT_EQ(service().searchPath(), ToolDiscoveryService::fallbackSearchPath);
    loginEnvironment["PATH"] = "";
    EXPECT_EQ(service().searchPath(), "");
}

TEST(DesktopEntry, FirstWordOfExec)
{
    // A quoted first word keeps its spaces and loses its quotes, and \" inside it becomes a plain
    // quote. Leading blanks are skipped, and an empty line gives an empty word.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"code --new-window %F", "code"},
        {"  /usr/bin/code", "/usr/bin/code"},
        {"\"/opt/My App/app\" %U", "/opt/My App/app"},
        {"\"/opt/say \\\"hi\\\"\" x", "/opt/say \"hi\""},
        {"", ""},
    };
    for (const auto& [exec, word] : cases) EXPECT_EQ(desktopExecFirstWord(exec), word) << exec;
}
