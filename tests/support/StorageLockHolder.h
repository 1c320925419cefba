#pragma once

// A second process that holds one of Tandril's storage locks, as another program would, until it
// is let go: the settings' lock ("hold-lock", given the settings file) or the database's write
// lock ("hold-database", given the database). The app tests' helper program does the holding.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace tandril::testing {

class StorageLockHolder {
public:
    StorageLockHolder(const QString& mode, const QString& file)
    {
        process_.start(QStringLiteral(TANDRIL_SETTINGS_WRITER_HELPER), {mode, file});
        EXPECT_TRUE(process_.waitForStarted(10000));
        QByteArray said;
        while (!said.contains("holding\n") && process_.state() == QProcess::Running) {
            process_.waitForReadyRead(1000);
            said += process_.readAllStandardOutput();
        }
        holding_ = said.contains("holding\n");
        EXPECT_TRUE(holding_) << said.toStdString() << process_.readAllStandardError().toStdString();
    }
    ~StorageLockHolder() { letGo(); }
    StorageLockHolder(const StorageLockHolder&) = delete;
    StorageLockHolder& operator=(const StorageLockHolder&) = delete;

    bool isHolding() const { return holding_ && process_.state() == QProcess::Running; }
    // Lets go of the lock and waits for the process to end.
    void letGo()
    {
        if (process_.state() == QProcess::Running) {
            process_.write("go\n");
            process_.closeWriteChannel();
            if (!process_.waitForFinished(20000)) process_.kill();
        }
        process_.waitForFinished(5000);
    }

private:
    QProcess process_;
    bool holding_ = false;
};

} // namespace tandril::testing
