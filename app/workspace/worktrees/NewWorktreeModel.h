#pragma once

// The state of one new-worktree sheet: the form's fields with their defaults, the checks the
// form must pass, the request handed to git, and afterwards the Brakel setup run in the new
// worktree (plan, streamed output, cancel, retry, outcome). Main thread only; one `changed()`
// per change of any property, never for an assignment of the value already held. The setup's
// output is taken in batches, at most one a frame, each with one `changed()`.

#include "app/concurrency/Task.h"
#include "app/ui/FrameThrottle.h"
#include "app/workspace/worktrees/NewWorktreeDestination.h"
#include "app/workspace/worktrees/WorktreeSetupRowState.h"
#include "core/ExecutionPlan.h"
#include "core/WorktreeCreationRequest.h"
#include "services/plans/ExecutionPlanRunner.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tandril {

class SetupOutputQueue;

class NewWorktreeModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { newBranch, existingBranch };
    enum class Phase { form, running, summary };
    enum class SetupOutcome { completed, partialFailure, cancelled };

    // Creates the worktree (blocking, on the worker pool) and gives its path, or throws the
    // git service's error; a stop may throw CancellationError.
    using CreateOperation = std::function<std::string(const WorktreeCreationRequest&, std::stop_token)>;
    // The window's follow-up on the main thread (tip, usage signal, refresh); the model waits
    // for the returned task.
    using CreatedFollowUp = std::function<Task(const std::string& path)>;

    // Output kept per step: once it is longer than this many UTF-8 bytes, only its last this
    // many characters stay.
    static constexpr std::size_t streamedOutputLimit = 65536;
    // The hard memory bound inside that rule: bytes that form no characters cannot grow it.
    static constexpr std::size_t streamedOutputByteLimit = 4 * streamedOutputLimit;

    // Where a step's streamed text stands: `stream` names this run of text (a retry that
    // cleared it starts another), `appendedBytes` counts every byte appended to it so far, so
    // that a view that showed it up to some count appends only the rest.
    struct OutputMark {
        std::uint64_t stream = 0;
        std::size_t appendedBytes = 0;
        bool operator==(const OutputMark&) const = default;
    };

    NewWorktreeModel(NewWorktreeDestination destination, ExecutionPlanRunner runner, QObject* parent = nullptr);
    ~NewWorktreeModel() override;

    static QString modeTitle(Mode mode);

    const NewWorktreeDestination& destination() const { return destination_; }
    Phase phase() const { return phase_; }
    Mode mode() const { return mode_; }
    const std::string& newBranchName() const { return newBranchName_; }
    const std::string& startingPoint() const { return startingPoint_; }
    const std::optional<std::string>& selectedReferenceID() const { return selectedReferenceID_; }
    const std::string& existingWorktreeName() const { return existingWorktreeName_; }
    bool runSetup() const { return runSetup_; }
    const BrakelConfigurationLoad& brakelConfigurationLoad() const { return brakelConfigurationLoad_; }
    const std::optional<QString>& formError() const { return formError_; }
    bool isCreatingGitWorktree() const { return isCreatingGitWorktree_; }
    bool isRunningSetup() const { return isRunningSetup_; }
    const std::optional<std::string>& createdWorktreePath() const { return createdWorktreePath_; }
    const std::vector<ExecutionStepResult>& stepResults() const { return stepResults_; }
    const std::optional<Uuid>& selectedStepID() const { return selectedStepID_; }
    const std::map<Uuid, std::string>& streamedOutputByStepID() const { return streamedOutputByStepID_; }
    bool setupWasCancelled() const { return setupWasCancelled_; }
    const std::optional<Task>& operationTask() const { return operationTask_; }

    void setMode(Mode mode);
    void setNewBranchName(std::string name);
    void setStartingPoint(std::string startingPoint);
    void setExistingWorktreeName(std::string name);
    void setRunSetup(bool runSetup);
    void setSelectedStepID(std::optional<Uuid> stepID);

    void generateBranchName();
    void selectReference(const WorktreeReference& reference);
    // A fresh read of the configuration; ignored unless the form shows and nothing runs.
    void applyConfigurationLoad(const BrakelConfigurationLoad& load);
    void startCreation(CreateOperation onCreate, CreatedFollowUp onWorktreeCreated);

    std::string destinationPath() const;
    std::optional<QString> validationMessage() const;
    std::optional<WorktreeCreationRequest> creationRequest() const;
    const WorktreeReference* selectedReference() const;

    // Setup.
    void performSetup(const std::string& worktreePath, std::optional<std::vector<ExecutionStepResult>> earlierResults);
    void cancelSetup();
    void retrySetup();
    bool canRetrySetup() const;
    SetupOutcome setupOutcome() const;
    std::string selectedStepOutput() const;
    std::optional<WorktreeSetupRowState> setupRowState() const;
    void recordStepResults(std::vector<ExecutionStepResult> results);
    void appendOutput(const ExecutionOutputEvent& event);
    std::optional<OutputMark> outputMark(const Uuid& stepID) const;
    // The most setup output that ever waited for the main thread at once, in bytes.
    std::size_t largestPendingOutputBytes() const;

    // The bootstrap commands of the current load (none unless it is loaded).
    std::vector<BrakelBootstrapCommand> bootstrapCommands() const;
    // The kept tail of a step's output: at most `streamedOutputLimit` characters (and
    // `streamedOutputByteLimit` bytes), starting at a character, never inside one.
    static std::string boundedOutput(std::string text);

signals:
    void changed();

private:
    template <class T>
    void assign(T& field, T value);
    bool setupWillRun() const;
    void finishSetup(const Task& task, const ExecutionPlanResult& result);
    // Takes what the runner's output queue holds into the model, with one announcement.
    void deliverQueuedOutput();
    void applyOutput(const Uuid& stepID, const std::string& text);

    NewWorktreeDestination destination_;
    Phase phase_ = Phase::form;
    Mode mode_ = Mode::newBranch;
    std::string newBranchName_;
    std::string startingPoint_;
    std::optional<std::string> selectedReferenceID_;
    std::string existingWorktreeName_;
    bool runSetup_ = false;
    BrakelConfigurationLoad brakelConfigurationLoad_;
    std::optional<QString> formError_;
    bool isCreatingGitWorktree_ = false;
    bool isRunningSetup_ = false;
    std::optional<std::string> createdWorktreePath_;
    std::vector<ExecutionStepResult> stepResults_;
    std::optional<Uuid> selectedStepID_;
    std::map<Uuid, std::string> streamedOutputByStepID_;
    std::map<Uuid, OutputMark> outputMarks_;
    std::uint64_t nextOutputStream_ = 1;
    std::shared_ptr<SetupOutputQueue> outputQueue_;
    // Streamed output reaches the model at most once a frame.
    FrameThrottle outputThrottle_;
    bool setupWasCancelled_ = false;
    std::optional<Task> operationTask_;
    std::optional<ExecutionPlan> plan_;
    ExecutionPlanRunner runner_;
};

} // namespace tandril
