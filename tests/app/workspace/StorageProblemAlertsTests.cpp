#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/shell/ApplicationTestSupport.h"
#include "app/workspace/WorkspaceWindowTestSupport.h"
#include "app/workspace/persistence/StorageProblemAlerts.h"
#include "app/workspace/sidebar/SidebarOutlineModel.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/sidebar/WorkspaceSidebarView.h"
#include "platform/Logger.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;
using namespace tandril::testing;
using namespace std::chrono_literals;

namespace {

void writeFile(const QString& path, const std::string& bytes)
{
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const QString& path)
{
    std::ifstream stream(path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

struct Shown {
    QString title;
    QString message;
};

// Waits for the next alert, reads it and closes it with its button, as the user does.
std::optional<Shown> dismissNextAlert(StorageProblemAlerts& alerts)
{
    if (!pumpUntil([&] { return alerts.currentAlert() && alerts.currentAlert()->isVisible(); })) return std::nullopt;
    QMessageBox* box = alerts.currentAlert();
    Shown shown{box->text(), box->informativeText()};
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !alerts.currentAlert(); }));
    return shown;
}

std::mutex logMutex;
std::vector<std::string> logLines;
void captureLog(const std::string& line)
{
    std::lock_guard lock(logMutex);
    logLines.push_back(line);
}

} // namespace

// The organization and accounts files used to fail their loads in the log alone: the window
// shows each failure, once, and not again while the same failure stands.
TEST_F(WorkspaceWindowFixture, StoredFilesThatCannotBeReadAreShownOnceEach)
{
    const QString organizationFile = values.folder.filePath("WorkspaceState-Organization.json");
    const QString accountsFile = values.folder.filePath("HostingAccounts.json");
    writeFile(organizationFile, "{\"sidebarScrollOffset\": \"3\"}");
    writeFile(accountsFile, "[not json");
    bool reloaded = false;
    values.organization->reload([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
    auto environment = values.environment(services());
    environment.hostingAccounts = sharedHostingAccounts(accountsFile.toStdString());
    auto view = makeView(std::move(environment));
    ASSERT_TRUE(waitForLoad(*view));

    auto& alerts = view->storageAlerts();
    std::vector<Shown> shown;
    for (int alert = 0; alert < 2; ++alert) {
        auto next = dismissNextAlert(alerts);
        ASSERT_TRUE(next) << alert;
        shown.push_back(*next);
    }
    pumpFor(300ms);
    EXPECT_EQ(alerts.currentAlert(), nullptr);
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.title < b.title; });
    EXPECT_EQ(shown[0].title, "Tandril could not read the hosting accounts.");
    EXPECT_TRUE(shown[0].message.contains("HostingAccounts.json")) << shown[0].message.toStdString();
    EXPECT_EQ(shown[1].title, "Tandril could not read the worktree organization.");
    EXPECT_TRUE(shown[1].message.contains("WorkspaceState-Organization.json")) << shown[1].message.toStdString();

    // Another program writes the same broken file again: the same failure, not shown again.
    writeFile(organizationFile, "{\"sidebarScrollOffset\": \"3\"}");
    pumpFor(1500ms);
    EXPECT_EQ(alerts.currentAlert(), nullptr);
    // A failure of its own is.
    writeFile(organizationFile, "[");
    const auto again = dismissNextAlert(alerts);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title, "Tandril could not read the worktree organization.");
}

// Stored preferences with one wrong element are read without it and say so once. Saving a
// valid value ends that: the warning used to stay on the value, and every workspace view built
// afterwards (the main window closed and opened again) showed it anew.
TEST_F(WorkspaceWindowFixture, AWarningAboutStoredPreferencesEndsWithTheFirstValidSave)
{
    const auto repository = resolved(sandbox.makeRepository("repo"));
    values.storeRepositories({repository});
    Json stored = toJson(values.currentPreferences());
    stored["collapsedRepositoryIDs"] = Json::array({"not-a-uuid"});
    finishStorageWrites();
    QSettings(values.folder.filePath("settings.ini"), QSettings::IniFormat)
        .setValue(workspacePreferencesDefaultsKey(values.store->legacyFileURL()), QString::fromStdString(stored.dump()));
    bool reloaded = false;
    values.preferences->reload([&](std::exception_ptr) { reloaded = true; });
    ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
    ASSERT_TRUE(values.preferences->loadError());
    EXPECT_EQ(values.currentPreferences().worktreesRootPath, sandbox.path("worktrees")) << "the rest stays in force";

    auto view = makeView();
    ASSERT_TRUE(waitForLoad(*view));
    const auto shown = dismissNextAlert(view->storageAlerts());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->title, "Tandril could not read the workspace preferences.");
    EXPECT_TRUE(shown->message.contains("collapsedRepositoryIDs[0]")) << shown->message.toStdString();

    // The user collapses the repository with its chevron: a valid value is saved.
    auto& outline = view->sidebar()->outline();
    const QModelIndex header = outline.outlineModel().indexFor(SidebarContentID::repository(repository.id));
    ASSERT_TRUE(header.isValid());
    const QRect toggle = outline.delegate().buttonRect(*outline.outlineModel().node(header), outline.visualRect(header),
                                                       SidebarDelegate::Button::disclosure, outline.font());
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(toggle.left() + 8, toggle.center().y()));
    ASSERT_TRUE(pumpUntil([&] { return values.currentPreferences().collapsedRepositoryIDs.contains(repository.id); }));
    finishStorageWrites();
    EXPECT_TRUE(pumpUntil([&] { return !values.preferences->loadError(); }));

    view.reset();
    auto again = makeView();
    ASSERT_TRUE(waitForLoad(*again));
    pumpFor(300ms);
    EXPECT_EQ(again->storageAlerts().currentAlert(), nullptr);
}

// A file that does not decode in a folder that cannot be written can never be moved aside, so
// every save fails: the user hears of it once, and the log says it once, not on every save.
TEST(StorageProblemAlerts, AFolderThatCannotBeWrittenIsReportedOnceNotOnEverySave)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes any folder; the next test runs this one as another user";
    QTemporaryDir folder;
    UserDefaults::setSettingsFile(QDir(QDir::tempPath()).filePath("storage-alerts-settings-%1.ini").arg(::getpid()));
    SharedValue::resetAll();
    const std::string stateFile = folder.filePath("WorkspaceState.json").toStdString();
    const QString organizationFile = folder.filePath("WorkspaceState-Organization.json");
    const std::string broken = "{\"sidebarScrollOffset\": \"3\"}";
    writeFile(organizationFile, broken);
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0555), 0);

    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* alerts = new StorageProblemAlerts(&window);
    auto organization = sharedWorktreeOrganization(stateFile);
    ASSERT_TRUE(pumpUntil([&] { return !organization->isLoading(); }));
    alerts->watch(organization, "read", "save");
    const auto read = dismissNextAlert(*alerts);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->title, "read");

    Logger::setSink(captureLog);
    for (double offset : {1.0, 2.0, 3.0}) {
        organization->withLock(
            [offset](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = offset; });
        finishStorageWrites();
        ASSERT_TRUE(pumpUntil([&] { return organization->saveError() != nullptr; }));
    }
    const auto saved = dismissNextAlert(*alerts);
    pumpFor(300ms);
    Logger::setSink(nullptr);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->title, "save");
    EXPECT_TRUE(saved->message.contains("could not be moved aside")) << saved->message.toStdString();
    EXPECT_EQ(alerts->currentAlert(), nullptr);
    {
        std::lock_guard lock(logMutex);
        EXPECT_EQ(std::count_if(logLines.begin(), logLines.end(),
                                [](const std::string& line) { return line.find("could not be moved aside") != std::string::npos; }),
                  1);
    }
    EXPECT_EQ(readFile(organizationFile), broken);

    // Writable again: the next change is saved, the broken file kept aside.
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0755), 0);
    organization->withLock([](std::any& value) { std::any_cast<WorktreeOrganization&>(value).sidebarScrollOffset = 9; });
    finishStorageWrites();
    EXPECT_TRUE(pumpUntil([&] { return organization->saveError() == nullptr; }));
    EXPECT_EQ(readFile(folder.filePath("WorkspaceState-Organization.undecodable.json")), broken);
    pumpFor(300ms);
    EXPECT_EQ(alerts->currentAlert(), nullptr);
    SharedValue::resetAll();
    QFile::remove(QDir(QDir::tempPath()).filePath("storage-alerts-settings-%1.ini").arg(::getpid()));
    UserDefaults::setSettingsFile({});
}

// Root may write any folder: the test above runs as the unprivileged user instead.
TEST(StorageProblemAlerts, AFolderThatCannotBeWrittenIsReportedOnceAsAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "the test above runs as this user";
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), "--",
                 QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=StorageProblemAlerts.AFolderThatCannotBeWrittenIsReportedOnceNotOnEverySave")});
    ASSERT_TRUE(child.waitForFinished(100000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// Stored preferences with tens of thousands of elements that are no identifiers: the alert
// named every one, megabytes of text that kept the started window from coming back, or (with
// a few thousand) an alert higher than the screen with its OK button below it. It names a few
// and counts the rest, fits the screen, and OK closes it; the window then answers, and what did
// decode stays in force.
struct StoredPreferencesAtStart : ShellFixture {
    GitSandbox sandbox;
    FakeUpdaters updaters;
};

TEST_F(StoredPreferencesAtStart, TensOfThousandsOfBadElementsGiveAnAlertThatFitsTheScreen)
{
    auto store = std::make_shared<WorkspaceStateStore>(path(QStringLiteral("WorkspaceState.json")), std::nullopt,
                                                       nullptr);
    const std::string repositoryFolder = sandbox.makeRepository("repo");
    const auto resolution = GitService(sandbox.path("worktrees"), "{repo}", [environment = sandbox.environment()] {
                                return environment;
                            }).repositoryLocation(repositoryFolder);
    const Repository repository(Uuid::random(), resolution.name, resolution.location);
    store->save(WorkspaceDatabaseState{{repository}, {}, {}});

    Dependencies::set(WorkspaceStateStoreFactory{[store](const std::string&) { return store; }});
    const QString key = workspacePreferencesDefaultsKey(store->legacyFileURL());
    for (const int badElements : {3'000, 30'000}) {
        SCOPED_TRACE(badElements);
        SharedValue::resetAll();
        QSettings(folder.filePath("settings.ini"), QSettings::IniFormat).clear();
        WorkspacePreferences mine;
        mine.worktreesRootPath = sandbox.path("worktrees");
        mine.hiddenWorktreePaths = {"/w/hidden"};
        Json stored = toJson(mine);
        for (int i = 0; i < badElements; ++i) {
            stored["collapsedRepositoryIDs"].push_back("not-a-uuid-" + std::to_string(i));
        }
        QSettings(folder.filePath("settings.ini"), QSettings::IniFormat)
            .setValue(key, QString::fromStdString(stored.dump()));

        auto application = std::make_unique<Application>(sandboxApplicationServices(sandbox, updaters));
        application->start();
        application->setReachableByAnotherStart(true);
        WorkspaceView* view = shownWorkspace(*application);
        ASSERT_TRUE(view);
        auto& alerts = view->storageAlerts();
        ASSERT_TRUE(pumpUntil([&] { return alerts.currentAlert() && alerts.currentAlert()->isVisible(); }));
        QMessageBox* alert = alerts.currentAlert();
        const QString message = alert->informativeText();
        EXPECT_LT(message.size(), 2000) << message.size() << " characters";
        EXPECT_TRUE(message.contains("collapsedRepositoryIDs[0]:")) << message.left(2000).toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("collapsedRepositoryIDs[%1]").arg(badElements - 1)));
        EXPECT_TRUE(message.contains(QStringLiteral("and %1 more").arg(badElements - 5)))
            << message.left(2000).toStdString();
        EXPECT_TRUE(message.contains(key + "-undecodable")) << message.left(2000).toStdString();

        // Where it stands is the window manager's; its size and its button are the alert's own.
        const QSize screen = alert->screen()->availableGeometry().size();
        EXPECT_LE(alert->frameGeometry().height(), screen.height()) << "the alert is higher than the screen";
        EXPECT_LE(alert->frameGeometry().width(), screen.width()) << "the alert is wider than the screen";
        QAbstractButton* ok = alert->button(QMessageBox::Ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->isVisible());
        EXPECT_TRUE(alert->rect().contains(QRect(ok->mapTo(alert, QPoint(0, 0)), ok->size())));
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_TRUE(pumpUntil([&] { return !alerts.currentAlert(); }));

        // What decoded is in force, and the window answers the chevron: the collapse is saved.
        auto preferences = sharedWorkspacePreferences(store->legacyFileURL());
        EXPECT_EQ(preferences->get<WorkspacePreferences>().hiddenWorktreePaths, mine.hiddenWorktreePaths);
        auto& outline = view->sidebar()->outline();
        ASSERT_TRUE(pumpUntil([&] {
            return outline.outlineModel().indexFor(SidebarContentID::repository(repository.id)).isValid();
        }));
        const QModelIndex header = outline.outlineModel().indexFor(SidebarContentID::repository(repository.id));
        const QRect toggle = outline.delegate().buttonRect(*outline.outlineModel().node(header), outline.visualRect(header),
                                                           SidebarDelegate::Button::disclosure, outline.font());
        QTest::mouseClick(outline.viewport(), Qt::LeftButton, {}, QPoint(toggle.left() + 8, toggle.center().y()));
        ASSERT_TRUE(pumpUntil([&] {
            return preferences->get<WorkspacePreferences>().collapsedRepositoryIDs == std::set<Uuid>{repository.id};
        }));
        finishStorageWrites();
        QSettings saved(folder.filePath("settings.ini"), QSettings::IniFormat);
        EXPECT_EQ(decodeJsonText<WorkspacePreferences>(saved.value(key).toString().toStdString()).collapsedRepositoryIDs,
                  std::set<Uuid>{repository.id});
        EXPECT_EQ(saved.value(key + "-undecodable").toString().toStdString(), stored.dump());
        application.reset();
    }
}
