/*
 * Checks the reason a size-capped read gives for each kind of path, and the bytes it returns. A
 * temporary folder is filled with the cases, then one loop compares a table of expected results
 * with the reads.
 */
#include "services/RegularFileReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;

namespace {

TEST(RegularFileReader, TellsWhyAPathWasNotRead)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "reader-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern;
    std::ofstream(folder + "/four") << "abcd";
    std::ofstream(folder + "/five") << "abcde";
    std::ofstream(folder + "/empty");
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0644), 0);
    std::filesystem::create_directory(folder + "/folder");
    std::ofstream(folder + "/locked") << "x";
    ::chmod((folder + "/locked").c_str(), 0);
    // Root can read a file with mode 0, so the expected result for "locked" depends on who runs
    // the test.
    const bool runsAsRoot = ::geteuid() == 0;

    using F = RegularFileReader::Failure;
    // In "four/below" a regular file is used as a folder, which counts as missing.
    struct Case {
        const char* name;
        std::optional<F> failure;
        const char* bytes;
    } cases[] = {
        {"four", std::nullopt, "abcd"}, // exactly the cap
        {"empty", std::nullopt, ""},
        {"five", F::tooLarge, ""},
        {"missing", F::missing, ""},
        {"missing/below", F::missing, ""},
        {"four/below", F::missing, ""},
        {"fifo", F::notRegularFile, ""}, // must not wait for a writer
        {"folder", F::notRegularFile, ""},
        {"locked", runsAsRoot ? std::nullopt : std::optional(F::unreadable), runsAsRoot ? "x" : ""},
    };
    for (const auto& c : cases) {
        // With a cap of 4, "four" fits exactly; "five" is refused and returns no bytes, not its
        // first four.
        const auto read = RegularFileReader::read(folder + "/" + c.name, 4);
        EXPECT_EQ(read.failure, c.failure) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        EXPECT_EQ(read.succeeded(), !c.failure) << c.name;
        if (c.failure == F::unreadable) {
            // The system's error code is kept, so a caller can tell why the read failed.
            EXPECT_EQ(read.error, EACCES);
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
