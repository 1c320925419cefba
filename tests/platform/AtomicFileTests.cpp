/*
 * Checks AtomicFile::write in a fresh temporary folder, through content, permissions, links and a
 * refused write. The steps build on each other: the content left by one is what the next must
 * replace or keep, and the last counts the folder's entries.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;
namespace fs = std::filesystem;

namespace {

std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(AtomicFile, ReplacesWhatIsAtThePathAndNeverWritesThroughALink)
{
    // mkdtemp fills in the X characters in place, so the string must be writable and is copied to
    // folder only afterwards.
    std::string pattern = (fs::temp_directory_path() / "atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path file = folder / "entry";
    std::ofstream(folder / "elsewhere") << "theirs";

    ASSERT_EQ(AtomicFile::write(file.string(), "one", 0600), 0);
    EXPECT_EQ(contentOf(file), "one");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // A link at the path, dangling or not, is replaced itself; its target stays as it was.
    for (const char* target : {"elsewhere", "nowhere"}) {
        fs::remove(file);
        fs::create_symlink(target, file);
        ASSERT_EQ(AtomicFile::write(file.string(), "two"), 0) << target;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << target;
        EXPECT_EQ(contentOf(file), "two");
        EXPECT_EQ(contentOf(folder / "elsewhere"), "theirs");
        EXPECT_FALSE(fs::exists(folder / "nowhere"));
    }

    // A folder that cannot be written keeps the file and gets no temporary.
    if (::geteuid() != 0) {
        // Without the write bit no entry can be created or renamed here. Root ignores the bit,
        // hence the check above.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(AtomicFile::write(file.string(), "three"), EACCES);
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(contentOf(file), "two");
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    // The two are entry and elsewhere; a temporary file left by any of the writes would make it
    // three.
    EXPECT_EQ(entries, 2);
    fs::remove_all(folder);
}

} // namespace
