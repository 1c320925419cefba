/*
 * Writes small task folders to disk and checks which files become mise tasks, what they are called
 * and what a header comment changes. Names come from the path below the folder, and the header is
 * read from the file's text only to describe or hide the task. Files that cannot be read as text
 * must still be listed.
 */
#include "services/tasks/MiseTaskParser.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

namespace tandril {
namespace {

using Names = std::vector<std::string>;
using testing::taskNames;
using testing::TemporaryFolder;
using testing::writeTaskFile;

TEST(MiseFileTasks, ExecutableFilesNamedFromTheirPaths)
{
    TemporaryFolder worktree;
    const auto root = worktree.path();
    writeTaskFile(root, "mise-tasks/lint", "#!/bin/sh\necho lint\n", true);
    writeTaskFile(root, "mise-tasks/notes.txt", "not a task\n", false);
    writeTaskFile(root, "mise-tasks/.ci/check", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/db/migrate", "#!/bin/sh\n", true);
    // `_default` stands for its folder, so this one becomes test; directly in the task folder, as
    // below, it has no folder to name and becomes default.
    writeTaskFile(root, "mise-tasks/test/_default", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/_default", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/deploy.sh", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/a/z", "#!/bin/sh\n", true);
    writeTaskFile(root, "mise-tasks/b", "#!/bin/sh\n", true);
    std::filesystem::create_directories(worktree / "mise-tasks/empty-folder");
    std::filesystem::create_symlink(worktree / "mise-tasks/lint", worktree / "mise-tasks/linked");

    const auto tasks = MiseTaskParser::fileTasks(worktree / "mise-tasks");
    // The order follows the paths, not the finished names: `_default` sorts before `a/z`, so
    // default precedes a:z. The non-executable file and the empty folder are absent, while the
    // link to an executable counts as a task.
    EXPECT_EQ(taskNames(tasks), (Names{".ci:check", "default", "a:z", "b", "db:migrate", "deploy.sh", "linked", "lint",
                                       "test"}));
    const auto lint = std::find_if(tasks.begin(), tasks.end(), [](const auto& t) { return t.name == "lint"; });
    EXPECT_EQ(*lint, (DiscoveredTask{"lint", TaskRunner::mise, "mise run lint", std::nullopt, std::nullopt}));
    EXPECT_TRUE(MiseTaskParser::fileTasks(worktree / "missing").empty());
}

TEST(MiseFileTasks, HeadersDescribeOrHide)
{
    TemporaryFolder worktree;
    const auto root = worktree.path();
    writeTaskFile(root, "t/hidden", "#!/bin/sh\n#MISE hide=true\n", true);
    // The header is found even below a line of script.
    writeTaskFile(root, "t/described", "#!/bin/sh\necho first\n#MISE description='Lint all'\n", true);
    writeTaskFile(root, "t/slashes", "// [MISE] description=\"Slash\"\n", true);
    // An unreadable header costs the task only its description, not its place in the list.
    writeTaskFile(root, "t/broken", "#MISE description='unterminated\n", true);
    // The length is given because the content holds a zero byte that would end it early. The
    // literal is split after `\x7f`, as the E would otherwise be read as another hex digit.
    writeTaskFile(root, "t/binary", std::string("\x7f" "ELF\xff\xfe\x00\x01", 8), true);
    const auto tasks = MiseTaskParser::fileTasks(worktree / "t");
    ASSERT_EQ(taskNames(tasks), (Names{"binary", "broken", "described", "slashes"}));
    EXPECT_EQ(tasks[0].description, std::nullopt);
    EXPECT_EQ(tasks[1].description, std::nullopt);
    EXPECT_EQ(tasks[2].description, "Lint all");
    EXPECT_EQ(tasks[3].description, "Slash");
}

TEST(MiseFileTasks, HeaderContent)
{
    EXPECT_EQ(MiseTaskParser::headerContent(U"  #MISE description='Build the app' "), U"description='Build the app'");
    EXPECT_EQ(MiseTaskParser::headerContent(U"// [MISE] hide=true"), U"hide=true");
    // A header with nothing after its marker gives no value rather than an empty text.
    EXPECT_EQ(MiseTaskParser::headerContent(U"# [MISE]   "), std::nullopt);
    // Without brackets, the marker must follow the hash directly; the bracketed form above allows
    // a blank.
    EXPECT_EQ(MiseTaskParser::headerContent(U"# MISE x=1"), std::nullopt);
}

TEST(MiseFileTasks, AFifoInATaskFolderDoesNotBlock)
{
    TemporaryFolder worktree;
    std::filesystem::create_directories(worktree / "mise-tasks");
    // The pipe is executable, so its mode does not rule it out. Without a writer, a blocking open
    // to look for a header would never return.
    ASSERT_EQ(::mkfifo((worktree / "mise-tasks/pipe").c_str(), 0755), 0);
    const auto tasks = MiseTaskParser::fileTasks(worktree / "mise-tasks");
    EXPECT_EQ(taskNames(tasks), Names{"pipe"});
}

} // namespace
} // namespace tandril
