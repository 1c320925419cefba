/*
 * Builds a plan runner, a command launcher and a tool discovery service from the same settings and
 * shell environment, and checks that one override shows up in all three.
 */
#include "services/UserShellEnvironment.h"
#include "services/commands/RepositoryCommandLauncher.h"
#include "services/plans/ExecutionPlanRunner.h"
#include "services/tools/ToolDiscoveryService.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tandril;

// The three services take their environments from the login-shell service under the terminal
// settings they were built with.
TEST(LoginEnvironmentWiring, ServicesUseTheSettingsOverTheShellEnvironment)
{
    std::string folder = std::filesystem::temp_directory_path().string();
    // The base variables are given explicitly, so the expected values don't depend on the
    // environment the tests run in.
    UserShellEnvironment shellEnvironment(
        {{"PATH", "/usr/bin:/bin"}, {"HOME", folder}, {"SHELL", "/bin/sh"}, {"GREETING", "hello"}},
        std::chrono::milliseconds(2000));
    TerminalSettings settings;
    settings.loadsLoginShellEnvironment = false;
    // The reference is expanded against the base variables, where GREETING is "hello", giving
    // "hello-wired".
    settings.environmentOverrides.push_back({Uuid::random(), "WIRED", "${GREETING}-wired"});

    ExecutionPlanRunner runner(settings, shellEnvironment);
    ExecutionStep step{Uuid::random(), "echo", ExecutionPayloadShell{"echo $WIRED"},
                       ExecutionWorkingDirectoryAbsolute{folder}, ExecutionFailurePolicy::stop};
    auto plan = runner.run(ExecutionPlan{Uuid::random(), {step}}, std::nullopt, {}, {});
    // A plan step keeps the output's final line feed, while the launcher's tail below comes
    // without it.
    EXPECT_EQ(plan.steps[0].standardOutput, "hello-wired\n");

    RepositoryCommandLauncher launcher(settings, shellEnvironment);
    EXPECT_EQ(launcher.run("echo $WIRED", {folder, "main", "r"}, folder, {}).standardOutputTail, "hello-wired");

    ToolDiscoveryService discovery(settings, shellEnvironment);
    EXPECT_EQ(discovery.environment(std::nullopt).at("WIRED"), "hello-wired");
    EXPECT_EQ(discovery.searchPath(), "/usr/bin:/bin");
}
