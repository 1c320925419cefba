#include "app/workspace/AppTestSupport.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "core/PathForm.h"
#include "services/git/GitService.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tandril {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary repository; git runs with the folder's own HOME and configuration.
class Sandbox {
public:
    Sandbox()
    {
        std::string pattern = (fs::temp_directory_path() / "tandril-live-XXXXXX").string();
        root = fs::canonical(::mkdtemp(pattern.data())).string();
        fs::create_directories(root + "/home");
        std::ofstream(root + "/home/.gitconfig")
            << "[user]\n\tname = Test User\n\temail = test@example.com\n[init]\n\tdefaultBranch = main\n";
    }
    ~Sandbox()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::map<std::string, std::string> environment() const
    {
        return {{"HOME", root + "/home"}, {"PATH", "/usr/bin:/bin"}, {"GIT_CONFIG_NOSYSTEM", "1"},
                {"GIT_CONFIG_GLOBAL", root + "/home/.gitconfig"}, {"LC_ALL", "C"}};
    }
    void git(const std::string& directory, const std::vector<std::string>& arguments) const
    {
        std::string line = "env -i";
        for (const auto& [name, value] : environment()) {
            line += " " + shellQuoted(name + "=" + value);
        }
        line += " /usr/bin/git -C " + shellQuoted(directory);
        for (const auto& argument : arguments) {
            line += " " + shellQuoted(argument);
        }
        line += " >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << line;
    }
    void commit(const std::string& worktree, const std::string& file)
    {
        std::ofstream(worktree + "/" + file) << file;
        git(worktree, {"add", file});
        git(worktree, {"commit", "-q", "-m", file});
    }

    std::string root;
};

TEST(LiveUpdateEndToEnd, ACommitReachesTheModelThroughTheRealWatcher)
{
    Sandbox sandbox;
    const auto main = sandbox.root + "/repo";
    fs::create_directories(main);
    sandbox.git(main, {"init", "-q"});
    sandbox.commit(main, "README");

    GitService service(sandbox.root + "/worktrees", "{repo}", [&] { return sandbox.environment(); });
    Repository repository(Uuid::random(), "repo", main);
    repository.location.gitCommonDirectoryPath = main + "/.git";

    TandrilModel model(
        [&](const Repository& r, std::stop_token stop) { return service.worktrees(r, stop); },
        [&](const Repository& r, const TandrilModel::Snapshots& previous, const TandrilModel::ChangedPaths& paths,
            std::stop_token stop) { return service.refreshWorktrees(r, previous, paths, stop); });
    auto loaded = model.refreshRepository(repository);
    ASSERT_TRUE(testing::pumpUntil([&] { return loaded.isFinished(); }));
    ASSERT_EQ(model.worktreesByRepositoryID().at(repository.id).size(), 1u);
    const auto firstHead = model.worktreesByRepositoryID().at(repository.id)[0].head;

    GitLiveUpdateMonitor monitor(
        [&](const Repository& r, std::stop_token stop) { return service.observationPaths(r, stop); });
    QPointer<TandrilModel> weakModel(&model);
    monitor.update({repository}, true, [weakModel](const Repository& r, const GitLiveUpdateMonitor::ChangedPaths& paths) {
        return weakModel ? weakModel->refreshChangedWorktrees(r, paths) : Task::finished();
    });
    ASSERT_TRUE(testing::pumpUntil([&] { return monitor.isReady(); }));
    // Let the start report pass before committing.
    testing::pumpFor(600ms);

    sandbox.commit(main, "second.txt");
    ASSERT_TRUE(testing::pumpUntil([&] {
        const auto& snapshots = model.worktreesByRepositoryID().at(repository.id);
        return !snapshots.empty() && snapshots[0].head != firstHead;
    }, 15s));
    monitor.stop();
}

} // namespace
} // namespace tandril
