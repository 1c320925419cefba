#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "platform/RegularFileReader.h"
#include "support/FifoWatchdog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tandril;
using tandril::testing::FifoWatchdog;
using tandril::testing::pumpUntil;

namespace {

std::string readFile(const QString& path)
{
    std::ifstream stream(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

void writeFile(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// What is stored at the path, read without ever blocking on a FIFO there.
std::optional<WorktreeOrganization> decodedOrganization(const QString& path)
{
    const auto read = RegularFileReader::read(path.toStdString());
    if (!read.succeeded()) return std::nullopt;
    try {
        return decodeJsonText<WorktreeOrganization>(read.bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct StoredSettingsFiles : ::testing::Test {
    QTemporaryDir folder;
    std::string stateFile = folder.filePath("WorkspaceState.json").toStdString();
    QString organizationFile = folder.filePath("WorkspaceState-Organization.json");

    StoredSettingsFiles()
    {
        UserDefaults::setSettingsFile(folder.filePath("settings.ini"));
        SharedValue::resetAll();
    }
    ~StoredSettingsFiles() override
    {
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
    }

    // As the sidebar does when it scrolls: the first change a window makes.
    static void scrollTo(SharedValue& organization, double offset)
    {
        organization.withLock(
            [offset](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = offset; });
    }
};

} // namespace

// One wrong value must not cost the user every other setting: the file stays as it is, the
// load reports it, and the next change first moves it aside, never over an earlier one.
TEST_F(StoredSettingsFiles, AnOrganizationFileThatDoesNotDecodeSurvivesTheNextChange)
{
    WorktreeOrganization mine;
    mine.defaults.inactivityDays = 9;
    mine.sidebarScrollOffset = 3;
    mine.setOptions(RepositoryWorktreeOptions{}, Uuid::random());
    Json wrongType = toJson(mine);
    wrongType["sidebarScrollOffset"] = "3";
    const std::string whole = toJson(mine).dump(2);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a value of the wrong type", wrongType.dump(2)},
        {"a truncated file", whole.substr(0, whole.size() / 2)},
        {"an oversized file", whole + std::string(RegularFileReader::defaultMaximumByteCount, ' ')},
    };
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedValue::resetAll();
        writeFile(organizationFile, c.bytes);
        auto organization = sharedWorktreeOrganization(stateFile);
        ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
        EXPECT_TRUE(organization->loadError());
        EXPECT_EQ(organization->get<WorktreeOrganization>(), WorktreeOrganization{});
        EXPECT_EQ(readFile(organizationFile), c.bytes);

        scrollTo(*organization, 7);
        ++kept;
        const QString aside = folder.filePath(kept == 1 ? QStringLiteral("WorkspaceState-Organization.undecodable.json")
                                                        : QStringLiteral("WorkspaceState-Organization.undecodable-%1.json").arg(kept));
        ASSERT_TRUE(pumpUntil([&] {
            const auto stored = decodedOrganization(organizationFile);
            return QFile::exists(aside) && stored && stored->sidebarScrollOffset == 7;
        }));
        EXPECT_EQ(readFile(aside), c.bytes);
    }
}

// The window reads its organization file at start; a FIFO there used to stop it for good.
TEST_F(StoredSettingsFiles, AFifoAtTheOrganizationPathStopsNothing)
{
    ASSERT_EQ(::mkfifo(organizationFile.toStdString().c_str(), 0600), 0);
    FifoWatchdog watchdog(organizationFile.toStdString());
    auto organization = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
    ASSERT_FALSE(watchdog.fired());
    EXPECT_TRUE(organization->loadError());

    scrollTo(*organization, 7);
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = decodedOrganization(organizationFile);
        return stored && stored->sidebarScrollOffset == 7;
    }));
    struct stat kept {};
    ASSERT_EQ(::stat(folder.filePath("WorkspaceState-Organization.undecodable.json").toStdString().c_str(), &kept), 0);
    EXPECT_TRUE(S_ISFIFO(kept.st_mode));
    EXPECT_FALSE(watchdog.fired());
}

// A file that decodes is replaced as before, and a missing one is simply the default.
TEST_F(StoredSettingsFiles, AReadableOrganizationFileIsLoadedAndReplaced)
{
    WorktreeOrganization mine;
    mine.sidebarScrollOffset = 3;
    writeFile(organizationFile, toJson(mine).dump());
    auto organization = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return organization->get<WorktreeOrganization>() == mine; }));
    EXPECT_FALSE(organization->loadError());
    scrollTo(*organization, 7);
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = decodedOrganization(organizationFile);
        return stored && stored->sidebarScrollOffset == 7;
    }));
    EXPECT_EQ(QDir(folder.path()).entryList({"*undecodable*"}), QStringList{});

    SharedValue::resetAll();
    QFile::remove(organizationFile);
    auto missing = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !missing->isLoading(); }));
    EXPECT_FALSE(missing->loadError());
    EXPECT_EQ(missing->get<WorktreeOrganization>(), WorktreeOrganization{});
}
