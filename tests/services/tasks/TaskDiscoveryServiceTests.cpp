/*
 * Runs task discovery on temporary worktrees filled with real files and checks both halves of its
 * result: the tasks, and the file names to watch. Most tests write a few runner files, discover
 * once and compare names in order. Others call the shell quoting and the file reader directly, as
 * the command lines and the limits on readable files come from them. The watched names start with
 * a fixed list of defaults, and whatever a worktree adds comes after it.
 */
#include "services/tasks/TaskDiscoveryService.h"

#include "services/tasks/TaskCommandLine.h"
#include "services/tasks/TaskFileReader.h"
#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tandril {
namespace {

using Names = std::vector<std::string>;
using testing::taskNames;
using testing::TemporaryFolder;
using testing::writeTaskFile;

TaskDiscoveryService service()
{
    return TaskDiscoveryService(MiseConfigDiscovery(Names{}));
}

TEST(ShellQuoting, Table)
{
    // Names of plain characters stay bare, and others go in single quotes. A single quote cannot
    // be escaped inside those, so for "it's" the quoted part closes, a double-quoted ' follows and
    // a new quoted part opens. An equals sign matters only in front: "=cmd" is quoted, "a=b@c+d"
    // is not.
    const std::vector<std::pair<std::string, std::string>> table{
        {"build", "build"},     {"test:unit", "test:unit"}, {"ci/lint_all", "ci/lint_all"},
        {"ü", "ü"},             {"", "''"},                 {"my task", "'my task'"},
        {"a$b", "'a$b'"},       {"it's", "'it'\"'\"'s'"},   {"a=b@c+d", "a=b@c+d"},
        {"=cmd", "'=cmd'"},     {"x;rm -rf", "'x;rm -rf'"}, {"日本", "日本"}};
    for (const auto& [name, quoted] : table) EXPECT_EQ(shellQuotedTaskName(name), quoted) << name;
    EXPECT_EQ(taskCommandLine(TaskRunner::npm, "-x"), "npm run -- -x");
    // For mise a leading dash becomes the pattern [-], which matches the same name but no longer
    // looks like a flag.
    EXPECT_EQ(taskCommandLine(TaskRunner::mise, "-x y"), "mise run '[-]x y'");
    EXPECT_EQ(taskCommandLine(TaskRunner::mise, "--help"), "mise run '[-]-help'");
    // Once the name is written as a pattern, its own special characters must be bracketed too, or
    // they would match other tasks. Without a leading dash, as in the next check, the name is only
    // quoted for the shell.
    EXPECT_EQ(taskCommandLine(TaskRunner::mise, "-a*b[1]{c}?"), "mise run '[-]a[*]b[[]1[]][{]c[}][?]'");
    EXPECT_EQ(taskCommandLine(TaskRunner::mise, "a*"), "mise run 'a*'");
    EXPECT_EQ(taskCommandLine(TaskRunner::just, "b"), "just b");
}

TEST(TaskDiscoveryService, OnlyPackageJsonGivesNpmTasksAndTheDefaultNames)
{
    TemporaryFolder worktree;
    writeTaskFile(worktree.path(), "package.json", R"({"scripts": {"build": "tsc"}})");
    const auto discovery = service().discover(worktree.path());
    EXPECT_EQ(taskNames(discovery.tasks), Names{"build"});
    EXPECT_EQ(discovery.fileNames, TaskDiscoveryService::defaultFileNames());
    // Stops the test before the indexes below could run past the end of a shorter list.
    ASSERT_EQ(discovery.fileNames.size(), 28u);
    EXPECT_EQ(discovery.fileNames[21], "GNUmakefile");
    EXPECT_EQ(discovery.fileNames[27], "package.json");
}

TEST(TaskDiscoveryService, RunnersInFixedOrder)
{
    TemporaryFolder worktree;
    const auto root = worktree.path();
    writeTaskFile(root, "package.json", R"({"scripts": {"n": "x"}})");
    writeTaskFile(root, "Makefile", "m:\n\techo\n");
    writeTaskFile(root, "justfile", "j:\n");
    writeTaskFile(root, "mise.toml", "[tasks.c]\nrun = 'x'\n");
    writeTaskFile(root, "mise-tasks/f", "#!/bin/sh\n", true);
    const auto discovery = service().discover(root);
    // The order is mise configuration, mise file tasks, make, just, npm. The files were written in
    // a different order, so creation order cannot give this result.
    EXPECT_EQ(taskNames(discovery.tasks), (Names{"c", "f", "m", "j", "n"}));
    EXPECT_EQ(discovery.tasks[2].runner, TaskRunner::make);
}

TEST(TaskDiscoveryService, StopRequestedOnEntryGivesDefaults)
{
    TemporaryFolder worktree;
    writeTaskFile(worktree.path(), "package.json", R"({"scripts": {"build": "tsc"}})");
    std::stop_source stop;
    // The stop comes before discovery begins, so even a valid package.json gives no task, while
    // the default names are still returned for watching.
    stop.request_stop();
    const auto discovery = service().discover(worktree.path(), stop.get_token());
    EXPECT_TRUE(discovery.tasks.empty());
    EXPECT_EQ(discovery.fileNames, TaskDiscoveryService::defaultFileNames());
}

TEST(TaskDiscoveryService, Justfiles)
{
    TemporaryFolder both;
    writeTaskFile(both.path(), "justfile", "a:\n");
    writeTaskFile(both.path(), ".justfile", "b:\n");
    // With two justfiles side by side neither is chosen, and the recipes of both are left out.
    EXPECT_TRUE(service().discover(both.path()).tasks.empty());

    TemporaryFolder capitals;
    writeTaskFile(capitals.path(), "JUSTFILE", "build:\n");
    const auto discovery = service().discover(capitals.path());
    EXPECT_EQ(taskNames(discovery.tasks), Names{"build"});
    // This spelling is not among the defaults, so the name found on disk is added at the end and
    // the file can be watched. The usual spelling below adds nothing, and the count stays at 28.
    EXPECT_EQ(discovery.fileNames.back(), "JUSTFILE");

    TemporaryFolder usual;
    writeTaskFile(usual.path(), "Justfile", "build:\n");
    EXPECT_EQ(service().discover(usual.path()).fileNames.size(), 28u);
}

TEST(TaskDiscoveryService, MakefileChoiceAndFaults)
{
    TemporaryFolder worktree;
    // A space and a non-ASCII letter in the folder name check that the path reaches the file
    // system unchanged.
    const auto root = worktree.path() + "/ä folder";
    writeTaskFile(root, "GNUmakefile", "gnu:\n\techo\n");
    writeTaskFile(root, "Makefile", "plain:\n\techo\n");
    writeTaskFile(root, "package.json", "{ invalid");
    // Only GNUmakefile is read when both makefiles exist, as make itself does. The broken
    // package.json costs only its own tasks, not those of make.
    EXPECT_EQ(taskNames(service().discover(root).tasks), Names{"gnu"});

    TemporaryFolder latin1;
    // The byte E4 followed by "u" is not valid UTF-8, and such a file gives no tasks at all.
    writeTaskFile(latin1.path(), "Makefile", "b\xe4ume:\n\techo\n");
    EXPECT_TRUE(service().discover(latin1.path()).tasks.empty());
}

TEST(TaskDiscoveryService, AFifoNamedMakefileDoesNotHang)
{
    TemporaryFolder worktree;
    // Opening a FIFO for reading normally blocks until a writer opens it, and here none ever does.
    // Discovery has to pass over it and still reach the justfile.
    ASSERT_EQ(::mkfifo((worktree / "Makefile").c_str(), 0644), 0);
    writeTaskFile(worktree.path(), "justfile", "j:\n");
    EXPECT_EQ(taskNames(service().discover(worktree.path()).tasks), Names{"j"});
    EXPECT_EQ(TaskFileReader::readText(worktree / "Makefile"), std::nullopt);
}

TEST(TaskDiscoveryService, OversizedFilesAreNotRead)
{
    TemporaryFolder worktree;
    // One byte above the limit, the smallest size that must be refused.
    writeTaskFile(worktree.path(), "big", std::string(TaskFileReader::maximumByteCount + 1, 'a'));
    writeTaskFile(worktree.path(), "fits", "abc");
    EXPECT_EQ(TaskFileReader::readText(worktree / "big"), std::nullopt);
    EXPECT_EQ(TaskFileReader::readText(worktree / "fits"), "abc");
    // A folder is no readable text file either, and gives no value rather than an error.
    EXPECT_EQ(TaskFileReader::readText(worktree.path()), std::nullopt);
}

TEST(TaskDiscoveryService, MiseMerge)
{
    TemporaryFolder worktree;
    const auto root = worktree.path();
    // The local file is merged over this one task by task: "a" takes its run line from there, "b"
    // becomes hidden and "z" is added. Here "h" is hidden, which also keeps out the file task of
    // the same name.
    writeTaskFile(root, "mise.toml", "[tasks.a]\nrun = 'base'\n[tasks.b]\nrun = 'b'\n[tasks.h]\nrun = 'h'\nhide = true\n");
    writeTaskFile(root, "mise.local.toml", "[tasks.a]\nrun = 'local'\n[tasks.b]\nhide = true\n[tasks.z]\nrun = 'z'\n");
    // The string is never closed, so this file does not parse. It drops out alone, and the other
    // configuration files still count.
    writeTaskFile(root, ".mise.toml", "[tasks.broken]\nrun = 'never closed\n");
    writeTaskFile(root, "mise-tasks/h", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/dup", "#!/bin/sh\n#MISE description='first'\n", true);
    writeTaskFile(root, "mise-tasks/one", "#!/bin/sh\n", true);
    writeTaskFile(root, ".config/mise/tasks/dup", "#!/bin/sh\n#MISE description='second'\n", true);
    const auto tasks = service().discover(root).tasks;
    // Configured tasks come first, then file tasks. Both task folders hold "dup", which is listed
    // once, with the description from .config/mise/tasks.
    ASSERT_EQ(taskNames(tasks), (Names{"a", "z", "dup", "one"}));
    EXPECT_EQ(tasks[0].sourceCommand, "local");
    EXPECT_EQ(tasks[2].description, "second");
}

// Files saved with a UTF-8 byte-order mark give the same tasks as without it, as make, just,
// mise and npm read past the mark.
TEST(TaskDiscoveryService, AByteOrderMarkIsSkipped)
{
    const std::string mark = "\xEF\xBB\xBF";
    TemporaryFolder worktree;
    const auto root = worktree.path();
    // The mark goes in front of every file, where it would otherwise break the JSON or TOML or
    // become part of the first target or recipe name.
    writeTaskFile(root, "package.json", mark + R"({"scripts": {"npm-task": "x"}})");
    writeTaskFile(root, "Makefile", mark + "build:\n\techo\n");
    writeTaskFile(root, "justfile", mark + "recipe:\n    echo\n");
    writeTaskFile(root, "mise.toml", mark + "[tasks.configured]\nrun = 'x'\n");
    writeTaskFile(root, "mise-tasks/filed", mark + "#MISE description='From the header'\necho\n", true);
    const auto tasks = service().discover(root).tasks;
    ASSERT_EQ(taskNames(tasks), (Names{"configured", "filed", "build", "recipe", "npm-task"}));
    EXPECT_EQ(tasks[1].description, "From the header");
    EXPECT_EQ(tasks[2].command, "make build");
}

// npm script names sort as their composed forms: an accent typed as a combining mark sorts
// beside the precomposed letter, not before "f" as its raw bytes would.
TEST(TaskDiscoveryService, NpmNamesSortByTheirComposedForms)
{
    TemporaryFolder worktree;
    // In this raw string the escapes reach the JSON parser undecoded. In the expectations below
    // the compiler decodes them, so both sides end up as the same UTF-8 bytes.
    writeTaskFile(worktree.path(), "package.json",
                  R"({"scripts": {"\u00e9b": "x", "f": "x", "e\u0301a": "x", "\u00e9a": "y", "E": "x"}})");
    const auto tasks = service().discover(worktree.path()).tasks;
    // The two spellings of "éa" are equal: they keep their byte order, and their written forms.
    EXPECT_EQ(taskNames(tasks), (Names{"E", "f", "e\u0301a", "\u00e9a", "\u00e9b"}));
    // The command keeps the spelling from the file, because npm looks a script up by its exact
    // key.
    EXPECT_EQ(tasks[2].command, "npm run e\u0301a");
}

// The task folders that exist, and the folders below them, are watched: a file task appears
// only as a new entry of one of them.
TEST(TaskDiscoveryService, ExistingTaskFoldersAreWatched)
{
    TemporaryFolder worktree;
    const auto root = worktree.path();
    writeTaskFile(root, "mise-tasks/db/migrate", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/a/.b/c/run", "#!/bin/sh\n", true);
    writeTaskFile(root, ".config/mise/tasks/lint", "#!/bin/sh\n", true);
    // A plain file under the name of a task folder must not be listed as a folder to watch.
    writeTaskFile(root, ".mise-tasks", "not a folder\n");
    const auto names = service().discover(root).fileNames;
    const Names defaults = TaskDiscoveryService::defaultFileNames();
    ASSERT_EQ(Names(names.begin(), names.begin() + 28), defaults);
    // Each folder comes before the ones below it. Folders that hold only other folders, such as
    // "mise-tasks/a", are included, and so are dotted ones such as ".b".
    EXPECT_EQ(Names(names.begin() + 28, names.end()),
              (Names{"mise-tasks", "mise-tasks/a", "mise-tasks/a/.b", "mise-tasks/a/.b/c", "mise-tasks/db",
                     ".config/mise/tasks"}));
}

TEST(TaskDiscoveryService, MissingWorktreeFolder)
{
    // A worktree that does not exist is no error: the result is the same as for an empty one.
    const auto discovery = service().discover("/nonexistent/tandril/worktree");
    EXPECT_TRUE(discovery.tasks.empty());
    EXPECT_EQ(discovery.fileNames, TaskDiscoveryService::defaultFileNames());
}

} // namespace
} // namespace tandril
