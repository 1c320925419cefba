/*
 * Holds the choices of one new-worktree sheet and takes them through three phases: form, running
 * and summary. The fields are checked against the repository's references and the disk, turned
 * into a branch operation with a path, and handed to a worker. Once the worktree exists and the
 * caller's follow-up has finished, the configuration's bootstrap commands run as a plan, or the
 * summary comes at once if there is nothing to run. Output travels from the worker through a
 * shared queue and step results through posted calls, so fields change on the main thread. One
 * operation task spans creation and setup, so cancelling it reaches whichever is running.
 */
#include "app/workspace/worktrees/NewWorktreeModel.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/workspace/worktrees/SetupOutputQueue.h"
#include "app/workspace/worktrees/WorktreeNameRules.h"
#include "core/PathForm.h"
#include "core/UnicodeText.h"
#include "core/WorktreeNameGenerator.h"

#include <QPointer>

#include <filesystem>
#include <set>
#include <system_error>

namespace tandril {

namespace {

std::string trimmed(std::string_view text) { return trimmingWhitespaceAndNewlines(text); }

// A configuration that is not loaded counts as having no commands, so setup is neither offered nor
// run for it.
bool hasBootstrapCommands(const BrakelConfigurationLoad& load)
{
    const auto* loaded = load.loaded();
    return loaded && !loaded->configuration.bootstrapCommands().empty();
}

// The size test keeps the root: "/a//" becomes "/a", but "/" stays "/" instead of turning empty.
std::string withoutTrailingSlashes(std::string path)
{
    while (path.size() >= 2 && path.back() == '/') path.pop_back();
    return path;
}

// Links resolved, standardized, without a trailing "/".
std::string canonicalFolder(std::string_view path) { return withoutTrailingSlashes(resolvingSymlinks(path)); }

// The last component stays as written: only the folders above it are followed through links,
// so a link named like the new folder is judged where it stands.
std::string canonicalCandidate(const std::string& path)
{
    const std::string trimmedPath = withoutTrailingSlashes(path);
    const std::string parent = resolvingSymlinks(deletingLastPathComponent(trimmedPath));
    return withoutTrailingSlashes(standardizePath(appendingPath(parent, lastPathComponent(trimmedPath))));
}

// The link test looks at the entry itself, so a link whose target is gone still occupies the name.
// The error code keeps an unreadable path from throwing.
bool entryExists(const std::string& path)
{
    std::error_code error;
    return somethingExists(path) || std::filesystem::is_symlink(path, error);
}

// The two endings that a retry clears and that make a retry possible at all.
bool isFailedOrCancelled(const ExecutionStepStatus& status)
{
    return std::holds_alternative<ExecutionStepFailed>(status) ||
           std::holds_alternative<ExecutionStepCancelled>(status);
}

} // namespace

// The queue is shared because the runner's output callback keeps its own reference: a chunk that
// arrives after the model is gone still has a queue to go into. The throttle's callback empties
// that queue on the main thread.
NewWorktreeModel::NewWorktreeModel(NewWorktreeDestination destination, ExecutionPlanRunner runner, QObject* parent)
    : QObject(parent), destination_(std::move(destination)),
      outputQueue_(std::make_shared<SetupOutputQueue>(streamedOutputByteLimit, &NewWorktreeModel::boundedOutput)),
      outputThrottle_([this] { deliverQueuedOutput(); }, this), runner_(std::move(runner))
{
    const auto& preparation = destination_.preparation;
    startingPoint_ = preparation.defaultStartingPoint;
    brakelConfigurationLoad_ = preparation.brakelConfiguration;
    // Setup starts switched on whenever there are commands to run; the user opts out.
    runSetup_ = hasBootstrapCommands(brakelConfigurationLoad_);

    // Prefer a branch that can be checked out here: any remote one, or a local one that no
    // worktree holds.
    const WorktreeReference* chosen = nullptr;
    for (const auto& reference : preparation.references) {
        if (reference.kind == WorktreeReferenceKind::remote || !reference.checkedOutWorktreePath) {
            chosen = &reference;
            break;
        }
    }
    // Reached only when each reference is a local branch held by some worktree. Selecting the
    // first one anyway lets validationMessage say where it is checked out, instead of asking for a
    // selection.
    if (!chosen && !preparation.references.empty()) chosen = &preparation.references.front();
    if (chosen) {
        selectedReferenceID_ = chosen->id();
        existingWorktreeName_ = WorktreeNameRules::suggestedFolderName(*chosen);
    }
    // Comes last because the generated name takes its prefix from the configuration load stored
    // above. Other repositories start with an empty branch name.
    if (destination_.repository.isBrakel()) generateBranchName();
}

NewWorktreeModel::~NewWorktreeModel() = default;

QString NewWorktreeModel::modeTitle(Mode mode)
{
    return mode == Mode::newBranch ? appText("branchNewMode")
                                   : appText("branchExistingMode");
}

template <class T>
void NewWorktreeModel::assign(T& field, T value)
{
    // Without this test, a view that writes its text back on changed() could set off an endless
    // round of signals. The field is stored before the signal, so slots read the new value; a
    // caller that assigns several fields in a row lets slots see the states in between.
    if (field == value) return;
    field = std::move(value);
    emit changed();
}

void NewWorktreeModel::setMode(Mode mode) { assign(mode_, mode); }
void NewWorktreeModel::setNewBranchName(std::string name) { assign(newBranchName_, std::move(name)); }
void NewWorktreeModel::setStartingPoint(std::string startingPoint) { assign(startingPoint_, std::move(startingPoint)); }
void NewWorktreeModel::setExistingWorktreeName(std::string name) { assign(existingWorktreeName_, std::move(name)); }
void NewWorktreeModel::setRunSetup(bool runSetup) { assign(runSetup_, runSetup); }
void NewWorktreeModel::setSelectedStepID(std::optional<Uuid> stepID) { assign(selectedStepID_, std::move(stepID)); }

// Replaces the current branch name with a generated one that avoids both the listed references and
// the entries already in the destination folder.
void NewWorktreeModel::generateBranchName()
{
    const auto& preparation = destination_.preparation;
    std::set<std::string> taken;
    for (const auto& reference : preparation.references) taken.insert(reference.name);
    // An unreadable folder only takes nothing.
    std::error_code error;
    // Both opening and stepping report through the error code, so a missing or unreadable folder
    // ends the loop rather than throwing out of the constructor.
    for (std::filesystem::directory_iterator entries(preparation.destinationDirectoryPath, error), end;
         !error && entries != end; entries.increment(error)) {
        // Folder names count too, because in a Brakel repository the generated part becomes the
        // name of the worktree's folder.
        taken.insert(entries->path().filename().string());
    }
    const std::string generated = BrakelWorktreeNameGenerator::generate(taken);
    std::optional<std::string> prefix;
    if (const auto* loaded = brakelConfigurationLoad_.loaded()) prefix = loaded->configuration.normalizedBranchPrefix();
    // With the prefix "team" and the generated name "oak" the branch is "team/oak";
    // destinationPath later uses only "oak". Without a prefix the generated name stands alone.
    setNewBranchName(prefix ? *prefix + "/" + generated : generated);
}

// The pointer leads into the model's own reference list, so it must not outlive the model. Null
// means that nothing is selected or that the stored ID matches no listed reference.
const WorktreeReference* NewWorktreeModel::selectedReference() const
{
    if (!selectedReferenceID_) return nullptr;
    for (const auto& reference : destination_.preparation.references) {
        if (reference.id() == *selectedReferenceID_) return &reference;
    }
    return nullptr;
}

void NewWorktreeModel::selectReference(const WorktreeReference& reference)
{
    // The old suggestion has to be worked out before the ID changes, since selectedReference()
    // answers for the new branch afterwards.
    const WorktreeReference* previous = selectedReference();
    const std::optional<std::string> previousSuggestion =
        previous ? std::optional(WorktreeNameRules::suggestedFolderName(*previous)) : std::nullopt;
    assign(selectedReferenceID_, std::optional(reference.id()));
    // A folder name the user typed stays; only a suggestion follows the branch.
    if (!existingWorktreeName_.empty() && (!previousSuggestion || existingWorktreeName_ != *previousSuggestion)) return;
    // Looked up again in the list rather than taken from the argument: a reference that is not
    // listed leaves the folder name empty.
    const WorktreeReference* current = selectedReference();
    setExistingWorktreeName(current ? WorktreeNameRules::suggestedFolderName(*current) : std::string());
}

void NewWorktreeModel::applyConfigurationLoad(const BrakelConfigurationLoad& load)
{
    // A reload must not change the commands once creation has begun, because the decision to run
    // setup and the plan are both drawn from this load.
    if (phase_ != Phase::form || isCreatingGitWorktree_ || isRunningSetup_) return;
    if (load == brakelConfigurationLoad_) return;
    const bool hadCommands = hasBootstrapCommands(brakelConfigurationLoad_);
    brakelConfigurationLoad_ = load;
    const bool hasCommands = hasBootstrapCommands(load);
    // Setup is switched on only when commands appear where there were none. If the user turned it
    // off with two commands and a reload brings three, it stays off. The fields are written
    // directly, so the whole reload gives one signal.
    if (!hadCommands && hasCommands) runSetup_ = true;
    if (!hasCommands) runSetup_ = false;
    emit changed();
}

// Builds the path from the untouched base folder and the trimmed name. It checks nothing;
// validationMessage judges the result.
std::string NewWorktreeModel::destinationPath() const
{
    std::string folder;
    if (mode_ == Mode::existingBranch) {
        folder = trimmed(existingWorktreeName_);
    } else if (!destination_.repository.isBrakel()) {
        folder = trimmed(newBranchName_); // "/" in a branch name makes nested folders
    } else {
        // Only the generated part names the folder, not the configured prefix.
        const std::string name = trimmed(newBranchName_);
        // Trailing slashes are skipped first, so that the last part is not empty. For "team/oak/"
        // the end moves from 9 to 8, the slash is found at 4, and characters 5 to 7 give "oak". A
        // name of slashes alone brings the end to 0, where the search is skipped because end - 1
        // would wrap around.
        std::size_t end = name.size();
        while (end > 0 && name[end - 1] == '/') --end;
        const auto slash = end == 0 ? std::string::npos : name.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        folder = name.substr(begin, end - begin);
    }
    std::string base = destination_.preparation.destinationDirectoryPath;
    // Without a folder name the path is the base itself, which validationMessage refuses as a
    // destination.
    if (folder.empty()) return withoutTrailingSlashes(base);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // The base has lost its slashes by now, so a base of "/" joins as "/oak" and not "//oak".
    return withoutTrailingSlashes(base + "/" + folder);
}

// Returns the first problem found, with the field checks ahead of those that read the disk. No
// message means either that the form passes or that work is under way, so callers who need to tell
// these apart must test the flags themselves.
std::optional<QString> NewWorktreeModel::validationMessage() const
{
    if (isCreatingGitWorktree_ || isRunningSetup_) return std::nullopt;
    const auto& references = destination_.preparation.references;
    // Remote references are left out on purpose: a remote branch of the same name does not stop a
    // local one from being created.
    auto localExists = [&references](const std::string& name) {
        for (const auto& reference : references) {
            if (reference.kind == WorktreeReferenceKind::local && reference.name == name) return true;
        }
        return false;
    };

    if (mode_ == Mode::existingBranch) {
        const WorktreeReference* reference = selectedReference();
        if (!reference) return appText("branchSelectionRequired");
        if (reference->checkedOutWorktreePath) {
            return appText("branchCheckedOutElsewhere",
                           {*reference->checkedOutWorktreePath});
        }
        const std::string folder = trimmed(existingWorktreeName_);
        if (folder.empty()) return appText("worktreeDirectoryRequired");
        if (!WorktreeNameRules::isValidFolderName(folder)) {
            return appText("worktreeDirectoryInvalid");
        }
        // Choosing a remote branch asks for a new local branch that tracks it, so that local name
        // must still be free.
        if (reference->kind == WorktreeReferenceKind::remote) {
            const std::string local = WorktreeNameRules::localBranchName(reference->name);
            if (localExists(local)) {
                return appText("worktreeBranchAlreadyExists", {local});
            }
        }
    } else {
        const std::string name = trimmed(newBranchName_);
        if (name.empty()) return appText("branchNameRequired");
        if (!WorktreeNameRules::isValidBranchName(name)) return appText("branchNameInvalid");
        if (trimmed(startingPoint_).empty()) {
            return appText("branchStartingPointRequired");
        }
        if (localExists(name)) {
            return appText("worktreeBranchAlreadyExists", {name});
        }
    }

    const std::string path = destinationPath();
    // Root and candidate are both resolved, so a root reached through a link still compares equal.
    // Resolving also catches links that lead out: with root "/w" and "/w/ext" linked to "/other",
    // the branch "ext/a" gives the candidate "/other/a", which is refused.
    const std::string root = canonicalFolder(destination_.preparation.destinationDirectoryPath);
    const std::string candidate = canonicalCandidate(path);
    if (candidate == root || !pathLiesWithin(candidate, root)) {
        return appText("worktreeDestinationOutsideRoot");
    }
    // A worktree placed inside git's common directory would mix its files with the repository's
    // own data.
    const std::string common = canonicalFolder(destination_.repository.location.gitCommonDirectoryPath);
    if (pathLiesWithin(candidate, common)) {
        return appText("worktreeDestinationIsBare");
    }
    // Asks about the path as written, which is the one creationRequest hands over.
    if (entryExists(path)) return appText("worktreeDestinationExists");
    return std::nullopt;
}

// Validates afresh on each call, so a request reflects the fields and the disk at that moment. The
// running flags are tested here because validationMessage stays silent while they are set.
std::optional<WorktreeCreationRequest> NewWorktreeModel::creationRequest() const
{
    if (isCreatingGitWorktree_ || isRunningSetup_ || validationMessage()) return std::nullopt;
    WorktreeBranchOperation operation;
    if (mode_ == Mode::newBranch) {
        operation = WorktreeBranchOperation::Create{trimmed(newBranchName_), trimmed(startingPoint_)};
    } else {
        const WorktreeReference* reference = selectedReference();
        if (!reference) return std::nullopt;
        if (reference->kind == WorktreeReferenceKind::remote) {
            // Tracking needs both names: the remote branch to follow and the local branch to make.
            operation = WorktreeBranchOperation::Track{reference->name, WorktreeNameRules::localBranchName(reference->name)};
        } else {
            operation = WorktreeBranchOperation::CheckoutExisting{reference->name};
        }
    }
    return WorktreeCreationRequest{std::move(operation), destinationPath()};
}

// Runs onCreate on a worker with a copy of the request, so later edits to the fields cannot alter
// it. If the form does not pass, nothing is called and no signal is sent.
void NewWorktreeModel::startCreation(CreateOperation onCreate, CreatedFollowUp onWorktreeCreated)
{
    const auto request = creationRequest();
    if (!request) return;
    assign(formError_, std::optional<QString>());
    assign(isCreatingGitWorktree_, true);

    Task task;
    operationTask_ = task; // an earlier task is let go, not cancelled
    Task creation;
    // The outer task stands for the whole operation and the inner one for this background call;
    // the link passes a cancel on to the call's stop token.
    task.onCancel([creation] { creation.cancel(); });
    QPointer<NewWorktreeModel> self(this);
    runInBackground<std::string>(
        this, [onCreate, request = *request](std::stop_token stop) { return onCreate(request, stop); },
        [this, self, task, onWorktreeCreated](Outcome<std::string> outcome) {
            if (!outcome.succeeded()) {
                assign(isCreatingGitWorktree_, false);
                // A cancelled creation returns to the form without an error text; other failures
                // show theirs.
                if (!isCancellation(outcome.error)) {
                    assign(phase_, Phase::form);
                    assign(formError_, std::optional(QString::fromStdString(describeError(outcome.error))));
                }
                task.finish();
                return;
            }
            // The sheet went away while git worked: nothing is recorded and nothing follows.
            if (task.isCancelled()) {
                task.finish();
                return;
            }
            const std::string path = *outcome.value;
            // The path is stored before the phase changes, so a slot that sees the running phase
            // can already read it.
            assign(createdWorktreePath_, std::optional(path));
            assign(isCreatingGitWorktree_, false);
            assign(phase_, Phase::running);
            // Decided once and captured, so switching setup off while the follow-up runs does not
            // change what comes after it.
            const bool willRunSetup = setupWillRun();
            assign(isRunningSetup_, willRunSetup);
            // A missing callback becomes a finished task, so both cases continue through the same
            // completion below.
            Task followUp = onWorktreeCreated ? onWorktreeCreated(path) : Task::finished();
            followUp.whenFinished([self, task, path, willRunSetup] {
                // The follow-up can outlast the model. The task is finished even then, so that
                // whoever waits for it is released.
                if (!self) {
                    task.finish();
                    return;
                }
                if (willRunSetup) {
                    // The task stays open here; finishSetup finishes it when the run ends.
                    self->performSetup(path, std::nullopt);
                } else {
                    self->assign(self->phase_, Phase::summary);
                    task.finish();
                }
            });
        },
        WorkPriority::userInitiated, creation);
}

// Setup ------------------------------------------------------------------------------------

bool NewWorktreeModel::setupWillRun() const { return runSetup_ && hasBootstrapCommands(brakelConfigurationLoad_); }

std::vector<BrakelBootstrapCommand> NewWorktreeModel::bootstrapCommands() const
{
    if (const auto* loaded = brakelConfigurationLoad_.loaded()) return loaded->configuration.bootstrapCommands();
    return {};
}

// Runs the plan on a worker and returns at once. Without earlier results it is a first run;
// retrySetup passes the recorded ones. The run's end arrives in finishSetup.
void NewWorktreeModel::performSetup(const std::string& worktreePath,
                                    std::optional<std::vector<ExecutionStepResult>> earlierResults)
{
    // The plan is built once and kept, because results, output and marks are keyed by its random
    // step IDs; a new plan for a retry would no longer match them.
    if (!plan_) {
        ExecutionPlan plan{Uuid::random(), {}};
        std::int64_t number = 0;
        for (const auto& command : bootstrapCommands()) {
            // Counted before use, so step titles start at 1.
            ++number;
            plan.steps.push_back(ExecutionStep{
                Uuid::random(),
                appText("brakelSetupStepTitle", {number, command.program}).toStdString(),
                ExecutionPayloadExecutable{command.program, command.args},
                ExecutionWorkingDirectoryAbsolute{worktreePath},
                ExecutionFailurePolicy::continueAfterFailure,
            });
        }
        plan_ = std::move(plan);
    }
    assign(isRunningSetup_, true);

    // The setup belongs to the current operation task; a retry makes a new one.
    if (!operationTask_) operationTask_ = Task();
    // A copy of the handle, so this run finishes the task it began with, even if operationTask_
    // has been replaced meanwhile.
    const Task task = *operationTask_;
    Task run;
    task.onCancel([run] { run.cancel(); });
    QPointer<NewWorktreeModel> self(this);
    // The output that came before a result list goes first, so the model sees both in order.
    auto onUpdate = [self](const std::vector<ExecutionStepResult>& results) {
        // The runner works on a worker thread, so the list is copied and posted. Whether the model
        // still exists is tested on the main thread, where it lives.
        detail::postToMainThread([self, results] {
            if (!self) return;
            self->deliverQueuedOutput();
            self->recordStepResults(results);
        });
    };
    // The reader never waits for the main thread: its chunks gather in the bounded queue, and
    // only the first of a batch wakes the main thread, which takes the batch a frame later.
    auto onOutput = [self, queue = outputQueue_](const ExecutionOutputEvent& event) {
        // The worker reaches the queue through the captured pointer and touches no member of the
        // model.
        if (!queue->push(event)) return;
        detail::postToMainThread([self] {
            if (self) self->outputThrottle_.request();
        });
    };
    // Deliveries of the callbacks are queued before the result, so they arrive first.
    runInBackground<ExecutionPlanResult>(
        this,
        [runner = runner_, plan = *plan_, earlierResults, onUpdate, onOutput](std::stop_token stop) {
            return runner.run(plan, earlierResults, onUpdate, onOutput, stop);
        },
        [this, task](Outcome<ExecutionPlanResult> outcome) {
            // A run that ended in an error has no value; an empty result stands in so that the
            // setup still reaches its summary.
            finishSetup(task, outcome.value.value_or(ExecutionPlanResult{}));
        },
        WorkPriority::userInitiated, run);
}

// Closes a run. The result serves only to find cancelled steps; the step results themselves come
// through recordStepResults.
void NewWorktreeModel::finishSetup(const Task& task, const ExecutionPlanResult& result)
{
    // The throttle may still be holding a batch for the next frame; taking it now puts the last
    // output into the model before the summary shows.
    deliverQueuedOutput();
    assign(isRunningSetup_, false);
    bool cancelled = task.isCancelled();
    for (const auto& step : result.steps) {
        if (std::holds_alternative<ExecutionStepCancelled>(step.status)) cancelled = true;
    }
    // Only ever set here, so a cancel already noted by cancelSetup is not undone by a result
    // without cancelled steps.
    if (cancelled) assign(setupWasCancelled_, true);
    assign(phase_, Phase::summary);
    // Finished last, so code waiting for the task finds the summary phase in place.
    task.finish();
}

// The flag is set at once, but the phase stays as it is until the stopped run comes back through
// finishSetup.
void NewWorktreeModel::cancelSetup()
{
    assign(setupWasCancelled_, true);
    if (operationTask_) operationTask_->cancel();
}

bool NewWorktreeModel::canRetrySetup() const
{
    for (const auto& result : stepResults_) {
        if (isFailedOrCancelled(result.status)) return true;
    }
    return false;
}

void NewWorktreeModel::retrySetup()
{
    if (!createdWorktreePath_ || !canRetrySetup()) return;
    assign(setupWasCancelled_, false);
    bool cleared = false;
    for (const auto& result : stepResults_) {
        if (!isFailedOrCancelled(result.status)) continue;
        // Dropping the mark makes the next output open a new stream number, which tells a view to
        // start over rather than append. Steps that succeeded keep their text and mark.
        outputMarks_.erase(result.id());
        // The erase stands on the left of the "||" so that it runs for each step; the other way
        // round, it would be skipped after the first success.
        cleared = streamedOutputByStepID_.erase(result.id()) > 0 || cleared;
    }
    if (cleared) emit changed();
    assign(phase_, Phase::running);
    // A retry needs its own task, since the earlier one has been finished or cancelled.
    Task task;
    operationTask_ = task;
    QPointer<NewWorktreeModel> self(this);
    detail::postToMainThread([self, task] {
        // The model may be destroyed or the retry cancelled before this posted call runs.
        // performSetup is not reached then, so the task has to be finished here.
        if (!self || task.isCancelled()) {
            task.finish();
            return;
        }
        if (self->createdWorktreePath_) self->performSetup(*self->createdWorktreePath_, self->stepResults_);
    });
}

// A cancel outranks a failure: with one failed and one cancelled step the outcome is cancelled. An
// empty result list without a cancel counts as completed.
NewWorktreeModel::SetupOutcome NewWorktreeModel::setupOutcome() const
{
    if (setupWasCancelled_) return SetupOutcome::cancelled;
    for (const auto& result : stepResults_) {
        if (std::holds_alternative<ExecutionStepFailed>(result.status)) return SetupOutcome::partialFailure;
    }
    return SetupOutcome::completed;
}

std::string NewWorktreeModel::selectedStepOutput() const
{
    if (!selectedStepID_) return {};
    const auto streamed = streamedOutputByStepID_.find(*selectedStepID_);
    // Streamed text wins because it grows while the step runs. Without it, the recorded standard
    // output and standard error are joined by a newline, which is left out when either is empty.
    if (streamed != streamedOutputByStepID_.end() && !streamed->second.empty()) return streamed->second;
    for (const auto& result : stepResults_) {
        if (result.id() != *selectedStepID_) continue;
        std::string text;
        for (const auto* part : {&result.standardOutput, &result.standardError}) {
            if (part->empty()) continue;
            if (!text.empty()) text += '\n';
            text += *part;
        }
        return text;
    }
    return {};
}

// No value means that no row is needed, which includes a setup that completed.
std::optional<WorktreeSetupRowState> NewWorktreeModel::setupRowState() const
{
    if (!createdWorktreePath_ || !hasBootstrapCommands(brakelConfigurationLoad_) || !runSetup_) return std::nullopt;
    // The phase is tested as well because a retry enters the running phase before performSetup
    // sets the flag.
    if (isRunningSetup_ || phase_ == Phase::running) return WorktreeSetupRowState::running;
    if (phase_ != Phase::summary) return std::nullopt;
    switch (setupOutcome()) {
    case SetupOutcome::completed:
        return std::nullopt;
    case SetupOutcome::partialFailure:
        return WorktreeSetupRowState::failed;
    case SetupOutcome::cancelled:
        return WorktreeSetupRowState::cancelled;
    }
    return std::nullopt;
}

void NewWorktreeModel::recordStepResults(std::vector<ExecutionStepResult> results)
{
    // Compared before the move, which leaves the argument without dependable content.
    const bool changedResults = results != stepResults_;
    stepResults_ = std::move(results);
    if (changedResults) emit changed();
    // A step is picked only while none is selected: the first running one, or else the first in
    // the list. An existing selection is left alone.
    if (selectedStepID_ || stepResults_.empty()) return;
    const ExecutionStepResult* pick = &stepResults_.front();
    for (const auto& result : stepResults_) {
        if (std::holds_alternative<ExecutionStepRunning>(result.status)) {
            pick = &result;
            break;
        }
    }
    setSelectedStepID(pick->id());
}

std::string NewWorktreeModel::boundedOutput(std::string text)
{
    // A character takes at least one byte, so a text this short cannot exceed the character limit
    // either.
    if (text.size() <= streamedOutputLimit) return text;
    // UTF-8 continuation bytes have the form 10xxxxxx. In "é", stored as C3 A9, only C3 counts as
    // a character.
    auto continues = [&text](std::size_t index) { return (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80; };
    // Counted back from the end by the first byte of each character.
    const std::size_t floor = text.size() > streamedOutputByteLimit ? text.size() - streamedOutputByteLimit : 0;
    std::size_t start = text.size();
    std::size_t characters = 0;
    // Stops at the character limit or the byte floor, whichever comes first. A text of 30000
    // three-byte characters has 90000 bytes and passes the quick test above, yet start reaches 0
    // and all of it is kept. Four bytes per character is the UTF-8 maximum, so the byte floor
    // never shortens well-formed text below the character limit.
    while (start > floor && characters < streamedOutputLimit) {
        --start;
        if (!continues(start)) ++characters;
    }
    // Cut by the byte bound: never begin inside a UTF-8 sequence.
    while (start < text.size() && continues(start)) ++start;
    return text.substr(start);
}

// Stores one chunk without a signal; the caller announces it, so that a batch of many chunks gives
// a single changed().
void NewWorktreeModel::applyOutput(const Uuid& stepID, const std::string& text)
{
    auto& stored = streamedOutputByStepID_[stepID];
    stored = boundedOutput(stored + text);
    auto [mark, created] = outputMarks_.try_emplace(stepID);
    // A mark is created on a step's first output or after a retry erased it, and takes the next
    // unused stream number.
    if (created) mark->second.stream = nextOutputStream_++;
    // Counts the bytes that arrived, not those kept: after chunks of 100 and 50 it stands at 150,
    // and it goes on growing once the stored text is being cut. A view that has shown 100
    // therefore knows that 50 are new.
    mark->second.appendedBytes += text.size();
    selectedStepID_ = stepID; // the console follows the step that writes
}

void NewWorktreeModel::appendOutput(const ExecutionOutputEvent& event)
{
    applyOutput(event.stepID, event.text);
    emit changed(); // every chunk counts, even an empty one
}

void NewWorktreeModel::deliverQueuedOutput()
{
    auto pieces = outputQueue_->take();
    // The throttle, a result update and the end of a run all call this, and the first one takes
    // the batch; the others find nothing and must not send a signal.
    if (pieces.empty()) return;
    for (const auto& piece : pieces) applyOutput(piece.stepID, piece.text);
    emit changed();
}

// Empty until the step has written something, and again after a retry has cleared it.
std::optional<NewWorktreeModel::OutputMark> NewWorktreeModel::outputMark(const Uuid& stepID) const
{
    const auto found = outputMarks_.find(stepID);
    if (found == outputMarks_.end()) return std::nullopt;
    return found->second;
}

std::size_t NewWorktreeModel::largestPendingOutputBytes() const { return outputQueue_->largestPendingBytes(); }

} // namespace tandril
