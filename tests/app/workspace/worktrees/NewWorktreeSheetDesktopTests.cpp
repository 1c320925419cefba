// The new-worktree sheet of the real program on a desktop of the test's own (a virtual X server
// with the openbox window manager), minimized and brought back by the window manager.

#include "core/Uuid.h"
#include "support/DesktopSession.h"
#include "support/GitTestRepository.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The folders named `name` below `root`.
std::vector<fs::path> foldersNamed(const fs::path& root, const std::string& name)
{
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->is_directory() && entry->path().filename() == name) found.push_back(entry->path());
        if (entry->path().filename() == ".git") entry.disable_recursion_pending();
    }
    return found;
}

} // namespace

// Minimizing the window with its sheet and bringing it back leaves the name the user typed as
// it was, with the cursor after it: the next keys add to it instead of replacing it.
TEST(NewWorktreeSheetDesktop, TypingGoesOnAfterTheSheetCameBackFromMinimized)
{
    DesktopSession desktop;
    if (!desktop.failure.empty()) GTEST_SKIP() << desktop.failure;
    GitSandbox sandbox;
    // A Brakel project: the sheet opens with a generated name selected, which typing replaces.
    const std::string repository = sandbox.makeBrakelProject("repo");
    // The workspace of a user who added one repository, as an earlier version left it.
    const fs::path data = desktop.home / ".local/share/Tandril";
    fs::create_directories(data);
    const nlohmann::json state = {
        {"repositories", {{{"id", Uuid::random().toString()}, {"name", "repo"}, {"path", repository}}}}};
    std::ofstream(data / "WorkspaceState.json") << state.dump();

    auto program = desktop.start(TANDRIL_EXECUTABLE);
    const std::string main = desktop.window("^Tandril$").value_or("");
    ASSERT_FALSE(main.empty()) << "no main window";
    std::string sheet;
    within([&] {
        desktop.xdotool({"windowactivate", "--sync", main});
        desktop.keys("ctrl+n");
        sheet = desktop.window("^New Worktree$", 2s).value_or("");
        return !sheet.empty();
    });
    ASSERT_FALSE(sheet.empty()) << "no sheet";
    desktop.xdotool({"type", "--delay", "40", "topic"});

    desktop.xdotool({"windowminimize", "--sync", main});
    ASSERT_TRUE(within([&] { return !desktop.isViewable(sheet); })) << "the sheet stayed on screen";
    desktop.xdotool({"windowactivate", "--sync", main});
    ASSERT_TRUE(within([&] { return desktop.isViewable(sheet); })) << "the sheet did not come back";
    ASSERT_TRUE(within([&] { return desktop.xdotool({"getactivewindow"}).find(sheet) != std::string::npos; }))
        << "the sheet is not in front";
    desktop.xdotool({"type", "--delay", "40", "more"});
    desktop.keys("Return");

    auto created = [&](const std::string& name) {
        return !foldersNamed(desktop.home, name).empty() || !foldersNamed(sandbox.root(), name).empty();
    };
    EXPECT_TRUE(within([&] { return created("topicmore"); }, 20s))
        << "no worktree topicmore" << (created("more") ? "; one named more" : "");
    desktop.xdotool({"windowactivate", "--sync", main});
    desktop.keys("ctrl+q");
    const auto ending = program->ending();
    ASSERT_TRUE(ending) << "the program did not quit";
}
