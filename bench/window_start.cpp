// Starting the real workspace window over a stored workspace of 30 repositories with 20
// worktrees each (offscreen), beside the bare git listings of the same workspace in the same run.
// Each window process reports:
//   1. settle time: from process start until its main thread has been idle for 500 ms (the
//      figure is the moment the quiet began), with every row present, no refresh running and
//      the health loads done (with no hosting account none of them needs the network);
//   2. renders per start, up to that moment;
//   3. the longest main-thread stall during the start: the largest delay of a probe event that
//      another thread posts every 5 ms once the previous one arrived, from the event loop's first
//      turn (the time to build and show the window before it is reported beside it);
//   4. the cost of one render when one worktree's status changes, after the start;
//   5. the main thread's CPU time and the process's, at the settle moment;
//   6. wake-ups (context switches) of all its threads while shown and idle, minimised, while a
//      command runs, and again idle after it ended (one more process does the same with
//      reduced motion);
//   7. threads: the most during the start, and how many are left once idle (35 s after the last
//      work, when the worker pool has let its idle threads go).
// TANDRIL_BENCH_LARGE=1 repeats the start at 100 repositories x 20 worktrees; the idle phases
// last TANDRIL_BENCH_IDLE_SECONDS each (10 by default; 60 for the full measure).
// To find what a stall is made of: TANDRIL_BENCH_TRACE=<ms> names every event on the main thread
// that ran longer, and TANDRIL_BENCH_WATCH=<ms> prints the main thread's kernel state and stack
// while one runs longer than that.
//
// The parent seeds the repositories and the state file, then starts itself as the window
// process ("--window <root> <start> <mode>") and reads its figures from a pipe.

#include "BenchSandbox.h"

#include "app/dock/DockJobStatusController.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/ui/RenderScheduler.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/TandrilModel.h"
#include "app/workspace/WorkspaceView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "core/PathForm.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceStateStore.h"
#include "services/git/GitService.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <execinfo.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace tandril;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int repositoryCount = 30;
constexpr int largeRepositoryCount = 100;
constexpr int worktreesPerRepository = 20; // the primary worktree and 19 linked ones
constexpr int rounds = 3;
constexpr auto quietPeriod = 500ms;
constexpr auto sampleInterval = 10ms;
// A sample in which the main thread ran longer than this is busy (probe deliveries cost far less).
constexpr auto busyThreshold = 500us;

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

GitService sandboxGit(const std::string& root, std::map<std::string, std::string> environment)
{
    return GitService(root + "/worktrees", "{repo}", [environment] { return environment; });
}

// --- Thread facts from /proc -------------------------------------------------------------------

struct ThreadFacts {
    std::string name;
    long long switches = 0; // voluntary and involuntary: each wake-up ends in one
};

std::map<int, ThreadFacts> readThreads()
{
    std::map<int, ThreadFacts> threads;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/task", error)) {
        const int tid = std::atoi(entry.path().filename().c_str());
        std::ifstream status(entry.path() / "status");
        std::string line;
        ThreadFacts facts;
        while (std::getline(status, line)) {
            if (line.rfind("Name:", 0) == 0) facts.name = line.substr(line.find_first_not_of(" \t", 5));
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                facts.switches += std::atoll(line.substr(line.find(':') + 1).c_str());
            }
        }
        threads[tid] = facts;
    }
    return threads;
}

int threadCount()
{
    int count = 0;
    std::error_code error;
    for (auto it = fs::directory_iterator("/proc/self/task", error); it != fs::directory_iterator(); ++it) ++count;
    return count;
}

// Wake-ups per second between two readings, in total, of the main thread, and by thread name.
struct WakeUps {
    double total = 0;
    double main = 0;
    std::string busiest;
};

WakeUps wakeUps(const std::map<int, ThreadFacts>& before, const std::map<int, ThreadFacts>& after, double seconds)
{
    WakeUps result;
    std::map<std::string, long long> byName;
    const int mainThread = static_cast<int>(::getpid());
    for (const auto& [tid, facts] : after) {
        auto earlier = before.find(tid);
        long long count = facts.switches - (earlier == before.end() ? 0 : earlier->second.switches);
        if (count <= 0) continue;
        result.total += static_cast<double>(count);
        if (tid == mainThread) result.main = static_cast<double>(count) / seconds;
        byName[facts.name] += count;
    }
    result.total /= seconds;
    std::vector<std::pair<long long, std::string>> ranked;
    for (const auto& [name, count] : byName) ranked.emplace_back(count, name);
    std::sort(ranked.rbegin(), ranked.rend());
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
        char text[96];
        std::snprintf(text, sizeof text, "%s%s %.1f/s", i ? ", " : "", ranked[i].second.c_str(),
                      static_cast<double>(ranked[i].first) / seconds);
        result.busiest += text;
    }
    return result;
}

// --- The window process ------------------------------------------------------------------------

Clock::time_point traceStart;
std::chrono::milliseconds traceLimit{0};
std::atomic<long long> eventBegan{0};

void printStack(int)
{
    void* frames[64];
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// While an event on the main thread runs longer than TANDRIL_BENCH_WATCH ms, prints its kernel
// state and stack every 20 ms.
void watchMainThread()
{
    const char* limitText = std::getenv("TANDRIL_BENCH_WATCH");
    if (!limitText) return;
    const auto limit = std::chrono::milliseconds(std::atoi(limitText));
    const pthread_t main = pthread_self();
    const int tid = static_cast<int>(::getpid());
    std::signal(SIGPROF, printStack);
    std::thread([=] {
        for (;;) {
            std::this_thread::sleep_for(5ms);
            const long long began = eventBegan.load();
            if (!began) continue;
            const auto running = Clock::now() - Clock::time_point(Clock::duration(began));
            if (running < limit) continue;
            auto read = [&](const char* name) {
                std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/" + name);
                std::stringstream text;
                text << file.rdbuf();
                return text.str();
            };
            std::fprintf(stderr, "watch: %.1f ms into an event; state %s; wchan %s\nkernel:\n%s", milliseconds(running),
                         read("stat").substr(read("stat").find(')') + 2, 1).c_str(), read("wchan").c_str(), read("stack").c_str());
            pthread_kill(main, SIGPROF);
            std::this_thread::sleep_for(15ms);
        }
    }).detach();
}

// Posts an event to the main thread every 5 ms once the previous one arrived; the largest delay
// is the longest time the main thread did not turn its event loop.
class StallProbe : public QObject {
public:
    static constexpr QEvent::Type probeType = QEvent::Type(QEvent::User + 71);
    struct ProbeEvent : QEvent {
        explicit ProbeEvent(Clock::time_point sent) : QEvent(probeType), sent(sent) {}
        Clock::time_point sent;
    };

    StallProbe() : thread_([this] { run(); }) {}
    ~StallProbe() override { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }
    Clock::duration worst() const { return worst_; }
    Clock::time_point worstAt() const { return worstAt_; }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != probeType) return QObject::event(event);
        const auto delay = Clock::now() - static_cast<ProbeEvent*>(event)->sent;
        if (traceLimit.count() > 0 && delay >= traceLimit) {
            std::fprintf(stderr, "stall: at %8.1f ms  %6.1f ms\n", milliseconds(Clock::now() - traceStart), milliseconds(delay));
        }
        if (delay > worst_) {
            worst_ = delay;
            worstAt_ = Clock::now();
        }
        {
            std::lock_guard lock(mutex_);
            delivered_ = true;
        }
        wake_.notify_all();
        return true;
    }

private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            delivered_ = false;
            QCoreApplication::postEvent(this, new ProbeEvent(Clock::now()));
            wake_.wait(lock, [this] { return delivered_ || stopped_; });
            wake_.wait_for(lock, 5ms, [this] { return stopped_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool delivered_ = false;
    bool stopped_ = false;
    Clock::duration worst_{0};
    Clock::time_point worstAt_;
    std::thread thread_;
};

// With TANDRIL_BENCH_TRACE=<ms>, names each top-level event delivery on the main thread that
// took longer than that (to find what a stall was made of).
class TracingApplication : public QApplication {
public:
    TracingApplication(int& argc, char** argv, Clock::time_point start) : QApplication(argc, argv), start_(start)
    {
        if (const char* limit = std::getenv("TANDRIL_BENCH_TRACE")) limit_ = std::chrono::milliseconds(std::atoi(limit));
        traceStart = start;
        traceLimit = limit_;
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (limit_.count() == 0 || depth_ > 0 || QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
        ++depth_;
        const auto began = Clock::now();
        eventBegan.store(began.time_since_epoch().count());
        const int type = event->type();
        std::string name = receiver->metaObject()->className();
        if (receiver->parent()) name += std::string(" in ") + receiver->parent()->metaObject()->className();
        const std::string objectName = receiver->objectName().toStdString();
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        eventBegan.store(0);
        const auto took = Clock::now() - began;
        if (took >= limit_) {
            std::fprintf(stderr, "trace: at %8.1f ms  %6.1f ms  event %d to %s %s\n", milliseconds(began - start_),
                         milliseconds(took), type, name.c_str(), objectName.c_str());
        }
        return result;
    }

private:
    Clock::time_point start_;
    std::chrono::milliseconds limit_{0};
    int depth_ = 0;
};

// Samples the main thread's CPU time every 10 ms: the start has settled once every row is there
// and the main thread has not been busy for 500 ms.
class SettleMonitor {
public:
    SettleMonitor(Clock::time_point start, std::function<void()> settled)
        : start_(start), settled_(std::move(settled))
    {
        pthread_getcpuclockid(pthread_self(), &mainClock_);
        lastBusy_ = Clock::now();
        thread_ = std::thread([this] { run(); });
    }
    ~SettleMonitor()
    {
        stopped_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void markComplete() { complete_ = true; }
    Clock::time_point lastBusy() const { return lastBusy_; }
    int peakThreads() const { return peakThreads_; }
    std::chrono::nanoseconds mainCPU() const { return cpu(); }

private:
    std::chrono::nanoseconds cpu() const
    {
        timespec now{};
        clock_gettime(mainClock_, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    void run()
    {
        auto previous = cpu();
        while (!stopped_) {
            std::this_thread::sleep_for(sampleInterval);
            const auto current = cpu();
            const auto now = Clock::now();
            if (current - previous > busyThreshold) lastBusy_ = now;
            previous = current;
            peakThreads_ = std::max(peakThreads_.load(), threadCount());
            if (complete_ && now - lastBusy_.load() >= quietPeriod) {
                settled_();
                return;
            }
        }
    }

    Clock::time_point start_;
    std::function<void()> settled_;
    clockid_t mainClock_{};
    std::atomic<Clock::time_point> lastBusy_;
    std::atomic<int> peakThreads_{0};
    std::atomic<bool> complete_{false};
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// Runs the event loop until `condition` holds (checked every 5 ms) or the time is up.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    if (condition()) return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return condition();
}

// Lets the event loop run for `duration` with nothing of the benchmark's own waking it.
void idleFor(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits until the whole process has been quiet for 500 ms (running the loop meanwhile), so that
// a phase measures idleness, not the work a change (a restored window, ended runs) started on
// any of its threads.
void waitUntilQuiet()
{
    auto cpu = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    auto quietSince = Clock::now();
    auto last = cpu();
    const auto deadline = Clock::now() + 120s;
    while (Clock::now() - quietSince < quietPeriod && Clock::now() < deadline) {
        idleFor(50ms);
        const auto current = cpu();
        if (current - last > 2ms) quietSince = Clock::now();
        last = current;
    }
}

void report(const char* name, double value)
{
    std::printf("%s=%.3f\n", name, value);
}

int runWindow(int argc, char** argv)
{
    const std::string root = argv[2];
    const Clock::time_point start{Clock::duration(std::atoll(argv[3]))};
    const std::string mode = argv[4];
    const int expectedRepositories = std::atoi(argv[5]);
    const int idleSeconds = std::max(1, std::atoi(argv[6]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication application(argc, argv, start);
    watchMainThread();
    UserDefaults::setSettingsFile(QString::fromStdString(root + "/settings.ini"));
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
    DockJobStatusController dock(Scheduler::live(), DockJobRenderer::testValue(), CommandRunModel::liveLaunch(),
                                 std::make_shared<QSettings>(QString::fromStdString(root + "/dock.ini"), QSettings::IniFormat));

    QEventLoop startLoop;
    SettleMonitor monitor(start, [&] { QMetaObject::invokeMethod(&startLoop, &QEventLoop::quit, Qt::QueuedConnection); });

    const auto building = Clock::now();
    WorkspaceView view(window, ShellServices{updates, tips, commandActions, &dock});
    view.resize(1200, 760);
    view.show();
    const auto built = Clock::now();
    // Stalls are gaps between turns of the event loop, from its first turn on; building the
    // window before it is reported on its own.
    StallProbe probe;
    std::optional<Clock::time_point> rowsAt;
    auto complete = [&] {
        const auto& groups = view.sidebar()->displayedGroups();
        if (groups.size() != static_cast<std::size_t>(expectedRepositories)) return false;
        for (const auto& group : groups) {
            if (group.allWorktrees.size() != static_cast<std::size_t>(worktreesPerRepository)) return false;
        }
        return view.model().refreshingRepositoryIDs().empty();
    };
    QObject::connect(&view, &WorkspaceView::rendered, [&] {
        if (!rowsAt && complete()) {
            rowsAt = Clock::now();
            monitor.markComplete();
        }
    });
    startLoop.exec();
    probe.stop();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double processCPU = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    report("rows", milliseconds(*rowsAt - start));
    report("settle", milliseconds(monitor.lastBusy() - start));
    report("renders", view.renderScheduler().renderCount());
    report("built", milliseconds(built - building));
    report("stall", milliseconds(probe.worst()));
    report("stallEnded", milliseconds(probe.worstAt() - start));
    report("mainCPU", std::chrono::duration<double, std::milli>(monitor.mainCPU()).count());
    report("processCPU", processCPU);
    report("peakThreads", monitor.peakThreads());

    // One worktree's status changes, ten times in ten repositories.
    const auto repositories = view.workspaceState()->get<WorkspaceDatabaseState>().repositories;
    std::vector<double> renderCosts;
    for (int i = 0; i < 10; ++i) {
        const auto& repository = repositories[static_cast<std::size_t>(i * 3) % repositories.size()];
        const auto& worktrees = view.model().worktreesByRepositoryID().at(repository.id);
        const auto& worktree = worktrees[static_cast<std::size_t>(i + 1) % worktrees.size()];
        const std::string file = worktree.path + "/bench-" + std::to_string(i) + ".txt";
        bench::BenchSandbox::write(file, "changed");
        const int before = view.renderScheduler().renderCount();
        std::optional<double> first;
        auto connection = QObject::connect(&view, &WorkspaceView::rendered, [&] {
            if (!first) first = std::chrono::duration<double, std::milli>(view.renderScheduler().lastRenderDuration()).count();
        });
        Task refresh = view.model().refreshChangedWorktrees(repository, ChangedPaths(std::set<std::string>{file}));
        waitFor([&] { return refresh.isFinished() && view.renderScheduler().renderCount() > before && !view.renderScheduler().isScheduled(); },
                20s);
        QObject::disconnect(connection);
        if (first) renderCosts.push_back(*first);
    }
    std::sort(renderCosts.begin(), renderCosts.end());
    report("renderCost", median(renderCosts));
    report("renderCostWorst", renderCosts.empty() ? 0 : renderCosts.back());

    if (mode == "start") {
        std::fflush(stdout);
        ::_exit(0);
    }

    // Idle phases. The selected worktree and one other get a command each that runs 3 s.
    const auto idle = std::chrono::milliseconds(idleSeconds * 1000);
    auto phase = [&](const char* name, std::chrono::milliseconds duration) {
        const auto before = readThreads();
        const auto began = Clock::now();
        idleFor(duration);
        const auto result = wakeUps(before, readThreads(), std::chrono::duration<double>(Clock::now() - began).count());
        std::printf("wakeups.%s=%.2f\nwakeupsMain.%s=%.2f\nwakeupsBy.%s=%s\n", name, result.total, name, result.main, name,
                    result.busiest.c_str());
    };
    const auto context = view.selectionContext();
    if (!context.selectedWorktreeContext) {
        std::fprintf(stderr, "nothing is selected\n");
        return 1;
    }
    const auto selected = *context.selectedWorktreeContext;
    const auto& others = view.model().worktreesByRepositoryID().at(selected.repository.id);
    const auto other = others[others.size() - 1].path == selected.worktree.path ? others[0] : others[others.size() - 1];
    auto runCommands = [&] {
        RepositoryCommand sleeper{Uuid::random(), selected.repository.id, "Sleep", "sleep 3"};
        dock.commandRunner().start(RunnableCommand(sleeper), selected.repository, selected.worktree, {});
        dock.commandRunner().start(RunnableCommand(sleeper), selected.repository, other, {});
        waitFor([&] { return dock.commandRunner().runningWorktreeIDs().size() == 2; }, 20s);
    };
    auto commandsEnded = [&] {
        waitFor([&] { return dock.commandRunner().runningWorktreeIDs().empty(); }, 60s);
        waitUntilQuiet();
    };

    if (mode == "idle") {
        waitUntilQuiet();
        phase("shown", idle);
        view.window()->showMinimized();
        waitUntilQuiet();
        phase("minimized", idle);
        // Shown again, the window reloads what may have changed meanwhile; then the commands.
        view.window()->showNormal();
        waitUntilQuiet();
        runCommands();
        phase("running", 2s);
        commandsEnded();
        phase("afterRun", idle);
        view.window()->showMinimized();
        waitUntilQuiet();
        runCommands();
        phase("runningMinimized", 2s);
        commandsEnded();
        phase("afterRunMinimized", idle);
        // The worker threads that served the runs end after half a minute without work.
        idleFor(35s);
        report("idleThreads", threadCount());
    } else if (mode == "reduced") {
        waitUntilQuiet();
        runCommands();
        phase("runningReduced", 2s);
        commandsEnded();
    }
    std::fflush(stdout);
    ::_exit(0);
}

// --- The parent --------------------------------------------------------------------------------

struct Figures {
    std::map<std::string, double> values;
    std::map<std::string, std::string> texts;
};

Figures startWindow(const std::string& self, const std::string& root, const std::map<std::string, std::string>& environment,
                    const std::string& mode, int repositories, int idleSeconds, bool reduceMotion = false)
{
    std::vector<std::string> variables;
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    variables.push_back("QT_QPA_PLATFORM=offscreen");
    if (const char* trace = std::getenv("TANDRIL_BENCH_TRACE")) variables.push_back(std::string("TANDRIL_BENCH_TRACE=") + trace);
    if (reduceMotion) variables.push_back("TANDRIL_REDUCE_MOTION=1");
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int pipe[2];
    if (::pipe(pipe) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    const auto start = Clock::now();
    std::vector<std::string> arguments{self, "--window", root, std::to_string(start.time_since_epoch().count()), mode,
                                       std::to_string(repositories), std::to_string(idleSeconds)};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "cannot start the window process\n");
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the window process failed\n");
        std::exit(1);
    }
    Figures figures;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (name.rfind("wakeupsBy.", 0) == 0) {
            figures.texts[name] = value;
        } else {
            figures.values[name] = std::atof(value.c_str());
        }
    }
    return figures;
}

struct Workspace {
    std::string root;
    std::string bare; // the same listings from a shell
};

Workspace seed(const bench::BenchSandbox& sandbox, const std::string& folder, int repositories)
{
    const std::string root = sandbox.root + "/" + folder;
    std::string lines;
    std::string lists;
    std::vector<std::string> folders;
    for (int r = 0; r < repositories; ++r) {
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
    GitService git = sandboxGit(root, sandbox.environment());
    WorkspaceDatabaseState state;
    for (const auto& repositoryFolder : folders) {
        auto resolution = git.repositoryLocation(repositoryFolder);
        state.repositories.emplace_back(Uuid::random(), resolution.name, resolution.location);
    }
    WorkspaceStateStore(root + "/WorkspaceState.json", std::nullopt, nullptr).save(state);
    bench::BenchSandbox::write(root + "/list.txt", lines);
    std::string perWorktree =
        "git --no-optional-locks -C \"$1\" status --porcelain=v1 -b; git -C \"$1\" log -1 --format=%ct; "
        "git -C \"$1\" for-each-ref '--format=%(upstream)%09%(upstream:track)' \"refs/heads/$2\"; "
        "git -C \"$1\" rev-list --count HEAD --not --remotes";
    return {root, lists + "xargs -P 4 -n 2 sh -c " + shellQuoted(perWorktree) + " _ < " + shellQuoted(root + "/list.txt")};
}

double loadAverage()
{
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

struct StartFigures {
    double bare = 0;
    int starts = 0;
    std::map<std::string, double> medians;
};

StartFigures measureStarts(const bench::BenchSandbox& sandbox, const std::string& self, const Workspace& workspace,
                           int repositories, int count)
{
    const auto environment = sandbox.environment();
    sandbox.shell(workspace.bare); // warms the caches once
    startWindow(self, workspace.root, environment, "start", repositories, 1);
    std::vector<double> bareTimes;
    std::map<std::string, std::vector<double>> samples;
    for (int round = 0; round < count; ++round) {
        auto began = Clock::now();
        sandbox.shell(workspace.bare);
        bareTimes.push_back(milliseconds(Clock::now() - began));
        auto figures = startWindow(self, workspace.root, environment, "start", repositories, 1);
        for (const auto& [name, value] : figures.values) samples[name].push_back(value);
    }
    StartFigures result;
    result.starts = count;
    result.bare = median(bareTimes);
    for (auto& [name, values] : samples) result.medians[name] = median(values);
    return result;
}

void printStart(const char* title, int repositories, const StartFigures& figures)
{
    const auto& m = figures.medians;
    auto at = [&](const char* name) { return m.count(name) ? m.at(name) : 0.0; };
    std::printf("%s: %d repositories x %d worktrees, median of %d start%s\n", title, repositories,
                worktreesPerRepository, figures.starts, figures.starts == 1 ? "" : "s");
    std::printf("  bare git listings from a shell (parallelism 4)   %9.1f ms\n", figures.bare);
    std::printf("  every sidebar row present                        %9.1f ms\n", at("rows"));
    std::printf("  1. settled (main thread quiet for 500 ms)        %9.1f ms  %.2fx the bare listings (goal <= 1.2x)\n",
                at("settle"), at("settle") / figures.bare);
    std::printf("  2. renders until settled                         %9.0f     (goal <= 40)\n", at("renders"));
    std::printf("  3. longest main-thread stall                     %9.1f ms  (goal < 50 ms)\n", at("stall"));
    std::printf("     (building and showing the window, before the event loop's first turn: %.1f ms)\n", at("built"));
    std::printf("  4. one render after one worktree's status change %9.2f ms  (worst %.2f ms; goal < 4 ms)\n",
                at("renderCost"), at("renderCostWorst"));
    std::printf("  5. main-thread CPU until settled                 %9.1f ms  (process: %.1f ms)\n", at("mainCPU"),
                at("processCPU"));
    std::printf("  7. threads at most during the start              %9.0f\n", at("peakThreads"));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 7 && std::string(argv[1]) == "--window") return runWindow(argc, argv);
    // For profiling by hand: seeds a lasting workspace, whose window then starts with
    // "--window <folder>/w<count> 0 start <count> 1" in the sandbox's environment.
    if (argc == 4 && std::string(argv[1]) == "--seed") {
        bench::BenchSandbox sandbox(argv[2]);
        seed(sandbox, "w" + std::string(argv[3]), std::atoi(argv[3]));
        return 0;
    }

    const bool large = std::getenv("TANDRIL_BENCH_LARGE") && std::string(std::getenv("TANDRIL_BENCH_LARGE")) == "1";
    const int idleSeconds = std::getenv("TANDRIL_BENCH_IDLE_SECONDS") ? std::atoi(std::getenv("TANDRIL_BENCH_IDLE_SECONDS")) : 10;
    const std::string self = fs::canonical("/proc/self/exe").string();
    const double loadBefore = loadAverage();

    bench::BenchSandbox sandbox;
    const Workspace workspace = seed(sandbox, "w30", repositoryCount);
    const auto starts = measureStarts(sandbox, self, workspace, repositoryCount, rounds);
    auto idle = startWindow(self, workspace.root, sandbox.environment(), "idle", repositoryCount, idleSeconds);
    auto reduced = startWindow(self, workspace.root, sandbox.environment(), "reduced", repositoryCount, idleSeconds, true);

    std::printf("machine load average: %.1f before, %.1f after (%u cores)\n", loadBefore, loadAverage(),
                std::thread::hardware_concurrency());
    printStart("workspace", repositoryCount, starts);
    auto wake = [&](const Figures& figures, const char* phase) {
        const std::string name = phase;
        std::printf("  6. wake-ups, %-26s %7.2f/s (main thread %.2f/s; most: %s)\n", (name + ":").c_str(),
                    figures.values.count("wakeups." + name) ? figures.values.at("wakeups." + name) : 0.0,
                    figures.values.count("wakeupsMain." + name) ? figures.values.at("wakeupsMain." + name) : 0.0,
                    figures.texts.count("wakeupsBy." + name) ? figures.texts.at("wakeupsBy." + name).c_str() : "-");
    };
    std::printf("  idle phases of %d s (goal: no wake-ups from our code when nothing changes):\n", idleSeconds);
    wake(idle, "shown");
    wake(idle, "minimized");
    wake(idle, "running");
    wake(idle, "afterRun");
    wake(idle, "runningMinimized");
    wake(idle, "afterRunMinimized");
    wake(reduced, "runningReduced");
    std::printf("  7. threads once idle                             %9.0f     (goal <= 16)\n",
                idle.values.count("idleThreads") ? idle.values.at("idleThreads") : 0.0);

    if (large) {
        const Workspace big = seed(sandbox, "w100", largeRepositoryCount);
        const auto largeStarts = measureStarts(sandbox, self, big, largeRepositoryCount, 1);
        printStart("large workspace", largeRepositoryCount, largeStarts);
        const double worktrees = repositoryCount * worktreesPerRepository;
        const double largeWorktrees = largeRepositoryCount * worktreesPerRepository;
        auto growth = [&](const char* name) {
            const double small = starts.medians.count(name) ? starts.medians.at(name) : 0.0;
            const double grown = largeStarts.medians.count(name) ? largeStarts.medians.at(name) : 0.0;
            return small > 0 ? (grown / small) / (largeWorktrees / worktrees) : 0.0;
        };
        std::printf("  5. growth per worktree from %d to %d worktrees (1.0 = linear): settle %.2f, main-thread CPU %.2f, "
                    "renders %.2f\n",
                    static_cast<int>(worktrees), static_cast<int>(largeWorktrees), growth("settle"), growth("mainCPU"),
                    growth("renders"));
    }
    return 0;
}
