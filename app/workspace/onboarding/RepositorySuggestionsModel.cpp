/*
 * Holds the load state, the ticked ids and the adding flag behind the onboarding list, and
 * announces each real change through one signal. A load goes from idle to loading and ends either
 * loaded, with some rows ticked and a telemetry signal sent, or back at idle when it was stopped
 * or gave no value. Adding reads the ticked rows in list order, raises the flag, and hands their
 * folders to the caller's import, whose completion lowers the flag again. The setters skip equal
 * values, so listeners are not woken for nothing.
 */
#include "app/workspace/onboarding/RepositorySuggestionsModel.h"

#include "app/concurrency/Background.h"

#include <QPointer>

namespace tandril {

namespace {

// Caps the ticks set by a load, not those the user sets: of seven suggestions with chats, the
// first five in list order start ticked.
constexpr std::size_t preselectedLimit = 5;

ActivationTelemetry::SuggestionFacts factsOf(const RepositorySuggestion& suggestion)
{
    ActivationTelemetry::SuggestionFacts facts;
    facts.worktreeCount = suggestion.worktreeCount;
    facts.chatCount = suggestion.chatCount;
    for (auto source : suggestion.sources) {
        switch (source) {
        case RepositorySuggestion::Source::claude: facts.sources.insert(ActivationTelemetry::SuggestionSource::claude); break;
        case RepositorySuggestion::Source::codex: facts.sources.insert(ActivationTelemetry::SuggestionSource::codex); break;
        case RepositorySuggestion::Source::copilot: facts.sources.insert(ActivationTelemetry::SuggestionSource::copilot); break;
        case RepositorySuggestion::Source::developerFolder:
            facts.sources.insert(ActivationTelemetry::SuggestionSource::developerFolder);
            break;
        }
    }
    return facts;
}

std::vector<ActivationTelemetry::SuggestionFacts> factsOf(const std::vector<RepositorySuggestion>& suggestions)
{
    std::vector<ActivationTelemetry::SuggestionFacts> facts;
    for (const auto& suggestion : suggestions) facts.push_back(factsOf(suggestion));
    return facts;
}

} // namespace

RepositorySuggestionsModel::RepositorySuggestionsModel(LoadSuggestions loadSuggestions, RecordSignal recordSignal,
                                                       QObject* parent)
    : QObject(parent), loadSuggestions_(std::move(loadSuggestions)), recordSignal_(std::move(recordSignal))
{
}

RepositorySuggestionsModel::~RepositorySuggestionsModel()
{
    loadTask_.cancel();
}

UsagePayload RepositorySuggestionsModel::shownPayload(const std::vector<RepositorySuggestion>& suggestions)
{
    return ActivationTelemetry::repositorySuggestionsShownPayload(factsOf(suggestions));
}

UsagePayload RepositorySuggestionsModel::addedPayload(const std::vector<RepositorySuggestion>& added,
                                                      std::size_t suggestionCount)
{
    return ActivationTelemetry::repositorySuggestionsAddedPayload(factsOf(added),
                                                                  static_cast<std::int64_t>(suggestionCount));
}

void RepositorySuggestionsModel::setState(State state)
{
    if (state == state_) return;
    state_ = std::move(state);
    emit changed();
}

void RepositorySuggestionsModel::setSelectedIDs(std::set<std::string> ids)
{
    if (ids == selectedIDs_) return;
    selectedIDs_ = std::move(ids);
    emit changed();
}

void RepositorySuggestionsModel::setAdding(bool adding)
{
    if (adding == isAdding_) return;
    isAdding_ = adding;
    emit changed();
}

void RepositorySuggestionsModel::loadIfNeeded()
{
    if (state_.kind != State::Kind::idle) return;
    setState({State::Kind::loading, {}});
    // A fresh task for each load, copied into the callback below, lets a late result be told apart
    // from the load that is current by then.
    loadTask_ = Task();
    const Task task = loadTask_;
    std::function<std::vector<RepositorySuggestion>(std::stop_token)> work = loadSuggestions_;
    runInBackground<std::vector<RepositorySuggestion>>(
        this, work,
        [this, task](Outcome<std::vector<RepositorySuggestion>> outcome) {
            // After cancelLoading has put another task in loadTask_, an old result must not
            // overwrite the state, which may already belong to a newer load.
            if (!(task == loadTask_)) return;
            // A stopped load has no answer: the model may load again when it is shown again.
            if (task.isCancelled() || !outcome.value) {
                setState({});
                return;
            }
            auto suggestions = std::move(*outcome.value);
            std::set<std::string> preselected;
            for (const auto& suggestion : suggestions) {
                if (preselected.size() == preselectedLimit) break;
                if (suggestion.chatCount >= 1) preselected.insert(suggestion.id());
            }
            // Built before the suggestions are moved into the state, as the moved-from vector can
            // no longer be relied on.
            const auto payload = shownPayload(suggestions);
            // The state goes first, so a listener that runs between the two changes sees the
            // loaded rows with the earlier ticks.
            setState({State::Kind::loaded, std::move(suggestions)});
            setSelectedIDs(std::move(preselected));
            if (recordSignal_) recordSignal_(ActivationTelemetry::Signal::repositorySuggestionsShown, payload);
        },
        WorkPriority::userInitiated, task);
}

void RepositorySuggestionsModel::cancelLoading()
{
    if (state_.kind != State::Kind::loading) return;
    loadTask_.cancel();
    // Replacing the task as well as cancelling it makes the pending callback fail its comparison,
    // so it cannot reset a load started in the meantime.
    loadTask_ = Task::finished();
    setState({});
}

std::vector<RepositorySuggestion> RepositorySuggestionsModel::selectedSuggestions() const
{
    std::vector<RepositorySuggestion> selected;
    if (state_.kind != State::Kind::loaded) return selected;
    for (const auto& suggestion : state_.suggestions) {
        if (selectedIDs_.count(suggestion.id())) selected.push_back(suggestion);
    }
    return selected;
}

void RepositorySuggestionsModel::toggleSelection(const RepositorySuggestion& suggestion)
{
    auto ids = selectedIDs_;
    // erase returns 0 when the id was not ticked, and only then is it inserted. Working on a copy
    // lets the setter compare old and new ids and emit the change.
    if (!ids.erase(suggestion.id())) ids.insert(suggestion.id());
    setSelectedIDs(std::move(ids));
}

void RepositorySuggestionsModel::addSelectedRepositories(const AddRepositories& add)
{
    const auto selected = selectedSuggestions();
    if (selected.empty() || isAdding_) return;
    // Raised before the import is called: if done ran within that call, raising the flag
    // afterwards would leave it set for good.
    setAdding(true);
    if (recordSignal_) {
        recordSignal_(ActivationTelemetry::Signal::repositorySuggestionsAdded,
                      addedPayload(selected, state_.suggestions.size()));
    }
    std::vector<std::string> folders;
    for (const auto& suggestion : selected) folders.push_back(suggestion.path);
    // The import may outlive this model, so its completion goes through a guarded pointer and does
    // nothing once the model is gone.
    QPointer<RepositorySuggestionsModel> self(this);
    add(folders, [self] {
        if (self) self->setAdding(false);
    });
}

} // namespace tandril
