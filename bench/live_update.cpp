// From a commit in one of 50 worktrees to the new snapshot in the model: the real watcher, the
// git live-update monitor and the snapshot model, with the number of git processes it took.

#include "BenchSandbox.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/liveupdates/GitLiveUpdateMonitor.h"

#include "core/PathForm.h"
#include "services/git/GitService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace tandril;
namespace fs = std::filesystem;

constexpr int worktreeCount = 50; // the primary worktree and 49 linked ones

// Runs the event loop on this thread until the condition holds, so work queued to it can be
// delivered while waiting. The condition is tested before the deadline, so one that already holds
// returns true at once; false means the limit passed.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        // A short sleep keeps the wait from using a full core while adding little to the measured
        // time.
        QThread::usleep(100);
    }
    return true;
}

void BM_CommitToSnapshot(benchmark::State& state)
{
    bench::BenchSandbox sandbox;
    const std::string& root = sandbox.root;
    auto git = [&](const std::string& directory, const std::vector<std::string>& arguments) {
        sandbox.git(directory, arguments);
    };
    auto commit = [&](const std::string& worktree, const std::string& file) { sandbox.commit(worktree, file); };

    const auto main = root + "/repo";
    fs::create_directories(main);
    git(main, {"init", "-q"});
    commit(main, "README");
    std::vector<std::string> worktrees{main};
    // Starts at 1 because the primary worktree already fills slot 0.
    for (int index = 1; index < worktreeCount; ++index) {
        const auto path = root + "/wt-" + std::to_string(index);
        git(main, {"worktree", "add", "-q", "-b", "branch-" + std::to_string(index), path});
        worktrees.push_back(path);
    }

    // Shared with the closure inside the service, and atomic so that it may be raised from another
    // thread than the one reading it.
    auto gitProcesses = std::make_shared<std::atomic<long>>(0);
    // The service asks for the environment once per git process it starts.
    auto shared = std::make_shared<GitService>(root + "/worktrees", "{repo}",
                                               [gitProcesses, environment = sandbox.environment()] {
                                                   gitProcesses->fetch_add(1);
                                                   return environment;
                                               });
    const GitService& service = *shared;
    auto services = LiveServices::make(shared);
    Repository repository(Uuid::random(), "repo", main);
    // The location is filled in by hand, as this repository is not resolved through the service.
    repository.location.gitCommonDirectoryPath = main + "/.git";

    TandrilModel model(
        [&](const Repository& r, std::stop_token stop) { return service.worktrees(r, stop); },
        [&](const Repository& r, const TandrilModel::Snapshots& previous, const TandrilModel::ChangedPaths& paths,
            std::stop_token stop) { return service.refreshWorktrees(r, previous, paths, stop); },
        TandrilModel::systemClock());
    auto loaded = model.refreshRepository(repository);
    // The first listing has to be in the model before the monitor starts: `headOf` looks the
    // repository up with at(), which throws when it is absent.
    pumpUntil([&] { return loaded.isFinished(); });
    std::fprintf(stderr, "loaded %zu worktrees\n", model.worktreesByRepositoryID().count(repository.id)
                                                        ? model.worktreesByRepositoryID().at(repository.id).size()
                                                        : 0);

    GitLiveUpdateMonitor monitor(
        [&](const Repository& r, std::stop_token stop) { return service.observationPaths(r, stop); },
        services.makeWatcher, services.scheduler);
    // Becomes null when the model is destroyed, so a late report ends in a finished task instead
    // of reaching a dead object.
    QPointer<TandrilModel> weakModel(&model);
    int reports = 0;
    monitor.update({repository}, true, [&, weakModel](const Repository& r, const GitLiveUpdateMonitor::ChangedPaths& p) {
        reports += 1;
        return weakModel ? weakModel->refreshChangedWorktrees(r, p) : Task::finished();
    });
    // Waits for the first report and its refresh too; otherwise that work could run into the first
    // round and be counted there.
    pumpUntil([&] { return monitor.isReady() && reports > 0 && !model.currentRefreshTask(repository.id); });
    std::fprintf(stderr, "observing: ready %d, reports %d\n", monitor.isReady(), reports);

    auto headOf = [&](const std::string& path) -> std::optional<std::string> {
        for (const auto& snapshot : model.worktreesByRepositoryID().at(repository.id)) {
            if (snapshot.path == path) {
                return snapshot.head;
            }
        }
        // A path not in the snapshots gives no value, which also differs from a known head in the
        // comparison below.
        return std::nullopt;
    };

    long totalProcesses = 0;
    double totalSeconds = 0;
    int round = 0;
    for (auto _ : state) {
        // Cycles through slots 1 to 49 and leaves out the primary worktree in slot 0: round 0 uses
        // wt-1, and round 49 would use it again.
        const auto& worktree = worktrees[static_cast<std::size_t>(1 + round % (worktreeCount - 1))];
        // Must be read before the commit, as it is the value the wait compares against.
        const auto before = headOf(worktree);
        commit(worktree, "change-" + std::to_string(round++) + ".txt");
        // Drops what trailing refreshes of the previous round added. The commit's own git commands
        // run through the sandbox and not the service, so they are not in the count.
        gitProcesses->store(0);
        // The clock starts once the commit has finished, so the time covers noticing the change,
        // running git and updating the model.
        const auto start = std::chrono::steady_clock::now();
        if (!pumpUntil([&] { return headOf(worktree) != before; })) {
            state.SkipWithError("the commit never reached the model");
            break;
        }
        const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Required by UseManualTime; the library then reports this figure and leaves out the
        // commit and the settling wait.
        state.SetIterationTime(elapsed);
        totalSeconds += elapsed;
        totalProcesses += gitProcesses->load();
        // Let trailing reports of the same commit settle before the next one.
        pumpUntil([&] { return !model.currentRefreshTask(repository.id); });
    }
    monitor.stop();
    const auto iterations = static_cast<double>(state.iterations());
    // An average for each round: 30 processes over 5 rounds gives 6.
    state.counters["git_processes"] = static_cast<double>(totalProcesses) / iterations;
    std::printf("commit -> snapshot: %.0f ms on average, %.1f git processes per refresh (%d worktrees)\n",
                totalSeconds / iterations * 1000, static_cast<double>(totalProcesses) / iterations, worktreeCount);
}

// Five fixed rounds commit once each in wt-1 to wt-5.
BENCHMARK(BM_CommitToSnapshot)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the benchmarks run, because `pumpUntil` processes events through it.
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
