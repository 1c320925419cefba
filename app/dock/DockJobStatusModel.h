#pragma once

// The Dock's job state behind the badge and the Dock menu. The command run model reports every
// run start and end; a run becomes visible after 3 s (waited for on the injected scheduler), and
// only visible runs, or runs that lasted at least 3 s, leave a failure or success mark. Main
// thread only; `onChange` runs synchronously at the end of every operation that changed it.

#include "app/concurrency/Scheduler.h"
#include "app/concurrency/Task.h"
#include "app/dock/DockJobStatus.h"
#include "app/workspace/commands/CommandRunSnapshot.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <unordered_map>

namespace tandril {

class DockJobStatusModel : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds qualificationDelay{3000};

    explicit DockJobStatusModel(std::shared_ptr<Scheduler> scheduler, QObject* parent = nullptr);
    ~DockJobStatusModel() override;

    const DockJobStatus& status() const { return status_; }
    // Announces only a different value.
    void setStatus(DockJobStatus status);
    std::function<void()> onChange = [] {};

    void startJob(const CommandRunSnapshot& run, const std::string& worktreeName);
    void finishJob(const CommandRunSnapshot& run);
    void dismissFailure(const Uuid& runID);
    void removeJob(const CommandRunKey& key);
    void clearSuccess();
    void clearFailures();

    std::size_t qualificationCount() const { return qualificationTasks_.size(); }

signals:
    void statusChanged();

private:
    // One mutation of the status, announced even when it changed nothing.
    template <class F>
    void change(F&& mutate)
    {
        mutate(status_);
        emit statusChanged();
    }
    void cancelQualification(const CommandRunKey& key);

    std::shared_ptr<Scheduler> scheduler_;
    DockJobStatus status_;
    std::unordered_map<CommandRunKey, Task> qualificationTasks_;
};

} // namespace tandril
