// Discovers the tasks of a large worktree (a 2,000-line Makefile, a 300-recipe justfile, a
// 500-script package.json and 200 mise file tasks) and reads the same files without parsing,
// to show what the parsing costs beside the disk.

#include "BenchSandbox.h"
#include "services/tasks/MiseTaskParser.h"
#include "services/tasks/TaskDiscoveryService.h"
#include "services/tasks/TaskFileReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace tandril;
using Clock = std::chrono::steady_clock;

namespace {

void writeWorktree(const std::string& root, std::vector<std::string>& files)
{
    const auto write = [&](const std::string& relative, const std::string& content, bool executable = false) {
        const auto path = std::filesystem::path(root) / relative;
        std::filesystem::create_directories(path.parent_path());
        bench::BenchSandbox::write(path.string(), content);
        if (executable) std::filesystem::permissions(path, std::filesystem::perms(0755));
        files.push_back(path.string());
    };
    std::string makefile = ".PHONY: all\nCC := cc\n";
    for (int i = 0; makefile.size() < 1 || std::count(makefile.begin(), makefile.end(), '\n') < 2000; ++i) {
        makefile += "# Target number " + std::to_string(i) + "\ntarget-" + std::to_string(i) + ": dep-" +
                    std::to_string(i) + " \\\n  other\n\t$(CC) -o out/" + std::to_string(i) + " src/" +
                    std::to_string(i) + ".c\n";
    }
    write("Makefile", makefile);
    std::string justfile = "set shell := ['bash', '-c']\n\n";
    for (int i = 0; i < 300; ++i) {
        justfile += "# Recipe " + std::to_string(i) + "\n[group('g" + std::to_string(i % 7) + "')]\nrecipe-" +
                    std::to_string(i) + " arg='x':\n    echo {{arg}} " + std::to_string(i) + "\n\n";
    }
    write("justfile", justfile);
    std::string json = "{\n  \"name\": \"bench\",\n  \"scripts\": {\n";
    for (int i = 0; i < 500; ++i) {
        json += "    \"script:" + std::to_string(i) + "\": \"node scripts/run.js --step " + std::to_string(i) + "\"";
        json += i + 1 < 500 ? ",\n" : "\n";
    }
    json += "  }\n}\n";
    write("package.json", json);
    for (int i = 0; i < 200; ++i) {
        write("mise-tasks/group" + std::to_string(i % 10) + "/task" + std::to_string(i),
              "#!/bin/sh\n#MISE description='Task " + std::to_string(i) + "'\necho " + std::to_string(i) + "\n", true);
    }
    write("mise.toml", "[tools]\nnode = '20'\n[tasks.build]\nrun = 'make all'\ndescription = 'Build'\n");
}

template <class F>
double medianMilliseconds(int rounds, F&& body)
{
    std::vector<double> samples;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        body();
        samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

// With a phase name ("discovery", "sequential" or "raw") only that phase runs, without the
// printout, so that an instruction counter such as callgrind sees the one phase alone.
int main(int argc, char** argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const auto runs = [&only](const char* phase) { return only.empty() || only == phase; };
    bench::BenchSandbox sandbox;
    const std::string worktree = sandbox.root + "/worktree";
    std::vector<std::string> files;
    writeWorktree(worktree, files);

    const TaskDiscoveryService service(MiseConfigDiscovery(std::vector<std::string>{}));
    std::size_t taskCount = 0;
    double discovery = 0;
    if (runs("discovery")) {
        discovery = medianMilliseconds(31, [&] { taskCount = service.discover(worktree).tasks.size(); });
    }

    // The same work with the four runners one after the other on this thread: the parsing cost
    // without the threads, which a loaded machine makes noisy.
    const auto justfile = TaskDiscoveryService::justfilePath(worktree);
    double sequential = 0;
    std::map<TaskRunner, double> perRunner;
    if (runs("sequential")) {
        sequential = medianMilliseconds(31, [&] {
            for (TaskRunner runner : allTaskRunners) service.runnerTasks(runner, worktree, justfile, {});
        });
        for (TaskRunner runner : allTaskRunners) {
            perRunner[runner] =
                medianMilliseconds(31, [&] { service.runnerTasks(runner, worktree, justfile, {}); });
        }
    }

    // The raw read: the same files read whole, and the mise task tree walked to find its files
    // (a mise tree cannot be read without listing it).
    std::size_t bytes = 0;
    double raw = 0;
    if (runs("raw")) {
        raw = medianMilliseconds(31, [&] {
            bytes = 0;
            std::size_t listed = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(worktree + "/mise-tasks")) {
                listed += entry.path().native().size();
            }
            for (const auto& file : files) {
                if (auto text = TaskFileReader::readBytes(file)) bytes += text->size();
            }
            if (listed == 0) std::abort();
        });
    }
    if (!only.empty()) return 0;

    std::printf("task discovery: %zu tasks from %zu files (%zu bytes)\n", taskCount, files.size(), bytes);
    std::printf("  discovery  %8.2f ms (median of 31)\n", discovery);
    std::printf("  sequential %8.2f ms (median of 31; runners one after the other)\n", sequential);
    for (const auto& [runner, milliseconds] : perRunner) {
        std::printf("    %-8s %8.2f ms\n", std::string(rawValue(runner)).c_str(), milliseconds);
    }
    std::printf("  raw read   %8.2f ms (median of 31)\n", raw);
    std::printf("  ratio      %8.2f x (target: within 3x); sequential %.2f x\n", discovery / raw, sequential / raw);
    return 0;
}
