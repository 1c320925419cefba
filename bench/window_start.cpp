// From process start to the moment the workspace window's sidebar holds every row, for a stored
// workspace of 30 repositories with 20 worktrees each (offscreen), beside the bare git commands
// of the same listings at parallelism 4, and the window process's peak memory.
//
// The parent seeds the repositories and the state file, then starts itself as the window process
// ("--window <root>") several times and takes the median; the child reports nothing but exits
// as soon as every row is there.

#include "BenchSandbox.h"

#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "services/git/GitService.h"

#include <QApplication>
#include "app/workspace/sidebar/WorkspaceSidebarView.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

using namespace tandril;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int repositoryCount = 30;
constexpr int worktreesPerRepository = 20; // the primary worktree and 19 linked ones
constexpr int rounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

GitService sandboxGit(const std::string& root, std::map<std::string, std::string> environment)
{
    return GitService(root + "/worktrees", "{repo}", [environment] { return environment; });
}

int runWindow(int argc, char** argv, const std::string& root)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    UserDefaults::setSettingsFile(QString::fromStdString(root + "/settings.ini"));
    bench::BenchSandbox::write(root + "/.keep", "");
    std::map<std::string, std::string> environment;
    for (const char* name : {"HOME", "PATH", "GIT_CONFIG_NOSYSTEM", "GIT_CONFIG_GLOBAL", "LC_ALL"}) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    std::string stateFile = root + "/WorkspaceState.json";
    auto store = std::make_shared<WorkspaceStateStore>(stateFile, std::nullopt, nullptr);
    auto window = WorkspaceView::Environment::make(
        sharedWorkspaceState(store), stateFile,
        LiveServices::make(std::make_shared<const GitService>(sandboxGit(root, environment))));
    TandrilUpdateManager updates(std::nullopt, &UserDefaults::open, std::nullopt,
                                 [](UpdaterDelegate&) -> std::unique_ptr<Updater> { return nullptr; });
    TipEngine tips(&UserDefaults::open);
    FocusedWorkspaceCommandActions commandActions;
    WorkspaceView view(window, ShellServices{updates, tips, commandActions});
    view.resize(1200, 760);
    view.show();
    auto complete = [&] {
        const auto& groups = view.sidebar()->displayedGroups();
        if (groups.size() != static_cast<std::size_t>(repositoryCount)) return false;
        for (const auto& group : groups) {
            if (group.allWorktrees.size() != static_cast<std::size_t>(worktreesPerRepository)) return false;
        }
        return true;
    };
    QObject::connect(&view, &WorkspaceView::rendered, [&] {
        if (complete()) {
            std::fflush(stdout);
            // The figure ends here; the tear-down is not part of it.
            ::_exit(0);
        }
    });
    return application.exec();
}

// Wall time and peak resident memory (KiB) of one window process.
std::pair<double, long> startWindow(const std::string& self, const std::string& root,
                                    const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string mode = "--window";
    std::string rootArgument = root;
    std::vector<char*> argv{const_cast<char*>(self.c_str()), mode.data(), rootArgument.data(), nullptr};
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start the window process\n");
        std::exit(1);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the window process failed\n");
        std::exit(1);
    }
    return {milliseconds, usage.ru_maxrss};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--window") return runWindow(argc, argv, argv[2]);

    bench::BenchSandbox sandbox;
    const std::string& root = sandbox.root;
    std::string lines;
    std::string lists;
    std::vector<std::string> folders;
    for (int r = 0; r < repositoryCount; ++r) {
        std::string name = "repo" + std::to_string(r);
        std::string repo = root + "/src/" + name;
        fs::create_directories(repo);
        std::string script = "cd " + shellQuoted(repo) +
                             " && git init -q -b main && for i in $(seq 1 50); do echo $i > f$i.txt; done && "
                             "git add . && git commit -q -m first";
        for (int w = 1; w < worktreesPerRepository; ++w) {
            std::string branch = "wt" + std::to_string(w);
            std::string path = root + "/worktrees/" + name + "/" + branch;
            script += " && git worktree add -q -b " + branch + " " + shellQuoted(path);
            lines += path + " " + branch + "\n";
        }
        lines += repo + " main\n";
        sandbox.shell(script);
        folders.push_back(repo);
        lists += "git -C " + shellQuoted(repo) + " worktree list --porcelain >/dev/null; ";
    }

    auto environment = sandbox.environment();
    GitService git = sandboxGit(root, environment);
    WorkspaceDatabaseState state;
    for (const auto& folder : folders) {
        auto resolution = git.repositoryLocation(folder);
        state.repositories.emplace_back(Uuid::random(), resolution.name, resolution.location);
    }
    WorkspaceStateStore(root + "/WorkspaceState.json", std::nullopt, nullptr).save(state);

    // The same listings from a shell, four worktrees at a time.
    bench::BenchSandbox::write(root + "/list.txt", lines);
    std::string perWorktree =
        "git --no-optional-locks -C \"$1\" status --porcelain=v1 -b; git -C \"$1\" log -1 --format=%ct; "
        "git -C \"$1\" for-each-ref '--format=%(upstream)%09%(upstream:track)' \"refs/heads/$2\"; "
        "git -C \"$1\" rev-list --count HEAD --not --remotes";
    std::string bare = lists + "xargs -P 4 -n 2 sh -c " + shellQuoted(perWorktree) + " _ < " + shellQuoted(root + "/list.txt");

    std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> bareTimes;
    std::vector<double> windowTimes;
    long peak = 0;
    sandbox.shell(bare); // warms the caches once
    startWindow(self, root, environment);
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        sandbox.shell(bare);
        bareTimes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        auto [milliseconds, rss] = startWindow(self, root, environment);
        windowTimes.push_back(milliseconds);
        peak = std::max(peak, rss);
    }
    double bareMs = median(bareTimes);
    double windowMs = median(windowTimes);
    double peakMB = peak / 1024.0;
    double limit = 1.5 * bareMs + 300;
    std::printf("workspace: %d repositories x %d worktrees, rounds: %d, median times\n", repositoryCount,
                worktreesPerRepository, rounds);
    std::printf("bare git listings from a shell (parallelism 4):  %8.1f ms\n", bareMs);
    std::printf("window process start to every sidebar row:       %8.1f ms  (target <= %.1f ms: 1.5x + 300)\n",
                windowMs, limit);
    std::printf("window process peak RSS:                          %8.1f MB  (target < 150 MB)\n", peakMB);
    std::printf("%s\n", windowMs <= limit && peakMB < 150 ? "targets met" : "targets missed");
    return 0;
}
