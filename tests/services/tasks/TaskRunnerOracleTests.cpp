// Discovery compared with the task runners' own listings, on our own fixtures only (the
// runners are never pointed at a user's worktree). Skipped where a runner is not installed;
// just and mise are not packaged for this system, though mise may be installed by hand.

#include "services/tasks/MakefileTaskParser.h"
#include "services/tasks/MiseTaskParser.h"
#include "services/tasks/NpmTaskParser.h"
#include "platform/Subprocess.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace tandril {
namespace {

using testing::TemporaryFolder;
using testing::writeTaskFile;

struct Tool {
    std::string path;
    ProcessEnvironment environment;
};

// The tool with an environment whose HOME is the fixture folder, so no user configuration is
// read or written.
std::optional<Tool> findTool(const std::string& name, const std::string& home)
{
    auto environment = Subprocess::currentEnvironment();
    environment["HOME"] = home;
    environment["npm_config_cache"] = home + "/.npm-cache";
    environment["npm_config_update_notifier"] = "false";
    auto path = Subprocess::lookUpExecutable(name, environment);
    if (!path) return std::nullopt;
    return Tool{*path, environment};
}

SubprocessResult runTool(const Tool& tool, std::vector<std::string> arguments, const std::string& folder)
{
    SubprocessRequest request;
    request.executable = tool.path;
    request.arguments = std::move(arguments);
    request.environment = tool.environment;
    request.workingDirectory = folder;
    request.timeLimit = std::chrono::seconds(60);
    return Subprocess::run(request);
}

TEST(TaskRunnerOracle, NpmListsTheSameScripts)
{
    TemporaryFolder fixture;
    const auto tool = findTool("npm", fixture.path());
    if (!tool) GTEST_SKIP() << "npm is not installed; the npm oracle comparison is skipped";
    const std::string json = R"({"name": "fixture", "scripts": {"test": "jest", "build": "tsc", "Lint": "x",
        "a b": "y", "-x": "z", "build:prod": "w", "number": 1}})";
    writeTaskFile(fixture.path(), "package.json", json);
    const auto result = runTool(*tool, {"run"}, fixture.path());
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    std::set<std::string> listed;
    std::istringstream lines(result.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.size() > 2 && line.starts_with("  ") && line[2] != ' ') listed.insert(line.substr(2));
    }
    std::set<std::string> ours;
    for (const auto& task : NpmTaskParser::parse(json)) ours.insert(task.name);
    EXPECT_EQ(ours, listed);
}

TEST(TaskRunnerOracle, MakeHasARecipeForEveryTargetWeList)
{
    TemporaryFolder fixture;
    const auto tool = findTool("make", fixture.path());
    if (!tool) GTEST_SKIP() << "make is not installed; the make oracle comparison is skipped";
    const std::string makefile = ".PHONY: build test\n"
                                 "CC := cc\n"
                                 "define HELP\nfake:\n\techo fake\nendef\n"
                                 "build: dep\n\t@echo building\n"
                                 "test:\n"
                                 "clean: ; @echo cleaning\n"
                                 "a b:\n\t@echo $@\n"
                                 "all: one \\\n two\n\t@echo all\n"
                                 "%.o: %.c\n\t@echo pattern\n"
                                 "dep:\n";
    writeTaskFile(fixture.path(), "Makefile", makefile);
    std::set<std::string> ours;
    for (const auto& task : MakefileTaskParser::parse(makefile)) ours.insert(task.name);
    EXPECT_EQ(ours, (std::set<std::string>{"build", "clean", "a", "b", "all"}));
    // -n prints the recipe without running it; a target without one prints nothing to run.
    const auto recipeOf = [&](const std::string& target) {
        const auto result = runTool(*tool, {"-n", "-s", "--no-print-directory", target}, fixture.path());
        return result.standardOutput;
    };
    for (const auto& name : ours) {
        if (name == "all") continue; // its prerequisites one and two do not exist
        EXPECT_FALSE(recipeOf(name).empty()) << name;
    }
    for (const std::string name : {"test", "dep"}) EXPECT_TRUE(recipeOf(name).empty()) << name;
}

// Every task mise accepts runs through the command line we give it, also names that mise would
// otherwise read as its own flags or as patterns.
TEST(TaskRunnerOracle, MiseRunsEveryTaskThroughItsCommandLine)
{
    TemporaryFolder fixture;
    auto tool = findTool("mise", fixture.path());
    if (!tool) GTEST_SKIP() << "mise is not installed; the mise command-line check is skipped";
    const auto shell = findTool("sh", fixture.path());
    ASSERT_TRUE(shell);
    for (const char* folder : {"MISE_DATA_DIR", "MISE_CACHE_DIR", "MISE_STATE_DIR", "MISE_CONFIG_DIR"}) {
        tool->environment[folder] = fixture.path() + "/" + folder;
    }
    tool->environment["MISE_TRUSTED_CONFIG_PATHS"] = fixture.path();
    tool->environment["MISE_YES"] = "1";
    const std::vector<std::string> names{"build", "-x", "--help", "-f", "-a*b", "-aZb", "-q[1]", "-q1", "-{a}", "a b"};
    std::string toml;
    for (std::size_t index = 0; index < names.size(); ++index) {
        toml += "[tasks.\"" + names[index] + "\"]\nrun = \"echo ran-" + std::to_string(index) + "\"\n";
    }
    writeTaskFile(fixture.path(), "mise.toml", toml);
    const auto tasks = MiseTaskParser::visibleTasks(toml);
    ASSERT_EQ(tasks.size(), names.size());
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        SCOPED_TRACE(tasks[index].command);
        Tool run{shell->path, tool->environment};
        const auto result = runTool(run, {"-c", tasks[index].command}, fixture.path());
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        EXPECT_EQ(result.standardOutput, "ran-" + std::to_string(index) + "\n") << result.standardError;
    }
}

} // namespace
} // namespace tandril
