/*
 * Runs RegularFileReader::read over a table of paths in a temporary folder: plain files, links, a
 * pipe, a folder and a device. Each row names the expected failure, or none, and the bytes that
 * must come back; the text made from a failure is checked at the end.
 */
#include "platform/RegularFileReader.h"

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
    ::symlink("four", (folder + "/link").c_str());
    ::symlink("missing", (folder + "/dangling").c_str());
    ::symlink("/dev/zero", (folder + "/zero").c_str());
    // Root can read a file of mode 0, so the expectation for locked depends on who runs the test.
    const bool runsAsRoot = ::geteuid() == 0;

    using F = RegularFileReader::Failure;
    using L = RegularFileReader::Links;
    // Rows that leave out links follow them. The path four/below runs through a file instead of a
    // folder and still counts as missing, just like missing/below.
    struct Case {
        const char* name;
        std::optional<F> failure;
        const char* bytes;
        L links = L::follow;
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
        {"link", std::nullopt, "abcd"},
        {"dangling", F::missing, ""},
        {"zero", F::notRegularFile, ""},
        // Refused, a link is never read through, wherever it points.
        {"link", F::notRegularFile, "", L::refuse},
        {"dangling", F::notRegularFile, "", L::refuse},
        {"zero", F::notRegularFile, "", L::refuse},
        {"four", std::nullopt, "abcd", L::refuse},
        {"missing", F::missing, "", L::refuse},
    };
    for (const auto& c : cases) {
        // With a cap of 4 bytes, four fits exactly, while five has one byte too many and must fail
        // with no bytes instead of returning the first four.
        const auto read = RegularFileReader::read(folder + "/" + c.name, 4, c.links);
        EXPECT_EQ(read.failure, c.failure) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
        EXPECT_EQ(read.succeeded(), !c.failure) << c.name;
        if (c.failure == F::unreadable) {
            EXPECT_EQ(read.error, EACCES);
        }
    }
    // The message names only the last part of the path and uses typographic quotes, spelled as
    // escapes here.
    EXPECT_EQ(RegularFileReader::describeFailure(folder + "/fifo", RegularFileReader::read(folder + "/fifo")),
              "The file \u201Cfifo\u201D couldn\u2019t be opened because it isn\u2019t a regular file.");
    std::filesystem::remove_all(folder);
}

} // namespace
