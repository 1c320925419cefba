#pragma once

#include "app/concurrency/Scheduler.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "core/Dependencies.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tandril::testing {

// Services whose operations report themselves unimplemented, on a fake clock, with no git.
inline LiveServices testLiveServices()
{
    LiveServices services;
    services.dataClient = std::make_shared<const WorkspaceDataClient>(WorkspaceDataClient::testValue());
    services.scheduler = std::make_shared<FakeScheduler>();
    return services;
}

// Test dependencies, user defaults in a temporary file and no shared values left over.
struct ShellFixture : ::testing::Test {
    QTemporaryDir folder;
    Dependencies::TestScope scope;

    ShellFixture()
    {
        UserDefaults::setSettingsFile(folder.filePath(QStringLiteral("settings.ini")));
        SharedValue::resetAll();
    }
    ~ShellFixture() override
    {
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
    }

    // What is stored, once the saves handed to the storage thread have landed.
    std::unique_ptr<QSettings> defaults() const
    {
        finishStorageWrites();
        return UserDefaults::open();
    }
    std::string path(const QString& name) const { return folder.filePath(name).toStdString(); }
};

} // namespace tandril::testing
