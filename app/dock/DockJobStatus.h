#pragma once

#include "app/workspace/commands/CommandRunKey.h"
#include "app/workspace/commands/CommandRunSnapshot.h"
#include "core/Uuid.h"

#include <QMetaType>

#include <string>
#include <unordered_map>

namespace tandril {

// What the Dock shows of the command runs: every started run (pending), the runs that have
// been going for 3 s (running, the visible ones), the visible runs that failed, and the
// success mark. Each key has at most one job per map.
struct DockJobStatus {
    struct Job {
        CommandRunKey key;
        Uuid runID;
        std::string name;
        std::string worktreeName;
        bool operator==(const Job&) const = default;
    };
    using Jobs = std::unordered_map<CommandRunKey, Job>;

    // A run counts as visible once it has lasted this long, also when its wait had not fired.
    static constexpr double qualificationSeconds = 3.0;

    Jobs pending;
    Jobs running;
    Jobs failures;
    bool showsSuccess = false;

    // Makes a pending job visible when it is still the key's current run.
    void qualify(const Job& job);
    // Applies a run's final state to its pending job.
    void finish(const Job& job, const CommandRunSnapshot::State& state);
    void remove(const CommandRunKey& key);

    bool operator==(const DockJobStatus&) const = default;
};

} // namespace tandril

Q_DECLARE_METATYPE(tandril::DockJobStatus::Job)
