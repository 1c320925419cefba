// The settings' lock file, as other processes and leftovers leave it: whatever no process holds
// never stops a save, and a lock that a live process holds is waited for a bounded time only,
// after which the save fails where the user sees failed saves.

#include "app/shell/ShellTestSupport.h"
#include "app/ui/AppText.h"
#include "app/workspace/AppTestSupport.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "support/StorageLockHolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace tandril;
using namespace std::chrono_literals;
using tandril::testing::pumpUntil;

namespace {

// Plants something at `lockPath` that no process holds.
struct Leftover {
    const char* name;
    std::function<void(const QString& lockPath)> plant;
};

const Leftover leftovers[] = {
    {"a folder",
     [](const QString& lockPath) {
         ASSERT_TRUE(QDir().mkpath(lockPath + QStringLiteral("/inside")));
         QFile file(lockPath + QStringLiteral("/inside/file"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
     }},
    {"a dangling link",
     [](const QString& lockPath) { ASSERT_EQ(::symlink("nowhere/Tandril.conf.lock", QFile::encodeName(lockPath).constData()), 0); }},
    {"a link whose target went away",
     [](const QString& lockPath) {
         const QString target = lockPath + QStringLiteral(".target");
         QFile file(target);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("4242\n");
         file.close();
         ASSERT_TRUE(QFile::link(target, lockPath));
         ASSERT_TRUE(QFile::remove(target));
     }},
    {"a pipe", [](const QString& lockPath) { ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0); }},
};

bool somethingAt(const QString& path)
{
    struct stat named {};
    return ::lstat(QFile::encodeName(path).constData(), &named) == 0;
}

struct SettingsLock : tandril::testing::ShellFixture {
    QString settingsFile = folder.filePath(QStringLiteral("settings.ini"));
    QString lockPath = settingsFile + QStringLiteral(".lock");

    SettingsLock()
    {
        QSettings settings(settingsFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("TandrilMine"), QStringLiteral("kept"));
    }
    QString stored(const QString& key) const { return QSettings(settingsFile, QSettings::IniFormat).value(key).toString(); }
};

} // namespace

// At start (another Tandril's first save) and while running (this one's next save): the thing
// goes, the save goes through, and the settings' other values stay.
TEST_F(SettingsLock, WhatNoProcessHoldsAtTheLockPathNeverStopsASave)
{
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.name);
        {
            SCOPED_TRACE("found by a start");
            ASSERT_NO_FATAL_FAILURE(leftover.plant(lockPath));
            QProcess saving;
            saving.start(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {QStringLiteral("save"), settingsFile});
            const bool ended = saving.waitForFinished(30000);
            if (!ended) saving.kill();
            ASSERT_TRUE(ended) << "the save never ended";
            EXPECT_EQ(saving.exitCode(), 0) << saving.readAllStandardOutput().toStdString();
            EXPECT_EQ(stored(QStringLiteral("TandrilSavedByHelper")), QStringLiteral("saved"));
            EXPECT_FALSE(somethingAt(lockPath));
        }
        {
            SCOPED_TRACE("met by a save of the running one");
            (void)UserDefaults::open(); // this process has begun: its start's cleanup is behind it
            ASSERT_NO_FATAL_FAILURE(leftover.plant(lockPath));
            const QString text = QString::fromUtf8(leftover.name);
            auto value = SharedValue::forKey(std::make_shared<UserDefaultsPlainKey<QString>>(QStringLiteral("TandrilLatest"), QString()));
            ASSERT_TRUE(pumpUntil([&] { return !value->isLoading(); }));
            bool saved = false;
            value->set(text);
            value->resave([&](std::exception_ptr error) { saved = !error; });
            ASSERT_TRUE(pumpUntil([&] { return saved; }, 30s)) << "the save never ended";
            EXPECT_EQ(stored(QStringLiteral("TandrilLatest")), text);
            EXPECT_EQ(stored(QStringLiteral("TandrilMine")), QStringLiteral("kept"));
            EXPECT_FALSE(somethingAt(lockPath));
        }
        SharedValue::resetAll();
    }
}

// Another process saving holds the lock, itself or through a link to the lock it holds: nothing
// of it is removed. A write from the main thread meanwhile does not wait for it there; it waits
// on the storage thread a while, then fails, and so does a save queued behind it, in sight (the
// value's save error, the write's failure). Once the lock is free, both go through.
TEST_F(SettingsLock, ALockALiveProcessHoldsIsRespectedAndWaitedForABoundedTimeOnly)
{
    struct Case {
        const char* name;
        bool throughALink;
    };
    for (const Case& c : {Case{"its lock file", false}, Case{"a link to the lock it holds", true}}) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.name);
        const QString heldFile = c.throughALink ? folder.filePath(QStringLiteral("other.ini")) : settingsFile;
        tandril::testing::StorageLockHolder holder(QStringLiteral("hold-lock"), heldFile);
        ASSERT_TRUE(holder.isHolding());
        if (c.throughALink) {
            ASSERT_TRUE(QFile::link(heldFile + QStringLiteral(".lock"), lockPath));
        }
        ASSERT_TRUE(somethingAt(lockPath));

        auto value = SharedValue::forKey(std::make_shared<UserDefaultsPlainKey<QString>>(QStringLiteral("TandrilHeld"), QString()));
        ASSERT_TRUE(pumpUntil([&] { return !value->isLoading(); }));
        UserDefaults::write([text](QSettings& settings) { settings.setValue(QStringLiteral("TandrilFrame"), text); });
        value->set(text);
        ASSERT_TRUE(pumpUntil([&] { return value->saveError() != nullptr; }, 40s)) << "the save never ended";
        try {
            std::rethrow_exception(value->saveError());
        } catch (const std::exception& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), appText("settingsLockedError"));
        }
        EXPECT_EQ(UserDefaults::lastWriteFailure(), appText("settingsLockedError").toStdString());
        EXPECT_TRUE(somethingAt(lockPath)) << "a lock in use was removed";
        EXPECT_NE(stored(QStringLiteral("TandrilHeld")), text);
        EXPECT_NE(stored(QStringLiteral("TandrilFrame")), text);

        // Let go, the lock behind the link is gone and the link dangles.
        holder.letGo();
        bool saved = false;
        value->resave([&](std::exception_ptr error) { saved = !error; });
        ASSERT_TRUE(pumpUntil([&] { return saved; }, 30s));
        UserDefaults::write([text](QSettings& settings) { settings.setValue(QStringLiteral("TandrilFrame"), text); });
        finishStorageWrites();
        EXPECT_EQ(stored(QStringLiteral("TandrilHeld")), text);
        EXPECT_EQ(stored(QStringLiteral("TandrilFrame")), text);
        EXPECT_EQ(stored(QStringLiteral("TandrilMine")), QStringLiteral("kept"));
        EXPECT_TRUE(value->saveError() == nullptr);
        EXPECT_EQ(UserDefaults::lastWriteFailure(), std::nullopt);
        SharedValue::resetAll();
    }
}
