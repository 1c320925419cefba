#pragma once

#include "app/updates/Updater.h"

#include <memory>
#include <vector>

namespace tandril::testing {

// Updaters the test drives by hand: each session's updater reports its readiness only when
// told, and checks are counted. Records outlive the updaters.
class FakeUpdaters {
public:
    struct Record {
        UpdaterDelegate* delegate = nullptr;
        Updater::CanCheckObserver observer;
        bool canCheck = false;
        bool alive = true;
        int checks = 0;
        const Updater* updater = nullptr;
    };

    UpdaterFactory factory()
    {
        return [this](UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
            auto record = std::make_shared<Record>();
            record->delegate = &delegate;
            record->canCheck = readyAtStart;
            auto updater = std::make_unique<Fake>(record);
            record->updater = updater.get();
            sessions.push_back(record);
            return updater;
        };
    }

    const std::shared_ptr<Record>& current() const { return sessions.back(); }
    // The session's updater says whether it can check now (any session, also a replaced one).
    static void report(const std::shared_ptr<Record>& record, bool canCheck)
    {
        record->canCheck = canCheck;
        if (record->observer) record->observer(canCheck);
    }
    int totalChecks() const
    {
        int total = 0;
        for (const auto& session : sessions) total += session->checks;
        return total;
    }

    std::vector<std::shared_ptr<Record>> sessions;
    bool readyAtStart = false;

private:
    struct Fake final : Updater {
        explicit Fake(std::shared_ptr<Record> record) : record(std::move(record)) {}
        ~Fake() override { record->alive = false; }
        bool canCheckForUpdates() const override { return record->canCheck; }
        void observeCanCheckForUpdates(CanCheckObserver observer) override
        {
            record->observer = std::move(observer);
            record->observer(record->canCheck);
        }
        void checkForUpdates() override { ++record->checks; }
        std::shared_ptr<Record> record;
    };
};

} // namespace tandril::testing
