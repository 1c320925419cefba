#include "app/workspace/persistence/PersistenceKeys.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/file.h>

using namespace tandril;

namespace {

QStringList temporariesOf(const QDir& folder)
{
    return folder.entryList({QStringLiteral("settings.ini.??????")}, QDir::Files | QDir::Hidden);
}

// Starts the helper and kills it in the middle of a save: with "write" once the settings
// library's temporary file is there and not yet renamed over the settings, with "lock" once the
// save has created the lock file and not yet written its process id there.
void killInTheMiddleOfASave(const QString& settingsFile, const QString& where = QStringLiteral("write"))
{
    QProcess writer;
    writer.start(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {where, settingsFile});
    ASSERT_TRUE(writer.waitForStarted(10000));
    QByteArray said;
    while (!said.contains("holding\n") && writer.state() == QProcess::Running) {
        writer.waitForReadyRead(1000);
        said += writer.readAllStandardOutput();
    }
    ASSERT_TRUE(said.contains("holding\n")) << said.toStdString();
    ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
    ASSERT_TRUE(writer.waitForFinished(10000));
    EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
}

} // namespace

// A process killed while it saves the settings leaves the settings library's temporary file and
// its lock behind; the next start removes both, and keeps the settings themselves.
TEST(SettingsLeftovers, AStartRemovesWhatAKilledSaveLeftBehind)
{
    QTemporaryDir folder;
    const QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("TandrilMine"), QStringLiteral("kept"));
    }
    killInTheMiddleOfASave(settingsFile);
    const QDir dir(folder.path());
    ASSERT_EQ(temporariesOf(dir).size(), 1);
    ASSERT_TRUE(QFileInfo::exists(settingsFile + QStringLiteral(".lock")));

    EXPECT_EQ(QProcess::execute(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("start"), settingsFile}), 0);
    EXPECT_EQ(temporariesOf(dir), QStringList());
    EXPECT_FALSE(QFileInfo::exists(settingsFile + QStringLiteral(".lock")));
    QSettings settings(settingsFile, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("TandrilMine")).toString(), QStringLiteral("kept"));
}

// While another process holds the lock, its save is under way: nothing of it is touched.
TEST(SettingsLeftovers, AStartLeavesTheFilesOfASaveUnderWay)
{
    QTemporaryDir folder;
    const QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    QLockFile saving(settingsFile + QStringLiteral(".lock"));
    ASSERT_TRUE(saving.tryLock(0));
    QFile temporary(settingsFile + QStringLiteral(".a1B2c3"));
    ASSERT_TRUE(temporary.open(QIODevice::WriteOnly));
    temporary.close();

    EXPECT_EQ(QProcess::execute(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("start"), settingsFile}), 0);
    EXPECT_TRUE(temporary.exists());
    EXPECT_TRUE(QFileInfo::exists(settingsFile + QStringLiteral(".lock")));
}

// A save killed between creating the lock and writing its process id leaves an empty lock,
// which the settings library never takes for stale: every later save waited half a minute on
// it. The next start removes it, since no process holds it; one that a live process holds stays.
TEST(SettingsLeftovers, AStartRemovesAnEmptyLockThatNoProcessHolds)
{
    QTemporaryDir folder;
    const QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    const QString lockFile = settingsFile + QStringLiteral(".lock");
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("TandrilMine"), QStringLiteral("kept"));
    }
    killInTheMiddleOfASave(settingsFile, QStringLiteral("lock"));
    ASSERT_TRUE(QFileInfo::exists(lockFile));
    ASSERT_EQ(QFileInfo(lockFile).size(), 0);

    EXPECT_EQ(QProcess::execute(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("start"), settingsFile}), 0);
    EXPECT_FALSE(QFileInfo::exists(lockFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("TandrilMine")).toString(), QStringLiteral("kept"));

    // An empty lock that a running process holds is a save under way.
    QFile held(lockFile);
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    ASSERT_EQ(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("start"), settingsFile}), 0);
    EXPECT_TRUE(QFileInfo::exists(lockFile));
}
