// Times the worktree listing of a repository with 50 linked worktrees against the same git
// commands started straight from a shell, four at a time, and an incremental refresh of one
// changed worktree against the full listing.

#include "BenchSandbox.h"
#include "core/PathForm.h"
#include "core/Repository.h"
#include "core/Uuid.h"
#include "services/git/GitService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace tandril;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int worktreeCount = 50;
constexpr int rounds = 7;

// Takes a copy so that sorting leaves the caller's samples alone. It needs at least one value;
// with 7 rounds it returns the fourth smallest, so a single slow run does not shift the figure.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs `body` 8 times in all, once unmeasured and then 7 times measured, so it must be repeatable.
double timeMilliseconds(const std::function<void()>& body)
{
    std::vector<double> samples;
    body(); // warm the caches once
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        body();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return median(samples);
}

} // namespace

int main()
{
    bench::BenchSandbox sandbox;
    const std::string& root = sandbox.root;
    const auto environment = sandbox.environment();
    auto shell = [&](const std::string& command) { sandbox.shell(command); };
    auto write = &bench::BenchSandbox::write;

    std::string repo = root + "/app";
    fs::create_directories(repo);
    shell("cd " + shellQuoted(repo) + " && git init -q -b main && for i in $(seq 1 200); do echo $i > f$i.txt; done && "
          "git add . && git commit -q -m first");
    std::vector<std::string> worktrees;
    std::string lines;
    for (int i = 0; i < worktreeCount; ++i) {
        std::string name = "wt" + std::to_string(i);
        std::string path = root + "/worktrees/" + name;
        shell("git -C " + shellQuoted(repo) + " worktree add -q -b " + name + " " + shellQuoted(path));
        worktrees.push_back(path);
        // One "path name" pair per line, which xargs later hands out two words at a time; neither
        // may contain a space.
        lines += path + " " + name + "\n";
    }
    // Changes a tracked file in worktrees 0, 10, 20, 30 and 40, so status has both clean and dirty
    // trees to report.
    for (int i = 0; i < worktreeCount; i += 10) write(worktrees[i] + "/f1.txt", "dirty\n");

    // Gives the service the same environment as the shell commands, so both sides run git with the
    // same configuration.
    GitService service(root + "/worktrees", "{repo}", [environment] { return environment; });
    RepositoryResolution resolution = service.repositoryLocation(repo);
    Repository repository(Uuid::random(), resolution.name, resolution.location);

    // The same commands, four at a time, from a shell.
    write(root + "/list.txt", lines);
    // $1 is the worktree's path and $2 its branch; the "_" passed after the script fills $0. That
    // is four git commands for each of the 50 linked worktrees.
    std::string perWorktree =
        "git --no-optional-locks -C \"$1\" status --porcelain=v1 -b; git -C \"$1\" log -1 --format=%ct; "
        "git -C \"$1\" for-each-ref '--format=%(upstream)%09%(upstream:track)' \"refs/heads/$2\"; "
        "git -C \"$1\" rev-list --count HEAD --not --remotes";
    std::string bare = "git -C " + shellQuoted(repo) + " worktree list --porcelain && xargs -P 4 -n 2 sh -c " +
                       shellQuoted(perWorktree) + " _ < " + shellQuoted(root + "/list.txt");

    double shellMs = timeMilliseconds([&] { shell(bare); });
    std::vector<WorktreeSnapshot> snapshots;
    double fullMs = timeMilliseconds([&] { snapshots = service.worktrees(repository); });
    // The primary worktree is listed as well, so 51 are expected. A wrong count would make the
    // timings meaningless.
    if (snapshots.size() != static_cast<std::size_t>(worktreeCount + 1)) {
        std::cerr << "unexpected snapshot count " << snapshots.size() << "\n";
        return 1;
    }
    int touch = 0;
    double incrementalMs = timeMilliseconds([&] {
        // The counter gives the file new content in every run, "change 1" for the warm-up up to
        // "change 8", so no refresh meets the text of the run before.
        write(worktrees[7] + "/f2.txt", "change " + std::to_string(++touch) + "\n");
        // The result is dropped, so every run starts from the same full listing.
        service.refreshWorktrees(repository, snapshots, std::set<std::string>{worktrees[7]});
    });

    std::printf("worktrees: %d (+ primary), rounds: %d, median times\n", worktreeCount, rounds);
    std::printf("bare git commands from a shell (parallelism 4): %8.1f ms\n", shellMs);
    std::printf("GitService.worktrees (full):                    %8.1f ms  ratio to shell %.2fx (target <= 1.30x)\n",
                fullMs, fullMs / shellMs);
    std::printf("refreshWorktrees, one changed worktree:        %8.1f ms  ratio to full  %.1f%% (target < 10%%)\n",
                incrementalMs, 100.0 * incrementalMs / fullMs);

    // With 400 ms for the shell, the full listing may take 520 ms, and the refresh must stay below
    // a tenth of the full time. The outcome is only printed; the exit status is 0 either way.
    bool ok = fullMs <= 1.3 * shellMs && incrementalMs < 0.1 * fullMs;
    std::printf("%s\n", ok ? "targets met" : "targets missed");
    return 0;
}
