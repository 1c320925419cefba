/*
 * Checks which mise configuration paths are listed for a worktree and in what order: base files,
 * the files of each environment, local files, then the local files of each environment. Most tests
 * pass the environments explicitly, so the MISE_ENV of the machine cannot change the result. The
 * fixed names are listed whether or not they exist; only conf.d folders are read from disk, and
 * their entries go ahead of the fixed names of the same group.
 */
#include "services/tasks/MiseConfigDiscovery.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tandril {
namespace {

using Names = std::vector<std::string>;
using testing::TemporaryFolder;
using testing::writeTaskFile;

// Seven base files followed by their seven local counterparts in the same order.
const Names baseAndLocal{".config/mise/config.toml", ".config/mise/mise.toml", ".config/mise.toml",
                         ".mise/config.toml", "mise/config.toml", "mise.toml", ".mise.toml",
                         ".config/mise/config.local.toml", ".config/mise/mise.local.toml",
                         ".config/mise.local.toml", ".mise/config.local.toml", "mise/config.local.toml",
                         "mise.local.toml", ".mise.local.toml"};

TEST(MiseConfigDiscovery, WithoutEnvironmentsTheFourteenBaseAndLocalFiles)
{
    TemporaryFolder worktree;
    EXPECT_EQ(MiseConfigDiscovery(Names{}).configurationFiles(worktree.path()), baseAndLocal);
    const auto& defaults = MiseConfigDiscovery::defaultWatchedNames();
    ASSERT_EQ(defaults.size(), 21u);
    // Only the first 14 of the 21 watched names are compared here; the remaining seven are merely
    // counted.
    EXPECT_EQ(Names(defaults.begin(), defaults.begin() + 14), baseAndLocal);
}

TEST(MiseConfigDiscovery, OneEnvironmentGivesTwentySixPaths)
{
    TemporaryFolder worktree;
    // Seven base, six dev, seven local and six local dev files make 26. An environment has one
    // file fewer because `.config/mise/mise.dev.toml` is not in its group.
    const Names expected{
        ".config/mise/config.toml", ".config/mise/mise.toml", ".config/mise.toml", ".mise/config.toml",
        "mise/config.toml", "mise.toml", ".mise.toml", ".config/mise/config.dev.toml", ".config/mise.dev.toml",
        ".mise/config.dev.toml", ".mise.dev.toml", "mise/config.dev.toml", "mise.dev.toml",
        ".config/mise/config.local.toml", ".config/mise/mise.local.toml", ".config/mise.local.toml",
        ".mise/config.local.toml", "mise/config.local.toml", "mise.local.toml", ".mise.local.toml",
        ".config/mise/config.dev.local.toml", ".config/mise.dev.local.toml", ".mise/config.dev.local.toml",
        ".mise.dev.local.toml", "mise/config.dev.local.toml", "mise.dev.local.toml"};
    EXPECT_EQ(MiseConfigDiscovery(Names{"dev"}).configurationFiles(worktree.path()), expected);
}

TEST(MiseConfigDiscovery, EnvironmentsComeFromMiseEnvFiltered)
{
    const char* saved = std::getenv("MISE_ENV");
    // Copied before the variable is changed, since setenv may invalidate the pointer that getenv
    // returned.
    const std::string previous = saved ? saved : "";
    ::setenv("MISE_ENV", "dev,,../x,a\\b, ci", 1);
    // The environments are read during construction. The variable can therefore be put back before
    // the checks, so a failing check cannot leave it changed for other tests.
    const MiseConfigDiscovery fromEnvironment;
    if (saved) {
        ::setenv("MISE_ENV", previous.c_str(), 1);
    } else {
        ::unsetenv("MISE_ENV");
    }
    // Splitting at commas gives five parts. The empty one and the two with a slash or backslash
    // are dropped, as they could not be part of a file name; the blank before ci is kept.
    EXPECT_EQ(fromEnvironment.environments(), (Names{"dev", " ci"}));
    EXPECT_EQ(MiseConfigDiscovery(Names{"dev", "", "a/b", "x\\y"}).environments(), Names{"dev"});

    TemporaryFolder worktree;
    const auto files = MiseConfigDiscovery(Names{"dev", "ci"}).configurationFiles(worktree.path());
    const auto at = [&](const std::string& name) { return std::find(files.begin(), files.end(), name) - files.begin(); };
    EXPECT_LT(at(".mise.toml"), at(".config/mise/config.dev.toml"));
    EXPECT_LT(at("mise.dev.toml"), at(".config/mise/config.ci.toml"));
    EXPECT_LT(at("mise.ci.toml"), at(".config/mise/config.local.toml"));
    // Each environment ends the list with six local files, so the seventh from the end is the last
    // one of dev, just before those of ci.
    EXPECT_EQ(files[files.size() - 7], "mise.dev.local.toml");
    EXPECT_EQ(files.back(), "mise.ci.local.toml");
}

TEST(MiseConfigDiscovery, ConfDFoldersAreListedOnDisk)
{
    TemporaryFolder worktree;
    // Written out of order on purpose: the listing must be sorted, and must leave out the hidden
    // file and the one with another extension.
    for (const char* name : {"b.toml", "a.toml", "notes.txt", ".hidden.toml"}) {
        writeTaskFile(worktree.path(), std::string(".config/mise/conf.d/") + name, "");
    }
    // A folder inside conf.d contributes its own mise files, which are listed below although the
    // folder is empty.
    std::filesystem::create_directories(worktree / ".config/mise/conf.d/tools");
    const MiseConfigDiscovery discovery(Names{"dev"});
    const auto files = discovery.configurationFiles(worktree.path());
    const Names head(files.begin(), files.begin() + 4);
    EXPECT_EQ(head, (Names{".config/mise/conf.d/a.toml", ".config/mise/conf.d/b.toml",
                           ".config/mise/conf.d/tools/mise.toml", ".config/mise/config.toml"}));
    const auto local = std::find(files.begin(), files.end(), ".config/mise/conf.d/tools/mise.local.toml");
    ASSERT_NE(local, files.end());
    EXPECT_EQ(*(local + 1), ".config/mise/config.local.toml");
    EXPECT_NE(std::find(files.begin(), files.end(), ".config/mise/conf.d/tools/mise.dev.toml"), files.end());
    // The folder itself is watched as well, not just the files named within it.
    EXPECT_EQ(discovery.watchedFileNames(worktree.path()).back(), ".config/mise/conf.d/tools");

    std::stop_source stopped;
    stopped.request_stop();
    // Once stopped, conf.d is not listed, but the fixed names are still returned in full.
    EXPECT_EQ(MiseConfigDiscovery(Names{}).configurationFiles(worktree.path(), stopped.get_token()), baseAndLocal);
}

} // namespace
} // namespace tandril
