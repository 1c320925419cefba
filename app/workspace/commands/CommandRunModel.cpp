/*
 * Runs each command on a thread of its own and keeps one snapshot per command and worktree path in
 * runs_, with the matching stop source in tasks_. start stores a running snapshot and launches the
 * thread; console text comes back through the accumulator to applyOutput, the result through a
 * posted call to applyEnd, both on the main thread. The run ID made in start ties them together:
 * what arrives for a replaced or pruned run is dropped. Starting, ending and pruning each call
 * recomputeRunningWorktreeIDs, which derives the busy worktrees from runs_.
 */
#include "app/workspace/commands/CommandRunModel.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/workspace/commands/CommandRunOutputAccumulator.h"
#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "services/UserShellEnvironment.h"
#include "services/commands/RepositoryCommandLauncher.h"

#include <QPointer>

#include <algorithm>
#include <thread>

namespace tandril {

namespace {

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Without line breaks at either end (LF, CR and the other ASCII breaks, and U+0085, U+2028,
// U+2029 as UTF-8).
std::string trimmingLineBreaks(std::string text)
{
    // Gives the byte length of the break at the chosen end, or 0 for none, which ends the loops
    // below. The empty check comes first because front and back need at least one byte. Example:
    // "\r\nok\n" loses one byte twice at the start and one at the end, leaving "ok".
    const auto endsWithBreak = [&](bool atStart) {
        if (text.empty()) return std::size_t{0};
        if (atStart) {
            if (isLineBreak(text.front())) return std::size_t{1};
            if (text.starts_with("\xC2\x85")) return std::size_t{2};
            if (text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9")) return std::size_t{3};
            return std::size_t{0};
        }
        if (isLineBreak(text.back())) return std::size_t{1};
        if (text.ends_with("\xC2\x85")) return std::size_t{2};
        if (text.ends_with("\xE2\x80\xA8") || text.ends_with("\xE2\x80\xA9")) return std::size_t{3};
        return std::size_t{0};
    };
    while (auto n = endsWithBreak(true)) text.erase(0, n);
    while (auto n = endsWithBreak(false)) text.erase(text.size() - n);
    return text;
}

} // namespace

std::string CommandRunModel::stoppedOutputText()
{
    static const std::string text = appText("commandStoppedOutput").toStdString();
    return text;
}

CommandRunModel::LaunchOperation CommandRunModel::liveLaunch()
{
    return [](const RunnableCommand& command, const Repository& repository, const WorktreeSnapshot& worktree,
              const TerminalSettings& settings, const OutputHandler& onOutput, std::stop_token stop) {
        const RepositoryCommandLauncher launcher(settings, UserShellEnvironment::shared());
        return launcher.launch(
            command, repository, worktree, [&onOutput](const RepositoryCommandOutput& piece) { onOutput(piece.text); },
            stop);
    };
}

CommandRunModel::CommandRunModel(DockJobStatusModel* dockStatus, LaunchOperation launch, QObject* parent)
    : QObject(parent), dockStatus_(dockStatus), launch_(std::move(launch))
{
}

CommandRunModel::~CommandRunModel()
{
    // Asks the runs to end and waits for none of them. The detached threads hold their own share
    // of the stop source, and calls they post later find the guard null.
    for (auto& [key, stop] : tasks_) stop->request_stop();
}

void CommandRunModel::store(const CommandRunSnapshot& snapshot)
{
    // Replaces an earlier run of the same command in the same worktree. Observers may run inside
    // the emit and change runs_, so callers must not use an iterator into the map after this
    // returns.
    runs_.insert_or_assign(snapshot.key(), snapshot);
    emit runsChanged();
}

// Unlike stop, this forgets the stop source at once, so hasTask turns false before the thread has
// ended.
void CommandRunModel::cancelTask(const CommandRunKey& key)
{
    if (auto found = tasks_.find(key); found != tasks_.end()) {
        found->second->request_stop();
        tasks_.erase(found);
    }
}

void CommandRunModel::stopAll()
{
    for (auto& [key, stop] : tasks_) stop->request_stop();
}

void CommandRunModel::start(RunnableCommand command, Repository repository, WorktreeSnapshot worktree,
                            TerminalSettings terminalSettings)
{
    const CommandRunKey key{command.id, worktree.path};
    // A command has one slot per worktree path, so starting it again asks the run in that slot to
    // stop. The snapshot stored below has a new ID, so the older run's end is ignored.
    if (auto found = tasks_.find(key); found != tasks_.end()) found->second->request_stop();
    const auto startedAt = std::chrono::system_clock::now();
    const auto monotonicStart = std::chrono::steady_clock::now();
    // Both the snapshot and the accumulator begin with this line, because each delivery replaces
    // the whole output.
    const std::string initialText = "$ " + command.command + "\n";

    CommandRunSnapshot snapshot;
    snapshot.id = Uuid::random();
    snapshot.commandID = command.id;
    snapshot.commandName = command.name;
    snapshot.worktreeID = worktree.path;
    snapshot.repositoryID = repository.id;
    snapshot.startedAt = startedAt;
    snapshot.state = CommandRunSnapshot::Running{};
    snapshot.output = initialText;
    snapshot.isConsoleOpen = true;
    store(snapshot);
    if (dockStatus_) dockStatus_->startJob(snapshot, lastPathComponent(worktree.path));
    recomputeRunningWorktreeIDs();

    const auto runID = snapshot.id;
    QPointer<CommandRunModel> guard(this);
    // Shared between tasks_ and the thread, which reads stop_requested after the launch even when
    // the entry has been erased or taken over by a newer run.
    auto stop = std::make_shared<std::stop_source>();
    tasks_.insert_or_assign(key, stop);

    // Deliveries wait for the main thread, which holds back a child that writes faster than the
    // console can show; they are dropped (and the wait released) once the model is gone.
    auto accumulator = std::make_shared<CommandRunOutputAccumulator>(
        initialText, CommandRunOutputAccumulator::earlierOutputRemovedMarker(), [guard, key, runID](const std::string& text) {
            if (!guard) return;
            QMetaObject::invokeMethod(
                guard.data(), [guard, key, runID, text] { if (guard) guard->applyOutput(key, runID, text); },
                Qt::BlockingQueuedConnection);
        });

    std::thread([guard, launch = launch_, command = std::move(command), repository = std::move(repository),
                 worktree = std::move(worktree), terminalSettings = std::move(terminalSettings), stop, accumulator, key,
                 runID, startedAt, monotonicStart]() mutable {
        auto result = launch(command, repository, worktree, terminalSettings,
                             [&accumulator](std::string_view piece) { accumulator->append(piece); },
                             stop->get_token());
        // The remaining text must go out before the end is posted. applyOutput checks the run ID
        // but not the state, so a delivery after applyEnd would overwrite the final text and its
        // stopped note.
        accumulator->flush();
        accumulator.reset();
        // Durations on the monotonic clock: a change of the wall clock must not distort them.
        RunEnd end{std::move(result), stop->stop_requested(),
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - monotonicStart).count()};
        detail::postToMainThread([guard, command, key, runID, end = std::move(end), startedAt,
                                  path = worktree.path] {
            if (!guard) return;
            guard->applyEnd(key, runID, command, end, startedAt, path);
            // Looked up anew because observers called by applyEnd may have restarted this command.
            // In that case tasks_ holds the newer run's stop source, which must stay reachable.
            const auto stored = guard->runs_.find(key);
            if (stored != guard->runs_.end() && stored->second.id == runID) guard->tasks_.erase(key);
        });
    }).detach();
}

// The text is the whole retained console text, so it replaces the output instead of being added to
// it. An equal text emits nothing.
void CommandRunModel::applyOutput(const CommandRunKey& key, const Uuid& runID, std::string text)
{
    auto stored = runs_.find(key);
    if (stored == runs_.end() || stored->second.id != runID) return;
    if (stored->second.output == text) return;
    stored->second.output = std::move(text);
    emit runsChanged();
}

void CommandRunModel::applyEnd(const CommandRunKey& key, const Uuid& runID, const RunnableCommand& command,
                               const RunEnd& end, std::chrono::system_clock::time_point startedAt,
                               const std::string& worktreePath)
{
    auto stored = runs_.find(key);
    if (stored == runs_.end() || stored->second.id != runID) return;
    std::string text = stored->second.output;
    CommandRunSnapshot::State state;
    // A requested stop decides the state whatever the launch returned, so the result's message is
    // not shown for a stopped command.
    if (end.cancelled) {
        text += stoppedOutputText();
        state = CommandRunSnapshot::Cancelled{end.duration};
    } else {
        const bool succeeded = end.result.kind == ToolLaunchResult::Kind::success;
        const auto message = trimmingWhitespaceAndNewlines(end.result.message);
        // A failure's message is added only when the console lacks it. With output "$ make\nerror:
        // x\n" and message "error: x\n", the trimmed "error: x" is found and nothing is added;
        // with output "$ make\n" the text becomes "$ make\nerror: x".
        if (!succeeded && !message.empty() && text.find(message) == std::string::npos) text += message;
        state = CommandRunSnapshot::Finished{succeeded, end.duration};
    }
    CommandRunSnapshot snapshot;
    snapshot.id = runID;
    snapshot.commandID = command.id;
    snapshot.commandName = command.name;
    snapshot.worktreeID = worktreePath;
    snapshot.repositoryID = stored->second.repositoryID;
    snapshot.startedAt = startedAt;
    snapshot.state = state;
    snapshot.output = trimmingLineBreaks(std::move(text));
    // Read from the stored snapshot, since the console may have been toggled during the run.
    snapshot.isConsoleOpen = stored->second.isConsoleOpen;
    store(snapshot);
    if (dockStatus_) dockStatus_->finishJob(snapshot);
    recomputeRunningWorktreeIDs();
}

void CommandRunModel::stop(const RunnableCommand& command, const WorktreeSnapshot& worktree)
{
    // Makes the request and no more: the snapshot stays Running and the entry stays in tasks_
    // until the thread's end is handled.
    if (auto found = tasks_.find({command.id, worktree.path}); found != tasks_.end()) found->second->request_stop();
}

void CommandRunModel::toggleConsole(const RunnableCommand& command, const WorktreeSnapshot& worktree)
{
    const CommandRunKey key{command.id, worktree.path};
    if (auto stored = runs_.find(key); stored != runs_.end()) {
        auto snapshot = stored->second;
        const bool wasClosed = !snapshot.isConsoleOpen;
        snapshot.isConsoleOpen = !snapshot.isConsoleOpen;
        store(snapshot);
        // Opening the console of a failed run dismisses its failure in the Dock; closing it does
        // not.
        if (wasClosed && snapshot.hasFailed() && dockStatus_) dockStatus_->dismissFailure(snapshot.id);
        return;
    }
    // A command not yet run gets an idle snapshot, so that there is a console to show. It has no
    // repository ID, so pruneWorktrees passes over it; a later start replaces it under the same
    // key.
    CommandRunSnapshot snapshot;
    snapshot.id = Uuid::random();
    snapshot.commandID = command.id;
    snapshot.commandName = command.name;
    snapshot.worktreeID = worktree.path;
    snapshot.state = CommandRunSnapshot::Idle{};
    snapshot.isConsoleOpen = true;
    store(snapshot);
}

void CommandRunModel::openConsole(const CommandRunKey& key)
{
    auto stored = runs_.find(key);
    if (stored == runs_.end()) return;
    auto snapshot = stored->second;
    snapshot.isConsoleOpen = true;
    store(snapshot);
    if (snapshot.hasFailed() && dockStatus_) dockStatus_->dismissFailure(snapshot.id);
}

std::unordered_map<RunnableCommand::ID, CommandRunSnapshot>
CommandRunModel::runsForWorktree(const WorktreeSnapshot& worktree) const
{
    std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> result;
    for (const auto& [key, snapshot] : runs_) {
        if (key.worktreeID == worktree.path) result.insert_or_assign(key.commandID, snapshot);
    }
    return result;
}

std::optional<CommandRunSnapshot> CommandRunModel::latestRunningRun(const std::optional<std::string>& worktreeID) const
{
    if (!worktreeID) return std::nullopt;
    std::optional<CommandRunSnapshot> latest;
    for (const auto& [key, snapshot] : runs_) {
        if (snapshot.worktreeID != *worktreeID || !snapshot.isRunning()) continue;
        const auto startedAt = snapshot.startedAt.value_or(std::chrono::system_clock::time_point::min());
        // A run without a start time ranks as the earliest possible. The comparison is strict, so
        // of two runs with equal times the one met first in the map stays.
        if (!latest || startedAt > latest->startedAt.value_or(std::chrono::system_clock::time_point::min())) {
            latest = snapshot;
        }
    }
    return latest;
}

void CommandRunModel::pruneCommands(const RepositoryCommand& command)
{
    const auto commandID = RunnableCommand(command).id;
    // Covers the command in all worktrees. Keys are collected first because cancelTask erases from
    // tasks_, which would invalidate the iterator of a loop over it.
    std::vector<CommandRunKey> taskKeys;
    for (const auto& [key, stop] : tasks_) {
        if (key.commandID == commandID) taskKeys.push_back(key);
    }
    for (const auto& key : taskKeys) cancelTask(key);
    std::vector<CommandRunKey> runKeys;
    for (const auto& [key, snapshot] : runs_) {
        if (key.commandID == commandID) runKeys.push_back(key);
    }
    for (const auto& key : runKeys) {
        if (dockStatus_) dockStatus_->removeJob(key);
    }
    // With the snapshots gone, output and ends still on their way match no stored run and are
    // dropped.
    for (const auto& key : runKeys) runs_.erase(key);
    if (!runKeys.empty()) emit runsChanged();
    recomputeRunningWorktreeIDs();
}

void CommandRunModel::pruneWorktrees(const std::set<Uuid>& repositoryIDs,
                                     const std::unordered_map<Uuid, std::vector<WorktreeSnapshot>>& worktreesByRepository)
{
    std::vector<CommandRunKey> removed;
    for (const auto& [key, snapshot] : runs_) {
        if (!snapshot.repositoryID) continue;
        if (!repositoryIDs.contains(*snapshot.repositoryID)) {
            removed.push_back(key);
            continue;
        }
        const auto worktrees = worktreesByRepository.find(*snapshot.repositoryID);
        // A repository in the set but without a worktree list keeps its runs, while one with an
        // empty list loses them all.
        if (worktrees == worktreesByRepository.end()) continue;
        const bool exists = std::any_of(worktrees->second.begin(), worktrees->second.end(),
                                        [&](const auto& worktree) { return worktree.path == snapshot.worktreeID; });
        if (!exists) removed.push_back(key);
    }
    for (const auto& key : removed) {
        cancelTask(key);
        runs_.erase(key);
        if (dockStatus_) dockStatus_->removeJob(key);
    }
    if (!removed.empty()) emit runsChanged();
    recomputeRunningWorktreeIDs();
}

void CommandRunModel::recomputeRunningWorktreeIDs()
{
    // Rebuilt from scratch: two commands running in one worktree give one entry, so when one of
    // them ends the set stays equal and nothing is emitted.
    std::set<std::string> running;
    for (const auto& [key, snapshot] : runs_) {
        if (snapshot.isRunning()) running.insert(snapshot.worktreeID);
    }
    if (running == runningWorktreeIDs_) return;
    runningWorktreeIDs_ = std::move(running);
    emit runningWorktreeIDsChanged();
}

} // namespace tandril
