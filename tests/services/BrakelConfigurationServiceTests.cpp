/*
 * Checks how a JSON configuration file becomes one of three results: absent, invalid with a path
 * and a message, or loaded with the decoded values. The tests create real files, links and a FIFO
 * in a fresh temporary folder and hand their paths to the fixture's service. The cases follow the
 * stages of a load: find the file, read it within a size limit, decode the JSON, then check the
 * branch prefix and after it the bootstrap commands.
 */
#include "services/BrakelConfigurationService.h"

#include "services/ServiceMessages.h"
#include "platform/RegularFileReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;

namespace {

class BrakelConfigurationServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the
        // pattern holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "brakel-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& text)
    {
        std::string path = folder + "/.brakelrc";
        // Truncating lets one test load many texts through the same path. The stream is closed
        // before the path is returned.
        std::ofstream(path, std::ios::trunc) << text;
        return path;
    }
    BrakelConfigurationLoad loadText(const std::string& text) { return service.load(write(text)); }

    BrakelConfigurationService service;
    std::string folder;
};

TEST_F(BrakelConfigurationServiceTest, NothingToReadIsAbsent)
{
    EXPECT_TRUE(service.load(std::nullopt).isAbsent());
    EXPECT_TRUE(service.load(folder + "/.brakelrc").isAbsent());
    // A missing parent folder counts as absent too, not as an error.
    EXPECT_TRUE(service.load(folder + "/missing/.brakelrc").isAbsent());
}

TEST_F(BrakelConfigurationServiceTest, UnreadableOrUndecodableFilesAreInvalidWithTheirPath)
{
    std::string sub = folder + "/sub";
    std::filesystem::create_directory(sub);
    // The extra "/./" shows that the reported path is the one passed in, not a normalised form.
    std::string asGiven = folder + "/./sub";
    auto directory = service.load(asGiven);
    ASSERT_TRUE(directory.invalid());
    EXPECT_EQ(directory.invalid()->path, asGiven);
    EXPECT_FALSE(directory.invalid()->message.empty());

    // In order: an empty file, text that is not JSON, a prefix of the wrong type, an array at the
    // top, a command without args, and a bootstrap object without commands.
    for (const char* text : {"", "branchPrefix: x", "{\"branchPrefix\": 3}", "[]",
                             "{\"bootstrap\": {\"commands\": [{\"program\": \"make\"}]}}", "{\"bootstrap\": {}}"}) {
        auto load = loadText(text);
        ASSERT_TRUE(load.invalid()) << text;
        EXPECT_EQ(load.invalid()->path, folder + "/.brakelrc");
        EXPECT_FALSE(load.invalid()->message.empty()) << text;
        // These texts fail while decoding, so they must not be reported with the message meant for
        // a blank program.
        EXPECT_NE(load.invalid()->message, ServiceMessages::brakelBootstrapProgramEmpty()) << text;
    }
}

TEST_F(BrakelConfigurationServiceTest, OnlyARegularFileOfBoundedSizeIsRead)
{
    // None of these may wait for a writer or read without end.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = folder + "/zero";
    // The link is followed to a device that yields bytes without end, so the kind of file has to
    // be checked before reading.
    std::filesystem::create_symlink("/dev/zero", zero);
    const std::string huge = folder + "/huge";
    std::ofstream(huge) << "{}";
    // One byte over the limit. Resizing sets the length without writing that much data.
    std::filesystem::resize_file(huge, RegularFileReader::defaultMaximumByteCount + 1);

    const std::vector<std::pair<std::string, std::string>> cases{
        {fifo, "isn\u2019t a regular file"}, {zero, "isn\u2019t a regular file"}, {huge, "too large"}};
    for (const auto& [path, reason] : cases) {
        const auto load = service.load(path);
        ASSERT_TRUE(load.invalid()) << path;
        EXPECT_EQ(load.invalid()->path, path);
        EXPECT_NE(load.invalid()->message.find(reason), std::string::npos) << load.invalid()->message;
    }
}

TEST_F(BrakelConfigurationServiceTest, LoadsValidConfigurationsAsWritten)
{
    auto empty = loadText("{}");
    ASSERT_TRUE(empty.loaded());
    // An empty object is enough: members left out take the values of a default configuration.
    EXPECT_EQ(empty.loaded()->configuration, BrakelConfiguration{});

    // The prefix keeps its spaces and slashes as written, and the unknown members "other" and "x"
    // are ignored.
    auto full = loadText(R"({"branchPrefix": " /feature/ ", "other": true,
                             "bootstrap": {"commands": [{"program": "npm", "args": ["ci"], "x": 1}]}})");
    ASSERT_TRUE(full.loaded());
    EXPECT_EQ(full.loaded()->configuration.branchPrefix, " /feature/ ");
    ASSERT_EQ(full.loaded()->configuration.bootstrapCommands().size(), 1u);
    EXPECT_EQ(full.loaded()->configuration.bootstrapCommands()[0].args, std::vector<std::string>{"ci"});

    EXPECT_TRUE(loadText(R"({"bootstrap": {"commands": []}})").loaded());
    // Blank arguments are accepted; the rule on blank text concerns the program.
    EXPECT_TRUE(loadText(R"({"bootstrap": {"commands": [{"program": "make", "args": ["", " "]}]}})").loaded());
}

TEST_F(BrakelConfigurationServiceTest, BranchPrefixRule)
{
    struct Case {
        const char* prefix;
        bool valid;
    };
    // Letters outside ASCII count as letters. Spaces and slashes alone pass, and so does "
    // /feature/ " above, but the same characters between letters, as in "a/b" or "a b", are
    // refused.
    const Case cases[] = {
        {"feature", true}, {"abc123", true}, {"\u529F\u80FD", true}, {"\u00E9t\u00E9", true}, {"   ", true},
        {"///", true},     {"a/b", false},   {"a-b", false},         {"a_b", false},           {"a b", false},
        {"a.b", false},
    };
    for (const auto& c : cases) {
        // Building the text through Json leaves the quoting of the prefix to the library.
        auto load = loadText(Json{{"branchPrefix", c.prefix}}.dump());
        if (c.valid) {
            EXPECT_TRUE(load.loaded()) << c.prefix;
        } else {
            ASSERT_TRUE(load.invalid()) << c.prefix;
            EXPECT_EQ(load.invalid()->message, "branchPrefix must contain only letters and numbers.");
        }
    }
}

TEST_F(BrakelConfigurationServiceTest, BootstrapRuleAndItsOrder)
{
    // The first command is fine and the second is not, so the check must go past the first. In the
    // raw string \n is a JSON escape, which makes the program a space and a line break: whitespace
    // counts as empty.
    auto blank = loadText(R"({"bootstrap": {"commands": [{"program": "make", "args": []}, {"program": " \n", "args": []}]}})");
    ASSERT_TRUE(blank.invalid());
    EXPECT_EQ(blank.invalid()->message, "Bootstrap command programs cannot be empty.");

    // Both rules are broken here, and the prefix message shows which one is checked first.
    auto both = loadText(R"({"branchPrefix": "a-b", "bootstrap": {"commands": [{"program": "", "args": []}]}})");
    ASSERT_TRUE(both.invalid());
    EXPECT_EQ(both.invalid()->message, "branchPrefix must contain only letters and numbers.");
}

} // namespace
