#include "app/workspace/persistence/PersistenceKeys.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace tandril;

namespace {

QStringList temporariesOf(const QDir& folder)
{
    return folder.entryList({QStringLiteral("settings.ini.??????")}, QDir::Files | QDir::Hidden);
}

// Starts the helper and kills it in the middle of a save, once the settings library's temporary
// file is there and not yet renamed over the settings.
void killInTheMiddleOfASave(const QString& settingsFile)
{
    QProcess writer;
    writer.start(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("write"), settingsFile});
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
