#pragma once

// The model behind the onboarding view: loads the repository suggestions once, preselects those
// with agent chats, and hands the ticked folders to the import when the user adds them. How
// suggestions are found and how folders are imported reach it as operations.

#include "app/concurrency/Task.h"
#include "app/shell/ActivationTelemetry.h"
#include "services/suggestions/RepositorySuggestion.h"

#include <QObject>

#include <functional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class RepositorySuggestionsModel : public QObject {
    Q_OBJECT
public:
    struct State {
        enum class Kind { idle, loading, loaded };
        Kind kind = Kind::idle;
        std::vector<RepositorySuggestion> suggestions; // when loaded

        bool operator==(const State&) const = default;
    };

    // Blocking, run off the main thread; throws CancellationError when stopped.
    using LoadSuggestions = std::function<std::vector<RepositorySuggestion>(std::stop_token)>;
    using RecordSignal = std::function<void(ActivationTelemetry::Signal, const UsagePayload&)>;
    // Imports folders on the main thread and calls `done` when all imports have ended.
    using AddRepositories = std::function<void(const std::vector<std::string>& folders, std::function<void()> done)>;

    RepositorySuggestionsModel(LoadSuggestions loadSuggestions, RecordSignal recordSignal, QObject* parent = nullptr);
    ~RepositorySuggestionsModel() override;

    const State& state() const { return state_; }
    const std::set<std::string>& selectedIDs() const { return selectedIDs_; }
    bool isAdding() const { return isAdding_; }

    // Loads while idle; later calls do nothing.
    void loadIfNeeded();
    // Stops a running load; it has no answer, so the model is idle again and loads when asked.
    void cancelLoading();
    // The loaded suggestions whose id is ticked, in list order.
    std::vector<RepositorySuggestion> selectedSuggestions() const;
    void toggleSelection(const RepositorySuggestion& suggestion);
    // Adds the ticked suggestions' folders in list order; nothing while nothing is ticked or an
    // add runs.
    void addSelectedRepositories(const AddRepositories& add);

    static UsagePayload shownPayload(const std::vector<RepositorySuggestion>& suggestions);
    static UsagePayload addedPayload(const std::vector<RepositorySuggestion>& added, std::size_t suggestionCount);

signals:
    void changed();

private:
    void setState(State state);
    void setSelectedIDs(std::set<std::string> ids);
    void setAdding(bool adding);

    LoadSuggestions loadSuggestions_;
    RecordSignal recordSignal_;
    State state_;
    std::set<std::string> selectedIDs_;
    bool isAdding_ = false;
    Task loadTask_ = Task::finished();
};

} // namespace tandril
