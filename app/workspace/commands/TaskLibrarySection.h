#pragma once

// The tasks discovered in the selected worktree: a divider, the title with the number of
// tasks, and one run card per task (keyed by runner and name, so a run stays with its task
// across rediscovery). The library disables it while discovery has not finished.

#include "app/workspace/commands/CommandRunCard.h"
#include "core/DiscoveredTask.h"

#include <QWidget>

#include <functional>
#include <unordered_map>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace tandril {

class TaskLibrarySection : public QWidget {
public:
    struct Inputs {
        std::vector<DiscoveredTask> tasks;
        WorktreeSnapshot worktree;
        std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> commandRuns;
        std::function<void(const DiscoveredTask&)> onRunTask = [](const DiscoveredTask&) {};
        std::function<void(const DiscoveredTask&)> onStopTask = [](const DiscoveredTask&) {};
        std::function<void(const DiscoveredTask&)> onToggleTaskConsole = [](const DiscoveredTask&) {};
    };

    // The card of one task.
    static CommandRunCard::Inputs cardInputs(const DiscoveredTask& task, const Inputs& inputs);

    explicit TaskLibrarySection(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    // New runs alone: only the cards whose run changed are updated.
    void setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs);

    QLabel* countLabel() const { return count_; }
    CommandRunCard* card(const DiscoveredTask::ID& id) const;
    std::vector<CommandRunCard*> cards() const;

private:
    Inputs inputs_;
    QLabel* count_;
    QVBoxLayout* cardsLayout_;
    std::unordered_map<DiscoveredTask::ID, CommandRunCard*> cards_;
};

} // namespace tandril
