#pragma once

// Runs saved commands and discovered tasks in worktrees and keeps the latest run of every
// command in every worktree, with its state and bounded console text. One per process (the Dock
// job status controller owns it), so runs outlive the window. Main thread only; each run works
// on a thread of its own (a run may last for hours, so it takes no worker-pool thread) and its
// results come back to the main thread, where a run's identity decides whether they still apply.

#include "app/dock/DockJobStatusModel.h"
#include "app/workspace/commands/CommandRunKey.h"
#include "app/workspace/commands/CommandRunSnapshot.h"
#include "core/Repository.h"
#include "core/RepositoryCommand.h"
#include "core/RunnableCommand.h"
#include "core/TerminalSettings.h"
#include "core/ToolLaunchResult.h"
#include "core/WorktreeSnapshot.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tandril {

class CommandRunModel : public QObject {
    Q_OBJECT

public:
    using OutputHandler = std::function<void(std::string_view piece)>;
    // Runs the command through the user's shell in the worktree, streaming both output streams
    // to the handler; never throws; ends the child when the token is stopped.
    using LaunchOperation =
        std::function<ToolLaunchResult(const RunnableCommand&, const Repository&, const WorktreeSnapshot&,
                                       const TerminalSettings&, const OutputHandler&, std::stop_token)>;
    using Runs = std::unordered_map<CommandRunKey, CommandRunSnapshot>;

    // The launch through RepositoryCommandLauncher and the shared login-shell environment.
    static LaunchOperation liveLaunch();

    CommandRunModel(DockJobStatusModel* dockStatus, LaunchOperation launch, QObject* parent = nullptr);
    ~CommandRunModel() override;

    const Runs& runs() const { return runs_; }
    const std::set<std::string>& runningWorktreeIDs() const { return runningWorktreeIDs_; }

    // Takes copies: storing the new run tells the observers at once, and they may free what a
    // caller's references point into (the click handler that called, for one).
    void start(RunnableCommand command, Repository repository, WorktreeSnapshot worktree,
               TerminalSettings terminalSettings);
    void stop(const RunnableCommand& command, const WorktreeSnapshot& worktree);
    // Stops every run in every worktree, each as `stop` does (the application is quitting).
    void stopAll();
    void toggleConsole(const RunnableCommand& command, const WorktreeSnapshot& worktree);
    void openConsole(const CommandRunKey& key);
    std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runsForWorktree(const WorktreeSnapshot& worktree) const;
    std::optional<CommandRunSnapshot> latestRunningRun(const std::optional<std::string>& worktreeID) const;
    void pruneCommands(const RepositoryCommand& command);
    void pruneWorktrees(const std::set<Uuid>& repositoryIDs,
                        const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktreesByRepository);

    bool hasTask(const CommandRunKey& key) const { return tasks_.contains(key); }

    // Texts appended to a console ("commandStoppedOutput") and put before cut output.
    static std::string stoppedOutputText();

signals:
    void runsChanged();
    void runningWorktreeIDsChanged();

private:
    struct RunEnd {
        ToolLaunchResult result;
        bool cancelled = false;
        double duration = 0;
    };
    void store(const CommandRunSnapshot& snapshot);
    void applyEnd(const CommandRunKey& key, const Uuid& runID, const RunnableCommand& command, const RunEnd& end,
                  std::chrono::system_clock::time_point startedAt, const std::string& worktreePath);
    void applyOutput(const CommandRunKey& key, const Uuid& runID, std::string text);
    void recomputeRunningWorktreeIDs();
    void cancelTask(const CommandRunKey& key);

    DockJobStatusModel* dockStatus_;
    LaunchOperation launch_;
    Runs runs_;
    std::set<std::string> runningWorktreeIDs_;
    std::unordered_map<CommandRunKey, std::shared_ptr<std::stop_source>> tasks_;
};

} // namespace tandril
