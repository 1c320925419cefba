// The new-worktree sheet (offscreen) running a Brakel setup whose one step floods its output:
// 20,000 lines, each its own write, then 300 MB from `yes`, then one 10 MB line without a line
// feed. For each it reports:
//   1. how long the child ran, and when the summary showed after the child had ended;
//   2. the model's announcements while the setup ran (each one renders the sheet's views);
//   3. the longest main-thread stall: the largest lateness of a 5 ms probe timer;
//   4. the most output that waited for the main thread at once, and the process's peak
//      resident memory after the run.
// TANDRIL_BENCH_FLOOD_BYTES changes the size of the second flood.

#include "app/concurrency/Scheduler.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

using namespace tandril;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

long peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

void run(const std::string& title, const std::string& folder, const std::string& script)
{
    const std::string ended = folder + "/ended";
    std::filesystem::remove(ended);
    RepositoryLocation location;
    location.projectRootPath = folder + "/project";
    location.gitCommonDirectoryPath = folder + "/project/.git";
    location.brakel = BrakelMetadata{};
    WorktreeCreationPreparation preparation;
    preparation.defaultStartingPoint = "main";
    preparation.destinationDirectoryPath = folder + "/worktrees";
    std::filesystem::create_directories(preparation.destinationDirectoryPath);
    BrakelConfiguration configuration;
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"/bin/sh", {"-c", script + "; : > '" + ended + "'"}}}};
    preparation.brakelConfiguration = BrakelConfigurationLoad::Loaded{configuration};
    NewWorktreeDestination destination{Uuid::random(), Repository(Uuid::random(), "project", location), preparation,
                                       NewWorktreeInitialFocus::name};
    auto model = std::make_unique<NewWorktreeModel>(destination, ExecutionPlanRunner([](const std::string&) {
        return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}};
    }));
    NewWorktreeSheet::Callbacks callbacks;
    callbacks.onCreate = [](const WorktreeCreationRequest& request, std::stop_token) {
        std::filesystem::create_directories(request.destinationPath);
        return request.destinationPath;
    };
    callbacks.onWorktreeCreated = [](const std::string&) { return Task::finished(); };
    const auto load = preparation.brakelConfiguration;
    NewWorktreeSheet sheet(std::move(model), callbacks, [load](const std::optional<std::string>&) { return load; },
                           Scheduler::live());
    sheet.resize(620, 520);
    sheet.show();

    int changes = 0;
    QObject::connect(sheet.model(), &NewWorktreeModel::changed, &sheet, [&] {
        if (sheet.model()->isRunningSetup()) ++changes;
    });
    Clock::duration longestStall{};
    Clock::time_point lastProbe = Clock::now();
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longestStall = std::max(longestStall, now - lastProbe - std::chrono::milliseconds(5));
        lastProbe = now;
    });

    auto until = [](const std::function<bool()>& condition) {
        while (!condition()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    until([&] { return sheet.createButton()->isEnabled(); });
    lastProbe = Clock::now();
    probe.start();
    sheet.createButton()->click();
    until([&] { return sheet.model()->isRunningSetup(); });
    const auto started = Clock::now();
    std::optional<Clock::time_point> childEnded;
    until([&] {
        if (!childEnded && std::filesystem::exists(ended)) childEnded = Clock::now();
        return sheet.model()->phase() == NewWorktreeModel::Phase::summary;
    });
    const auto summary = Clock::now();
    probe.stop();
    if (!childEnded) childEnded = summary;
    std::printf("%s\n", title.c_str());
    std::printf("  child ran          %8.0f ms\n", milliseconds(*childEnded - started));
    std::printf("  summary after end  %8.0f ms\n", milliseconds(summary - *childEnded));
    std::printf("  announcements      %8d\n", changes);
    std::printf("  longest stall      %8.1f ms\n", milliseconds(longestStall));
    std::printf("  most output queued %8zu bytes\n", sheet.model()->largestPendingOutputBytes());
    std::printf("  peak resident      %8ld MB\n", peakResidentMegabytes());
    sheet.reject();
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const std::string root = std::filesystem::canonical(folder.path().toStdString()).string();
    const char* floodBytes = std::getenv("TANDRIL_BENCH_FLOOD_BYTES");
    const std::string bytes = floodBytes ? floodBytes : "300000000";
    std::printf("peak resident before %ld MB\n", peakResidentMegabytes());
    run("20,000 lines", root + "/lines", "i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; i=$((i+1)); done");
    run("yes | head -c " + bytes, root + "/flood", "yes flood | head -c " + bytes);
    run("one 10 MB line", root + "/line", "head -c 10000000 /dev/zero | tr '\\0' x");
    return 0;
}
