/*
 * These tests store broken text in a temporary folder, load it through the shared values, make one
 * change and check what the save leaves behind. Two stores are covered: an organization JSON file,
 * which falls back to its default as a whole, and keys in a settings file, which lose only the
 * parts that do not decode. Loads and saves finish in the background, so the tests wait with
 * pumpUntil or finishStorageWrites before looking at the disk. Shared values are reset between
 * rounds, so that each round loads what was just stored.
 */
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "platform/Logger.h"
#include "platform/RegularFileReader.h"
#include "support/FifoWatchdog.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tandril;
using tandril::testing::FifoWatchdog;
using tandril::testing::pumpUntil;

namespace {

// Returns the raw bytes, so that tests can compare them exactly. A file that cannot be opened
// gives an empty string, the same as an empty file. Opening a FIFO here would block; the FIFO test
// uses decodedOrganization and stat instead.
std::string readFile(const QString& path)
{
    std::ifstream stream(path.toStdString(), std::ios::binary);
    std::ostringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

// Replaces the whole content. The stream is a temporary, closed at the end of the statement, so
// the bytes are in the file before the caller starts a load.
void writeFile(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

// What is stored at the path, read without ever blocking on a FIFO there.
std::optional<WorktreeOrganization> decodedOrganization(const QString& path)
{
    const auto read = RegularFileReader::read(path.toStdString());
    // A failed read and a failed decode both give nullopt, so a polling test simply tries again
    // while the old, broken content is still at the path.
    if (!read.succeeded()) return std::nullopt;
    try {
        return decodeJsonText<WorktreeOrganization>(read.bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The members depend on their order: folder comes first because both paths are built from it, and
// it is destroyed last. The tests put nothing at stateFile itself; it is the name from which the
// organization file beside it and the settings keys are derived.
struct StoredSettingsFiles : ::testing::Test {
    QTemporaryDir folder;
    std::string stateFile = folder.filePath("WorkspaceState.json").toStdString();
    QString organizationFile = folder.filePath("WorkspaceState-Organization.json");

    StoredSettingsFiles()
    {
        // The settings file is redirected before any test body asks for a shared value, so loads
        // and saves go to the temporary folder.
        UserDefaults::setSettingsFile(folder.filePath("settings.ini"));
        SharedValue::resetAll();
    }
    ~StoredSettingsFiles() override
    {
        // This runs before the members are destroyed, so the folder still exists while the shared
        // values are dropped, and they are dropped before the settings file is switched back.
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
    }

    // As the sidebar does when it scrolls: the first change a window makes.
    static void scrollTo(SharedValue& organization, double offset)
    {
        // The value is changed in place through a reference; a cast to a copy would leave the
        // stored value as it was. The cast throws if the shared value holds another type.
        organization.withLock(
            [offset](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = offset; });
    }
};

} // namespace

// One wrong value must not cost the user every other setting: the file stays as it is, the
// load reports it, and the next change first moves it aside, never over an earlier one.
TEST_F(StoredSettingsFiles, AnOrganizationFileThatDoesNotDecodeSurvivesTheNextChange)
{
    // Several values differ from the default, so the later comparison with a default organization
    // would fail if any of this content got through.
    WorktreeOrganization mine;
    mine.defaults.inactivityDays = 9;
    mine.sidebarScrollOffset = 3;
    mine.setOptions(RepositoryWorktreeOptions{}, Uuid::random());
    Json wrongType = toJson(mine);
    // Only this one value is wrong, a string in place of a number; the text is still well-formed
    // JSON.
    wrongType["sidebarScrollOffset"] = "3";
    const std::string whole = toJson(mine).dump(2);
    // The cases fail at different stages: the first parses but has a wrong type, the second stops
    // before its outer object is closed, and the third is valid JSON followed by spaces that push
    // it over the reader's limit, so only its size is wrong.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a value of the wrong type", wrongType.dump(2)},
        {"a truncated file", whole.substr(0, whole.size() / 2)},
        {"an oversized file", whole + std::string(RegularFileReader::defaultMaximumByteCount, ' ')},
    };
    // The copies of earlier rounds stay in the folder, so the round number also tells which name
    // the next copy gets.
    int kept = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedValue::resetAll();
        writeFile(organizationFile, c.bytes);
        auto organization = sharedWorktreeOrganization(stateFile);
        ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
        EXPECT_TRUE(organization->loadError());
        // The whole default is expected here, even where a single value was wrong: an organization
        // file is not read in parts, unlike the settings tested further down.
        EXPECT_EQ(organization->get<WorktreeOrganization>(), WorktreeOrganization{});
        EXPECT_EQ(readFile(organizationFile), c.bytes);

        scrollTo(*organization, 7);
        ++kept;
        // The first copy has no number and the second starts at 2: round 1 expects
        // undecodable.json, round 2 undecodable-2.json and round 3 undecodable-3.json.
        const QString aside = folder.filePath(kept == 1 ? QStringLiteral("WorkspaceState-Organization.undecodable.json")
                                                        : QStringLiteral("WorkspaceState-Organization.undecodable-%1.json").arg(kept));
        // The save happens in the background, so both results are polled for. The broken content
        // does not decode, so the condition cannot hold until the new file is in place.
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
    // The watchdog is created before the load, since opening a FIFO for reading normally waits for
    // a writer. It is checked after the load and again at the end, so that it covers the save as
    // well.
    FifoWatchdog watchdog(organizationFile.toStdString());
    auto organization = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
    ASSERT_FALSE(watchdog.fired());
    EXPECT_TRUE(organization->loadError());

    scrollTo(*organization, 7);
    // Until the save replaces it, this path still holds the FIFO, so the polling has to use the
    // reader that does not block.
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = decodedOrganization(organizationFile);
        return stored && stored->sidebarScrollOffset == 7;
    }));
    struct stat kept {};
    // Only the file type is looked up, because opening the FIFO would block. That it is still a
    // FIFO shows that the entry itself was moved, not its content copied to a new file.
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
    // This waits for the value itself, not just for the end of loading, so it times out if the
    // load ends with anything other than the stored organization.
    ASSERT_TRUE(pumpUntil([&] { return organization->get<WorktreeOrganization>() == mine; }));
    EXPECT_FALSE(organization->loadError());
    scrollTo(*organization, 7);
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = decodedOrganization(organizationFile);
        return stored && stored->sidebarScrollOffset == 7;
    }));
    // A file that decoded has nothing to rescue, so the save must not leave a copy of it.
    EXPECT_EQ(QDir(folder.path()).entryList({"*undecodable*"}), QStringList{});

    SharedValue::resetAll();
    QFile::remove(organizationFile);
    auto missing = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !missing->isLoading(); }));
    EXPECT_FALSE(missing->loadError());
    EXPECT_EQ(missing->get<WorktreeOrganization>(), WorktreeOrganization{});
}

// One element that does not decode in a stored setting must not cost the user every other
// one. The value used to read as the default, and the next change saved the defaults: a field or
// list element that does not decode now costs only itself, the load error names it, and the next
// change keeps the stored text under another key, in the same write, before saving over it.
TEST_F(StoredSettingsFiles, AStoredSettingThatDoesNotDecodeWholeKeepsEverythingElseAndIsKeptAside)
{
    const Uuid kept1 = Uuid::random();
    const Uuid kept2 = Uuid::random();
    WorkspacePreferences mine;
    mine.hiddenWorktreePaths = {"/w/old", "/w/older"};
    mine.collapsedRepositoryIDs = {kept1, kept2};
    mine.worktreesRootPath = "/my/root";
    mine.worktreePathTemplate = "{repo}/wt";
    mine.terminalSettings.shellPath = "/bin/fish";
    mine.terminalSettings.loadsLoginShellEnvironment = false;
    mine.terminalSettings.chatTerminalApplication = ChatTerminalApplication::ghostty;
    mine.terminalSettings.environmentOverrides = {{Uuid::random(), "PATH", "$HOME/bin:$PATH"}};
    const Json whole = toJson(mine);

    // The bad ID stands between two good ones, at index 1. Both neighbours must survive, so the
    // expected value is the full original and the error names collapsedRepositoryIDs[1].
    Json oneBadID = whole;
    oneBadID["collapsedRepositoryIDs"] = Json::array({kept1.toString(), "not-a-uuid", kept2.toString()});
    // Four separate defects: a number for a string, a missing field, an array for a string inside
    // a nested object, and an override without an id. The override is appended after the valid one
    // at index 0, so the error has to name index 1.
    Json badFields = whole;
    badFields["worktreePathTemplate"] = 5;
    badFields.erase("hiddenWorktreePaths");
    badFields["terminalSettings"]["shellPath"] = Json::array();
    badFields["terminalSettings"]["environmentOverrides"].push_back(Json{{"key", "NO_ID"}, {"value", "1"}});
    // Each bad field falls back to its own default while the rest of mine stays, including the
    // other terminal settings and the valid override.
    WorkspacePreferences withoutBadFields = mine;
    withoutBadFields.worktreePathTemplate = "{repo}";
    withoutBadFields.hiddenWorktreePaths = {};
    withoutBadFields.terminalSettings.shellPath = "";
    // This is passed as the fallback for the selection that cannot be parsed, which must then load
    // as this repository with no worktree.
    const Uuid chosenRepository = Uuid::random();
    const WorkspaceSelection chosen{Uuid::random(), std::string("/w/chosen")};

    // Each row carries its own way to load, change and check a value, because preferences and
    // selections have different types; std::any lets one table hold both expected values. The
    // lambdas capture locals by reference, so the table must not outlive this test.
    const struct {
        const char* name;
        QString key;
        std::string stored;
        std::function<std::shared_ptr<SharedValue>()> value;
        std::any expectedValue;
        std::vector<std::string> named; // what the load error names as left out; empty: unreadable
        std::function<void(SharedValue&)> change;
        std::function<bool(const std::string&)> savedAsChanged;
    } cases[] = {
        {"preferences with one collapsed ID that is no UUID", workspacePreferencesDefaultsKey(stateFile), oneBadID.dump(),
         [&] { return sharedWorkspacePreferences(stateFile); }, mine, {"collapsedRepositoryIDs[1]"},
         [](SharedValue& value) {
             // The change adds to a set that was loaded, so the check afterwards shows that the
             // earlier paths and every other field were saved along with it.
             value.withLock([](std::any& v) { std::any_cast<WorkspacePreferences&>(v).hiddenWorktreePaths.insert("/w/new"); });
         },
         [&](const std::string& text) {
             WorkspacePreferences expected = mine;
             expected.hiddenWorktreePaths.insert("/w/new");
             return decodeJsonText<WorkspacePreferences>(text) == expected;
         }},
        {"preferences with fields of the wrong form, one missing, and an override without its id",
         workspacePreferencesDefaultsKey(stateFile), badFields.dump(), [&] { return sharedWorkspacePreferences(stateFile); },
         withoutBadFields,
         {"hiddenWorktreePaths", "worktreePathTemplate", "terminalSettings.shellPath", "terminalSettings.environmentOverrides[1]"},
         [](SharedValue& value) {
             value.withLock([](std::any& v) { std::any_cast<WorkspacePreferences&>(v).worktreePathTemplate = "{repo}-x"; });
         },
         [&](const std::string& text) {
             WorkspacePreferences expected = withoutBadFields;
             expected.worktreePathTemplate = "{repo}-x";
             return decodeJsonText<WorkspacePreferences>(text) == expected;
         }},
        {"a selection whose repository is a number", workspaceSelectionDefaultsKey(stateFile),
         "{\"repositoryID\": 5, \"worktreeID\": \"/w/kept\"}", [&] { return sharedWorkspaceSelection(stateFile, std::nullopt); },
         WorkspaceSelection{std::nullopt, std::string("/w/kept")}, {"repositoryID"},
         [&](SharedValue& value) { value.set(chosen); },
         [&](const std::string& text) { return decodeJsonText<WorkspaceSelection>(text) == chosen; }},
        {"a selection that is no JSON object", workspaceSelectionDefaultsKey(stateFile), "[\"/w/chosen\"",
         [&] { return sharedWorkspaceSelection(stateFile, chosenRepository); },
         WorkspaceSelection{chosenRepository, std::nullopt}, {}, [&](SharedValue& value) { value.set(chosen); },
         [&](const std::string& text) { return decodeJsonText<WorkspaceSelection>(text) == chosen; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SharedValue::resetAll();
        // Rows share keys in pairs, so a copy left by the row before would push the next one to a
        // numbered key and the check of the plain "-undecodable" key would fail. Each temporary
        // QSettings writes its change to the file when it is destroyed.
        QSettings(folder.filePath("settings.ini"), QSettings::IniFormat).clear();
        QSettings(folder.filePath("settings.ini"), QSettings::IniFormat).setValue(c.key, QString::fromStdString(c.stored));
        auto value = c.value();
        ASSERT_TRUE(pumpUntil([&] { return !value->isLoading(); }));
        ASSERT_TRUE(value->loadError());
        std::string message;
        // The exception's type is part of the contract: PartlyReadStoredValue when some parts were
        // left out, UndecodableStoredValue when nothing could be read. Any other type leaves this
        // block uncaught and fails the test.
        try {
            std::rethrow_exception(value->loadError());
        } catch (const PartlyReadStoredValue& error) {
            EXPECT_FALSE(c.named.empty()) << error.what();
            message = error.what();
        } catch (const UndecodableStoredValue& error) {
            EXPECT_TRUE(c.named.empty()) << error.what();
            message = error.what();
        }
        // The message already names the key for the copy, although nothing has been written there
        // at this point.
        EXPECT_NE(message.find(c.key.toStdString() + "-undecodable"), std::string::npos) << message;
        for (const auto& part : c.named) EXPECT_NE(message.find(part + ":"), std::string::npos) << part << " in " << message;
        // The value's own key does the comparison, since std::any has no equality operator.
        EXPECT_TRUE(value->key().equal(value->value(), c.expectedValue));
        // Waiting first gives the check below its meaning: a save wrongly started by the load
        // would have reached the file by now.
        finishStorageWrites();
        EXPECT_EQ(QSettings(folder.filePath("settings.ini"), QSettings::IniFormat).value(c.key).toString().toStdString(),
                  c.stored)
            << "nothing is saved before a change";

        c.change(*value);
        finishStorageWrites();
        QSettings stored(folder.filePath("settings.ini"), QSettings::IniFormat);
        // The copy must be the stored text exactly, including the parts that did decode.
        EXPECT_EQ(stored.value(c.key + "-undecodable").toString().toStdString(), c.stored);
        // The saved text is decoded and compared as a whole, so a change that saved defaults over
        // the other fields would fail here.
        EXPECT_TRUE(c.savedAsChanged(stored.value(c.key).toString().toStdString()))
            << stored.value(c.key).toString().toStdString();

        // What was saved loads again, without an error.
        SharedValue::resetAll();
        auto reloaded = c.value();
        ASSERT_TRUE(pumpUntil([&] { return !reloaded->isLoading(); }));
        EXPECT_FALSE(reloaded->loadError());
    }
}

// A second text that does not decode under the same key used to replace the first one kept
// aside, which may hold the user's real settings: each is kept under a number of its own, the
// same text only once, and only the newest few. Copies numbered by hand beyond any number of
// ours are left alone, and counting never runs past them.
TEST_F(StoredSettingsFiles, EachStoredSettingThatDoesNotDecodeIsKeptAsideBesideTheEarlierOnes)
{
    const QString key = workspaceSelectionDefaultsKey(stateFile);
    const QString settingsFile = folder.filePath("settings.ini");
    // This is the largest signed 64-bit number, so taking it as the newest copy and adding one
    // would overflow.
    QSettings(settingsFile, QSettings::IniFormat).setValue(key + "-undecodable-9223372036854775807", "planted");
    // One full round: store a broken text, load it, change the value and wait for the save. A
    // failed ASSERT inside the lambda ends only that round, not the test.
    auto saveOver = [&](const std::string& broken) {
        SharedValue::resetAll();
        QSettings(settingsFile, QSettings::IniFormat).setValue(key, QString::fromStdString(broken));
        auto selection = sharedWorkspaceSelection(stateFile, std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return !selection->isLoading(); }));
        ASSERT_TRUE(selection->loadError());
        // A random ID makes each change differ from the one before.
        selection->set(WorkspaceSelection{Uuid::random(), std::nullopt});
        finishStorageWrites();
        EXPECT_FALSE(selection->saveError());
    };
    // Maps the part of each name after the key to its text. The prefix ends in a hyphen, which
    // leaves out the selection's own key.
    auto keptAside = [&] {
        std::map<std::string, std::string> kept;
        QSettings settings(settingsFile, QSettings::IniFormat);
        for (const QString& name : settings.childKeys()) {
            if (name.startsWith(key + "-")) {
                kept[name.mid(key.size()).toStdString()] = settings.value(name).toString().toStdString();
            }
        }
        return kept;
    };

    // The repeated text must reuse its first copy, so "second" gets number 2 and not 3.
    saveOver("[\"mine\"");
    saveOver("[\"mine\"");
    saveOver("[\"second\"");
    EXPECT_EQ(keptAside(), (std::map<std::string, std::string>{{"-undecodable", "[\"mine\""},
                                                               {"-undecodable-2", "[\"second\""},
                                                               {"-undecodable-9223372036854775807", "planted"}}));
    // Seven different texts have now been kept, with the unnumbered key counting as number 1. Five
    // may stay, so 1 and 2 are gone and 3 to 7 remain; the planted key neither uses up a place nor
    // is removed.
    for (int copy = 3; copy <= 7; ++copy) saveOver("[\"copy " + std::to_string(copy) + "\"");
    EXPECT_EQ(keptAside(), (std::map<std::string, std::string>{{"-undecodable-3", "[\"copy 3\""},
                                                               {"-undecodable-4", "[\"copy 4\""},
                                                               {"-undecodable-5", "[\"copy 5\""},
                                                               {"-undecodable-6", "[\"copy 6\""},
                                                               {"-undecodable-7", "[\"copy 7\""},
                                                               {"-undecodable-9223372036854775807", "planted"}}));
}

// Every undecodable file once kept aside stays: with a thousand earlier copies no name was left
// and nothing could be saved again. Only the newest few are kept, and the save goes through.
TEST_F(StoredSettingsFiles, OnlyTheNewestCopiesMovedAsideAreKept)
{
    const QDir dir(folder.path());
    // The copy without a number stands for number 1, so the names run without a gap up to 1000.
    for (int copy = 1; copy <= 1000; ++copy) {
        writeFile(folder.filePath(copy == 1 ? QStringLiteral("WorkspaceState-Organization.undecodable.json")
                                            : QStringLiteral("WorkspaceState-Organization.undecodable-%1.json").arg(copy)),
                  "copy " + std::to_string(copy));
    }
    // This name fits the pattern but has no number, so it must be neither counted nor deleted.
    writeFile(folder.filePath("WorkspaceState-Organization.undecodable-x.json"), "not one of them");
    // The closing brace is missing, so this is not even valid JSON.
    writeFile(organizationFile, "{\"sidebarScrollOffset\": \"3\"");
    auto organization = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
    ASSERT_TRUE(organization->loadError());

    scrollTo(*organization, 7);
    ASSERT_TRUE(pumpUntil([&] {
        const auto stored = decodedOrganization(organizationFile);
        return stored && stored->sidebarScrollOffset == 7;
    }));
    // The new organization file can be visible before the rest of the save is done, so the
    // remaining work is waited for before the error and the copies are checked.
    finishStorageWrites();
    EXPECT_FALSE(organization->saveError());
    // The names are sorted as text, which puts 1000 and 1001 before 997. The common prefix is
    // shortened to keep the comparison readable.
    const QString kept = dir.entryList({"WorkspaceState-Organization.undecodable*.json"}, QDir::Files, QDir::Name)
                             .join(' ')
                             .replace("WorkspaceState-Organization.undecodable", "~");
    // The new copy takes 1001, one above the highest number present. With 997 to 1000 that makes
    // five; the lower numbers are gone and the unnumbered x file is still there.
    EXPECT_EQ(kept.toStdString(), "~-1000.json ~-1001.json ~-997.json ~-998.json ~-999.json ~-x.json");
    EXPECT_FALSE(QFile::exists(folder.filePath("WorkspaceState-Organization.undecodable.json")));
    EXPECT_EQ(readFile(folder.filePath("WorkspaceState-Organization.undecodable-1001.json")),
              "{\"sidebarScrollOffset\": \"3\"");
}

// A copy numbered by hand at the largest number made the next number overflow. It is not one of
// ours: it stays as it is, and the copies of our own count from one.
TEST_F(StoredSettingsFiles, ACopyNumberedBeyondOursIsLeftAloneAndCountingStartsOver)
{
    const QString planted = folder.filePath("WorkspaceState-Organization.undecodable-9223372036854775807.json");
    writeFile(planted, "planted");
    // The three texts differ from each other, so each needs a copy of its own: a string for a
    // number, an unclosed array and a boolean for a number.
    for (const char* broken : {"{\"sidebarScrollOffset\": \"3\"}", "[", "{\"sidebarScrollOffset\": true}"}) {
        SCOPED_TRACE(broken);
        SharedValue::resetAll();
        writeFile(organizationFile, broken);
        auto organization = sharedWorktreeOrganization(stateFile);
        ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
        ASSERT_TRUE(organization->loadError());
        scrollTo(*organization, 7);
        finishStorageWrites();
        ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
        EXPECT_FALSE(organization->saveError());
    }
    const QString kept = QDir(folder.path())
                             .entryList({"WorkspaceState-Organization.undecodable*.json"}, QDir::Files, QDir::Name)
                             .join(' ')
                             .replace("WorkspaceState-Organization.undecodable", "~");
    // The rounds used no number, then 2, then 3, as if the planted file were not there. A hyphen
    // sorts before a dot, which puts the unnumbered first copy last.
    EXPECT_EQ(kept.toStdString(), "~-2.json ~-3.json ~-9223372036854775807.json ~.json");
    EXPECT_EQ(readFile(planted), "planted");
    EXPECT_EQ(readFile(folder.filePath("WorkspaceState-Organization.undecodable-3.json")), "{\"sidebarScrollOffset\": true}");
}

namespace {

// Guards the captured lines, because a save can log from a thread other than the test's.
std::mutex keptAsideLogMutex;
std::vector<std::string> keptAsideLog;
// Keeps only the lines about moving a value aside, so that other log output during the save does
// not affect the count checked later.
void captureKeptAsideLog(const std::string& line)
{
    std::lock_guard lock(keptAsideLogMutex);
    if (line.find("moved aside") != std::string::npos) keptAsideLog.push_back(line);
}

} // namespace

// The next number of ours can fall on a key that is not one of ours (planted beyond our numbers):
// the text was reported as kept there, in the load error and the log, while nothing was written
// and the save went over it. It goes to the next free key, and the key named is the one that
// holds it.
TEST_F(StoredSettingsFiles, AStoredSettingIsKeptAsideInAFreeKeyWhenItsNumberIsTaken)
{
    const QString key = workspaceSelectionDefaultsKey(stateFile);
    const QString settingsFile = folder.filePath("settings.ini");
    // The first number still counts as ours, so the next would be 1000000000, which the second key
    // already occupies. The test does not fix which free key is used instead, only that neither
    // planted text changes.
    const std::map<QString, QString> planted{{key + "-undecodable-999999999", "ours by its number"},
                                             {key + "-undecodable-1000000000", "planted"}};
    for (const auto& [name, text] : planted) QSettings(settingsFile, QSettings::IniFormat).setValue(name, text);

    // The last text repeats the first, so it also covers a copy that already exists: there must
    // still be exactly one key holding it.
    for (const std::string broken : {"[\"mine\"", "[\"second\"", "[\"mine\""}) {
        SCOPED_TRACE(broken);
        SharedValue::resetAll();
        QSettings(settingsFile, QSettings::IniFormat).setValue(key, QString::fromStdString(broken));
        auto selection = sharedWorkspaceSelection(stateFile, std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return !selection->isLoading(); }));
        ASSERT_TRUE(selection->loadError());
        std::string message;
        try {
            // The message is taken before the change, so it is the key announced at load that is
            // later compared with the one really used.
            std::rethrow_exception(selection->loadError());
        } catch (const std::exception& error) {
            message = error.what();
        }
        {
            // The lock gets its own scope because the sink takes the same mutex: holding it during
            // the save would block the logging and, with it, the wait for the save.
            std::lock_guard lock(keptAsideLogMutex);
            keptAsideLog.clear();
        }
        Logger::setSink(captureKeptAsideLog);
        const WorkspaceSelection chosen{Uuid::random(), std::nullopt};
        selection->set(chosen);
        finishStorageWrites();
        // The sink is removed only after the writes have finished, so the line logged during the
        // save is not missed.
        Logger::setSink(nullptr);
        EXPECT_FALSE(selection->saveError());

        QSettings stored(settingsFile, QSettings::IniFormat);
        EXPECT_EQ(decodeJsonText<WorkspaceSelection>(stored.value(key).toString().toStdString()), chosen);
        for (const auto& [name, text] : planted) EXPECT_EQ(stored.value(name).toString(), text) << name.toStdString();
        // The copy is looked up by its content and not by an expected name, which gives an
        // independent answer to compare the load error and the log with.
        QStringList holding;
        for (const QString& name : stored.childKeys()) {
            if (name.startsWith(key + "-") && stored.value(name).toString().toStdString() == broken) holding << name;
        }
        ASSERT_EQ(holding.size(), 1) << holding.join(' ').toStdString();
        // The quotation marks are part of the search, so a longer name that merely begins with
        // this one does not match.
        EXPECT_NE(message.find("\u201C" + holding[0].toStdString() + "\u201D"), std::string::npos) << message;
        std::lock_guard lock(keptAsideLogMutex);
        // One line is expected in each round, also in the third, where the text had been kept
        // before.
        ASSERT_EQ(keptAsideLog.size(), 1u);
        EXPECT_NE(keptAsideLog[0].find("keptAt=" + holding[0].toStdString()), std::string::npos) << keptAsideLog[0];
    }
}
