/*
 * Turns a list of tasks into a column of run cards and keeps both in step. The two setters store
 * their argument in inputs_ first and then derive card contents from it through cardInputs, so
 * new, updated and compared cards follow the same rules. setInputs may add, drop or update cards,
 * while setCommandRuns leaves the set of cards alone. The cards_ map finds a card by task id, and
 * cardsLayout_ holds the order on screen.
 */
#include "app/workspace/commands/TaskLibrarySection.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/workspace/commands/KeyedWidgets.h"
#include "app/workspace/commands/LibraryText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tandril {

TaskLibrarySection::TaskLibrarySection(Inputs inputs, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, namedColor(QStringLiteral("TaskSectionDivider")));
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);
    auto* header = new QHBoxLayout;
    header->addWidget(libraryLabel(appText("tasksTitle"), 13, QFont::DemiBold, QColor(), this));
    header->addStretch(1);
    count_ = libraryLabel(QString(), 11, QFont::Normal, SharedColors::secondaryText(), this);
    header->addWidget(count_);
    layout->addLayout(header);
    cardsLayout_ = new QVBoxLayout;
    cardsLayout_->setSpacing(8);
    layout->addLayout(cardsLayout_);
    // Comes last because it writes to count_ and fills cardsLayout_, which must both exist by now.
    setInputs(std::move(inputs));
}

CommandRunCard::Inputs TaskLibrarySection::cardInputs(const DiscoveredTask& task, const Inputs& inputs)
{
    CommandRunCard::Inputs card;
    // The id is built from task.id(), and the same id is the key looked up in commandRuns below.
    card.command = RunnableCommand(RunnableCommand::ID::discoveredTask(task.id()), task.name, task.command);
    card.detail = QString::fromStdString(task.detail());
    card.detailUsesMonospacedFont = !task.hasDescription();
    card.placesDetailBelowHeader = true;
    card.runnerBadge = QString::fromStdString(std::string(rawValue(task.runner)));
    card.backgroundColor = namedColor(QStringLiteral("TaskCardBackground"));
    card.worktree = inputs.worktree;
    // A task without an entry keeps the default run of a fresh Inputs.
    if (auto run = inputs.commandRuns.find(card.command.id); run != inputs.commandRuns.end()) card.run = run->second;
    // The callbacks hold copies of the function and the task, so they stay valid after inputs_ is
    // replaced.
    card.onRun = [callback = inputs.onRunTask, task] { callback(task); };
    card.onStop = [callback = inputs.onStopTask, task] { callback(task); };
    card.onToggleConsole = [callback = inputs.onToggleTaskConsole, task] { callback(task); };
    return card;
}

void TaskLibrarySection::setInputs(Inputs inputs)
{
    inputs_ = std::move(inputs);
    count_->setText(appText("tasksDetectedCount",
                            {static_cast<std::int64_t>(inputs_.tasks.size())}));
    // The functions passed here give the key, make a card, update one and remove one. Two of them
    // read inputs_, so it has to be assigned before this call.
    cards_ = reconcileKeyedWidgets(
        *cardsLayout_, cards_, inputs_.tasks, [](const DiscoveredTask& task) { return task.id(); },
        [this](const DiscoveredTask& task) { return new CommandRunCard(cardInputs(task, inputs_), this); },
        [this](CommandRunCard* card, const DiscoveredTask& task) { card->setInputs(cardInputs(task, inputs_)); },
        [](CommandRunCard* card) { delete card; });
}

void TaskLibrarySection::setCommandRuns(std::unordered_map<RunnableCommand::ID, CommandRunSnapshot> runs)
{
    inputs_.commandRuns = std::move(runs);
    for (const auto& task : inputs_.tasks) {
        auto* shown = card(task.id());
        if (!shown) continue;
        auto next = cardInputs(task, inputs_);
        // Comparing the run is enough: the other fields come from the tasks and worktree in
        // inputs_, which this method does not change.
        if (next.run != shown->inputs().run) shown->setInputs(std::move(next));
    }
}

CommandRunCard* TaskLibrarySection::card(const DiscoveredTask::ID& id) const
{
    const auto found = cards_.find(id);
    return found == cards_.end() ? nullptr : found->second;
}

// Walks the layout rather than cards_, because an unordered map would lose the order on screen.
// Layout items that are not cards fail the cast and are passed over.
std::vector<CommandRunCard*> TaskLibrarySection::cards() const
{
    std::vector<CommandRunCard*> result;
    for (int i = 0; i < cardsLayout_->count(); ++i) {
        if (auto* card = dynamic_cast<CommandRunCard*>(cardsLayout_->itemAt(i)->widget())) result.push_back(card);
    }
    return result;
}

} // namespace tandril
