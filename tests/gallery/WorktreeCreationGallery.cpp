/*
 * Registers renderings of the new-worktree sheet in its phases, and of the repository page,
 * inspector and cleanup sheets. Most creation pictures start from `destination`, which supplies
 * made-up references and a configuration, and then either drive a sheet built by `sheet` or put
 * step results from `stepResults` straight into a model. Only the renderings based on `setupSheet`
 * run real setup processes. The repository pictures share `pageWorktrees` and `healthModel`, whose
 * paths, branch names and commit ids have to agree with each other. Models are QObjects and are
 * tied to the returned widget, so they live as long as the picture needs them.
 */
#include "gallery/Gallery.h"

#include "app/concurrency/Background.h"
#include "app/workspace/repositories/RepositoryCleanupSheet.h"
#include "app/workspace/repositories/RepositoryDetailView.h"
#include "app/workspace/repositories/RepositoryInspectorView.h"
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"
#include "app/workspace/worktrees/NewWorktreeSheet.h"
#include "core/PathForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>

namespace tandril::gallery {
namespace {

// Counts back from the present, so the ages shown don't depend on the day of the run. Fractions
// are allowed: 0.2 days is 17,280 seconds, or 4 hours 48 minutes.
Date daysAgo(double days)
{
    return Date(std::chrono::system_clock::now()) - std::chrono::duration<double>(days * 86'400);
}

// Handles events on this thread until the condition holds, so results from background work can
// arrive. After 5 seconds it returns without reporting the timeout, and the caller continues.
void pumpUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
}

// Three commands, a count that `stepResults` relies on to show three different states. They also
// cover different argument shapes: one plain argument, one that contains a space yet stays a
// single argument, and none.
BrakelConfigurationLoad configurationWithCommands()
{
    BrakelConfiguration configuration;
    configuration.branchPrefix = "team";
    configuration.bootstrap = BrakelConfiguration::Bootstrap{
        {{"npm", {"ci"}}, {"make", {"generate", "TARGET=dev build"}}, {"./scripts/seed-db", {}}}};
    return BrakelConfigurationLoad::Loaded{configuration};
}

// Builds the input of a `NewWorktreeModel` under the rendering's own folder. `brakel` decides
// whether the repository has that metadata and which configuration is the default.
NewWorktreeDestination destination(Context& context, bool brakel,
                                   std::optional<BrakelConfigurationLoad> load = std::nullopt)
{
    const std::string root = QDir(context.path("repos")).absolutePath().toStdString();
    // Creates the destination folder on disk; the repository folder itself is only named, not
    // created.
    QDir().mkpath(QString::fromStdString(root + "/worktrees"));
    RepositoryLocation location;
    location.projectRootPath = root + "/tandril";
    location.gitCommonDirectoryPath = root + "/tandril/.git";
    if (brakel) location.brakel = BrakelMetadata{};
    WorktreeCreationPreparation preparation;
    preparation.defaultStartingPoint = "main";
    preparation.destinationDirectoryPath = root + "/worktrees";
    // The third value is the worktree path of a branch that is checked out. `main` and
    // `feature/chat-index` are in use, `fix/sidebar-scroll` is free, and the remote branches have
    // no path.
    preparation.references = {{"main", WorktreeReferenceKind::local, root + "/tandril"},
                              {"feature/chat-index", WorktreeReferenceKind::local, root + "/worktrees/chat-index"},
                              {"fix/sidebar-scroll", WorktreeReferenceKind::local, std::nullopt},
                              {"origin/main", WorktreeReferenceKind::remote, std::nullopt},
                              {"origin/release/1.4", WorktreeReferenceKind::remote, std::nullopt}};
    // A given `load` wins, even when `brakel` is false. Without one, `brakel` selects the three
    // commands, and otherwise the load is default-constructed.
    preparation.brakelConfiguration = load ? *load : brakel ? configurationWithCommands() : BrakelConfigurationLoad{};
    return {Uuid::random(), Repository(Uuid::random(), "tandril", location), preparation, NewWorktreeInitialFocus::name};
}

// Makes a complete sheet that is not yet submitted. `onCreate` may stay null as long as the caller
// doesn't call `create()`.
std::unique_ptr<NewWorktreeSheet> sheet(Context& context, bool brakel, NewWorktreeModel::CreateOperation onCreate = nullptr,
                                        std::optional<BrakelConfigurationLoad> load = std::nullopt)
{
    auto model = std::make_unique<NewWorktreeModel>(
        destination(context, brakel, std::move(load)),
        ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}}; }));
    NewWorktreeSheet::Callbacks callbacks;
    callbacks.onCreate = onCreate;
    callbacks.onWorktreeCreated = [](const std::string&) { return Task::finished(); };
    // Copies the load out of the model while `model` is still valid, since the next statement
    // moves it away. The reader then gives the same answer for any argument.
    auto reader = [load = model->brakelConfigurationLoad()](const std::optional<std::string>&) { return load; };
    return std::make_unique<NewWorktreeSheet>(std::move(model), callbacks, reader, std::make_shared<FakeScheduler>());
}

// Makes one result for each bootstrap command without running anything. With three commands the
// statuses are succeeded, running, pending, or, when `finished`, succeeded, failed, succeeded. Any
// further command would count as succeeded.
std::vector<ExecutionStepResult> stepResults(NewWorktreeModel& model, bool finished)
{
    std::vector<ExecutionStepResult> results;
    int index = 0;
    for (const auto& command : model.bootstrapCommands()) {
        // The step gets a new id on every call. Output must therefore be addressed with an id from
        // the same list that was recorded in the model.
        ExecutionStep step{Uuid::random(), "Step " + std::to_string(index + 1) + ": " + command.program,
                           ExecutionPayloadExecutable{command.program, command.args},
                           ExecutionWorkingDirectoryAbsolute{"/tmp"}, ExecutionFailurePolicy::continueAfterFailure};
        ExecutionStepStatus status = ExecutionStepSucceeded{1.2};
        // One side is converted to the variant explicitly because the conditional operator finds
        // no common type for two different alternatives.
        if (index == 1) status = finished ? ExecutionStepStatus(ExecutionStepFailed{2, 3.4}) : ExecutionStepRunning{};
        if (index == 2) status = finished ? ExecutionStepStatus(ExecutionStepSucceeded{0.4}) : ExecutionStepPending{};
        results.push_back({step, status, "", ""});
        ++index;
    }
    return results;
}

Registrar newWorktreeForm(
    "new-worktree-form", [](Context& context) -> Rendering { return sheet(context, true); }, QSize(620, 560));

Registrar newWorktreeExisting(
    "new-worktree-existing-branch",
    [](Context& context) -> Rendering {
        auto view = sheet(context, false);
        view->model()->setMode(NewWorktreeModel::Mode::existingBranch);
        // The reference carries a worktree path, so this shows the choice of a branch that is
        // already checked out elsewhere.
        view->model()->selectReference({"feature/chat-index", WorktreeReferenceKind::local, std::string("/wt/chat-index")});
        return view;
    },
    QSize(620, 480));

Registrar newWorktreeError(
    "new-worktree-error",
    [](Context& context) -> Rendering {
        // The return type has to be spelled out: the body only throws, so it would otherwise be
        // deduced as void.
        auto view = sheet(context, false, [](const WorktreeCreationRequest&, std::stop_token) -> std::string {
            throw std::runtime_error("fatal: invalid reference: release/9.9");
        });
        view->model()->setNewBranchName("feature/search");
        view->model()->setStartingPoint("release/9.9");
        view->create();
        auto* model = view->model();
        // Relies on `create()` having set the flag before it returns; if it were set later, this
        // wait would end at once.
        pumpUntil([model] { return !model->isCreatingGitWorktree(); });
        return view;
    },
    QSize(620, 480));

Registrar newWorktreeRunning(
    "new-worktree-running",
    [](Context& context) -> Rendering {
        auto* model = new NewWorktreeModel(destination(context, true),
                                           ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
        auto view = std::make_unique<NewWorktreeRunningView>(model);
        // The view needs the model in its constructor, so the model is created without a parent
        // and handed over afterwards. From here on the view deletes it.
        model->setParent(view.get());
        auto results = stepResults(*model, false);
        model->recordStepResults(results);
        // Addressed to the second step, the one that `stepResults` marks as running. The results
        // are recorded first so that the id is known to the model.
        model->appendOutput({results[1].id(), ExecutionOutputStream::standardOutput,
                             "go generate ./...\nwriting gen/models.go\nwriting gen/routes.go\n"});
        return view;
    },
    QSize(620, 440));

// Output with CRLF line ends, each pair cut between two deliveries: one line per line end.
Registrar newWorktreeRunningCrlf(
    "new-worktree-running-crlf",
    [](Context& context) -> Rendering {
        auto* model = new NewWorktreeModel(destination(context, true),
                                           ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
        auto view = std::make_unique<NewWorktreeRunningView>(model);
        model->setParent(view.get());
        auto results = stepResults(*model, false);
        model->recordStepResults(results);
        // Six pieces hold seven lines. Five line ends are split across pieces, while those after
        // `link` and `0 Warning(s)` arrive whole. Treating a trailing `\r` and the following `\n`
        // as two line ends would show blank lines.
        for (const char* piece : {"Restoring packages\r", "\n[1/3] fetch\r", "\n[2/3] link\r\n[3/3] build\r",
                                  "\nBuild succeeded.\r", "\n    0 Warning(s)\r\n    0 Error(s)\r", "\n"}) {
            model->appendOutput({results[1].id(), ExecutionOutputStream::standardOutput, piece});
        }
        return view;
    },
    QSize(620, 440));

Registrar newWorktreeSummary(
    "new-worktree-summary",
    [](Context& context) -> Rendering {
        auto* model = new NewWorktreeModel(destination(context, true),
                                           ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
        auto view = std::make_unique<NewWorktreeSummaryView>(model);
        model->setParent(view.get());
        // Switches setup off before creation starts, so the model reaches its summary without
        // running npm or make.
        model->setRunSetup(false);
        // Returns the requested path without calling git or creating a folder.
        model->startCreation([](const WorktreeCreationRequest& request, std::stop_token) { return request.destinationPath; },
                             [](const std::string&) { return Task::finished(); });
        pumpUntil([model] { return model->phase() == NewWorktreeModel::Phase::summary; });
        // Recorded after the summary phase is reached, so nothing done during creation can replace
        // these made-up results.
        model->recordStepResults(stepResults(*model, true));
        return view;
    },
    QSize(620, 520));

Registrar newWorktreeCancelled(
    "new-worktree-summary-cancelled",
    [](Context& context) -> Rendering {
        auto* model = new NewWorktreeModel(destination(context, true),
                                           ExecutionPlanRunner([](const std::string&) { return ProcessEnvironment{}; }));
        auto view = std::make_unique<NewWorktreeSummaryView>(model);
        model->setParent(view.get());
        model->setRunSetup(false);
        model->startCreation([](const WorktreeCreationRequest& request, std::stop_token) { return request.destinationPath; },
                             [](const std::string&) { return Task::finished(); });
        pumpUntil([model] { return model->phase() == NewWorktreeModel::Phase::summary; });
        // Starts from the unfinished set: the first step keeps its success, and the running and
        // pending ones are overwritten as cancelled.
        auto results = stepResults(*model, false);
        results[1].status = ExecutionStepCancelled{};
        results[2].status = ExecutionStepCancelled{};
        model->recordStepResults(results);
        // No setup process exists at this point, since setup was switched off above; the call
        // concerns the model's state alone.
        model->cancelSetup();
        return view;
    },
    QSize(620, 520));

// A bootstrap command far longer than the form is wide.
Registrar newWorktreeLongCommand(
    "new-worktree-long-bootstrap-command",
    [](Context& context) -> Rendering {
        BrakelConfiguration configuration;
        std::vector<std::string> arguments{"run", "bootstrap", "--"};
        for (const char* package : {"api", "web", "worker", "billing", "search", "notifications", "admin", "docs"}) {
            // Adds eight arguments to the three above, giving eleven, such as
            // `--workspace=packages/api`. The short commands before and after it show how the long
            // one affects its neighbours.
            arguments.push_back(std::string("--workspace=packages/") + package);
        }
        configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"npm", {"ci"}}, {"npm", arguments}, {"make", {"seed"}}}};
        return sheet(context, true, nullptr, BrakelConfigurationLoad::Loaded{configuration});
    },
    QSize(620, 560));

Registrar newWorktreeInvalidConfiguration(
    "new-worktree-invalid-configuration",
    [](Context& context) -> Rendering {
        auto view = sheet(context, true, nullptr,
                          BrakelConfigurationLoad::Invalid{"/home/dev/code/tandril/.brakelrc",
                                                           "The data couldn't be read because it isn't in the correct format."});
        // `main` is also a local branch in the references from `destination`, so the form has an
        // unreadable configuration and a name already in use at the same time.
        view->model()->setNewBranchName("main");
        return view;
    },
    QSize(620, 480));

// The whole sheet in its later phases, with its title and buttons: setup that runs until it is
// stopped, with a line of output far longer than the console is wide.
std::unique_ptr<NewWorktreeSheet> setupSheet(Context& context)
{
    BrakelConfiguration configuration;
    // Real processes: the first ends at once and the second sleeps for 30 seconds, longer than the
    // 5-second limit of a single `pumpUntil`, so setup is still active when the caller takes over.
    configuration.bootstrap = BrakelConfiguration::Bootstrap{{{"true", {}}, {"/bin/sleep", {"30"}}}};
    auto view = sheet(
        context, true,
        [](const WorktreeCreationRequest& request, std::stop_token) {
            // Makes the folder that git would have created, so that the setup processes have a
            // directory to run in.
            QDir().mkpath(QString::fromStdString(request.destinationPath));
            return request.destinationPath;
        },
        BrakelConfigurationLoad::Loaded{configuration});
    view->model()->setNewBranchName("team/login-form");
    view->create();
    auto* model = view->model();
    // Two is the number of commands above. Once this holds, callers can use
    // `stepResults().back()`.
    pumpUntil([model] { return model->stepResults().size() == 2 && model->isRunningSetup(); });
    return view;
}

Registrar newWorktreeSheetRunning(
    "new-worktree-sheet-running",
    [](Context& context) -> Rendering {
        auto view = setupSheet(context);
        auto* model = view->model();
        // Waits until the first command is done and the sleeping one has started, so the output
        // below goes to the step shown as running.
        pumpUntil([model] {
            return std::holds_alternative<ExecutionStepRunning>(model->stepResults().back().status);
        });
        std::string line = "added 1284 packages, and audited 1285 packages in 14s ";
        while (line.size() < 3000) line += "node_modules/@scope/package-" + std::to_string(line.size()) + "/dist ";
        model->appendOutput({model->stepResults().back().id(), ExecutionOutputStream::standardOutput,
                             "> postinstall\n" + line + "\nfound 0 vulnerabilities\n"});
        return view;
    },
    QSize(620, 480));

Registrar newWorktreeSheetCancelled(
    "new-worktree-sheet-summary-cancelled",
    [](Context& context) -> Rendering {
        auto view = setupSheet(context);
        auto* model = view->model();
        // Goes through the button, so the path from the click to the model is used too. The
        // sleeping process is interrupted, and the sheet moves on to its summary.
        view->cancelSetupButton()->click();
        pumpUntil([model] { return model->phase() == NewWorktreeModel::Phase::summary; });
        return view;
    },
    QSize(620, 520));

Registrar cleanupResults(
    "repository-cleanup-results",
    [](Context&) -> Rendering {
        // Three entries from five literals: those without a comma between them are joined into one
        // long failure message.
        return std::make_unique<CleanupResultsSheet>(std::vector<std::string>{
            "Removed fix/sidebar-scroll at /home/dev/.worktrees/tandril/sidebar-scroll.",
            "Could not remove release/1.2 at /home/dev/.worktrees/tandril/old-release-candidate-with-a-long-name: "
            "fatal: '/home/dev/.worktrees/tandril/old-release-candidate-with-a-long-name' contains modified or "
            "untracked files, use --force to delete it",
            "Removed spike/new-layout at /home/dev/.worktrees/tandril/spike."});
    },
    QSize(500, 300));

// A health model whose hosting side answers from a table.
RepositoryHealthModel* healthModel(QObject* parent, const std::vector<WorktreeSnapshot>& worktrees)
{
    // Begins with the client's test value and replaces the three hosting operations, so the
    // answers come from the closures below.
    WorkspaceDataClient data = WorkspaceDataClient::testValue();
    // One merged pull request, for the sidebar-scroll worktree's branch.
    data.hostingRemote = [](const std::string& path, std::stop_token) {
        // Uses the folder name as the branch: `fix/sidebar-scroll` lives in `sidebar-scroll`, so
        // the comparison below is with the short name.
        return std::optional(HostingRemote{"github.com", "corvell/tandril", lastPathComponent(path)});
    };
    data.pullRequests = [](const HostingRemote& remote, const HostingAccount&, std::stop_token) {
        if (remote.branch != "sidebar-scroll") return std::vector<HostedPullRequest>{};
        HostedPullRequest merged;
        merged.number = 128;
        merged.title = "Keep the sidebar's scroll position";
        merged.url = "https://github.com/corvell/tandril/pull/128";
        merged.state = HostedPullRequestState::merged;
        // Equal to the commit id that `snapshot` gives its worktrees; change both together, or the
        // merged request no longer points at the worktree's commit.
        merged.headSHA = "3f9c2a1d8e";
        return std::vector<HostedPullRequest>{merged};
    };
    data.isHostedAncestor = [](const std::string&, const std::string&, const HostingRemote&, const HostingAccount&,
                               std::stop_token) { return true; };
    // The clock returns a constant default date, unlike the page and the inspector, which use the
    // current time. `parent` owns the model.
    auto* health = new RepositoryHealthModel(data, std::make_shared<FakeScheduler>(), [] { return Date(); }, parent);
    // With an empty list no refresh is started, and the model stays as constructed.
    if (!worktrees.empty()) {
        HostingAccount account;
        account.id = Uuid::random();
        account.host = "github.com";
        account.username = "dev";
        const Task loaded = health->refresh(worktrees, {}, {account}, true);
        pumpUntil([loaded] { return loaded.isFinished(); });
    }
    return health;
}

// Describes a worktree whose commits are all on a remote; the callers vary the uncommitted
// changes, the state of the remote branch and the age.
WorktreeSnapshot snapshot(const std::string& path, const std::string& branch, int changed, RemoteBranchState remote,
                          double daysSinceCommit, bool primary = false)
{
    GitStatus status;
    status.isKnown = true;
    status.changedCount = changed;
    WorktreeSnapshot value(path, branch, "3f9c2a1d8e", status, primary);
    WorktreeBranchMetadata metadata;
    metadata.commitsNotOnRemotes = 0;
    metadata.remoteBranch = remote;
    metadata.lastCommitDate = daysAgo(daysSinceCommit);
    value.branchMetadata = metadata;
    return value;
}

// The order is part of the contract: the cleanup sheet picks entries 2 and 4. The rows differ in
// age, changes and remote state, for example `spike` with three changes and a deleted remote
// branch.
std::vector<WorktreeSnapshot> pageWorktrees()
{
    return {snapshot("/home/dev/code/tandril", "main", 0, RemoteBranchState::tracking, 0.2, true),
            snapshot("/home/dev/.worktrees/tandril/chat-index", "feature/chat-index", 0, RemoteBranchState::tracking, 1),
            snapshot("/home/dev/.worktrees/tandril/sidebar-scroll", "fix/sidebar-scroll", 0, RemoteBranchState::deleted, 12),
            snapshot("/home/dev/.worktrees/tandril/spike", "spike/new-layout", 3, RemoteBranchState::deleted, 30),
            snapshot("/home/dev/.worktrees/tandril/old-release", "release/1.2", 0, RemoteBranchState::tracking, 80)};
}

Registrar repositoryPage(
    "repository-page",
    [](Context&) -> Rendering {
        auto holder = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(holder.get());
        layout->setContentsMargins(0, 0, 0, 0);
        Repository repository(Uuid::random(), "tandril", "/home/dev/code/tandril");
        repository.location.brakel = BrakelMetadata{};
        auto* health = healthModel(holder.get(), pageWorktrees());
        auto* model = new RepositoryDetailModel(repository, health,
                                                [] { return Date(std::chrono::system_clock::now()); }, holder.get());
        model->setWorktrees(pageWorktrees());
        // Turns the filter off so that all five worktrees are listed, whatever their age.
        model->setStaleOnly(false);
        // The path must match an entry of `pageWorktrees` exactly, and the worktrees have to be
        // set first.
        model->setChecked("/home/dev/.worktrees/tandril/sidebar-scroll", true);
        layout->addWidget(new RepositoryDetailView(model, configurationWithCommands(), [] { return Task::finished(); },
                                                   holder.get()));
        return holder;
    },
    QSize(980, 720));

Registrar cleanupSheet(
    "repository-cleanup-sheet",
    [](Context&) -> Rendering {
        auto holder = std::make_unique<QWidget>();
        auto* health = healthModel(holder.get(), {});
        auto worktrees = pageWorktrees();
        auto view = std::make_unique<RepositoryCleanupSheet>(
            std::vector<WorktreeSnapshot>{worktrees[2], worktrees[4]}, health,
            [](bool) { return Task::finished(); });
        // The health model needs a parent before the sheet exists, so the holder serves as one.
        // Releasing it here passes ownership to the sheet, which then deletes holder and health
        // model together.
        holder.release()->setParent(view.get());
        return view;
    },
    QSize(500, 360));

Registrar repositoryInspector(
    "repository-inspector",
    [](Context&) -> Rendering {
        RepositoryInspectorView::Inputs inputs;
        inputs.repository = Repository(Uuid::random(), "tandril", "/home/dev/code/tandril");
        inputs.repository.location.gitCommonDirectoryPath = "/home/dev/code/tandril/.git";
        inputs.worktrees = pageWorktrees();
        // A worktree inside the repository's own folder and outside the root path set below, in
        // contrast to the four linked ones from `pageWorktrees`.
        inputs.worktrees.push_back(snapshot("/home/dev/code/tandril/.claude/worktrees/agent-7", "claude/agent-7", 0,
                                            RemoteBranchState::none, 2));
        // Pins are stored per repository, so this needs the id assigned above and the exact path
        // of a listed worktree.
        inputs.organization.togglePinned("/home/dev/.worktrees/tandril/chat-index", inputs.repository.id);
        inputs.preferences.worktreesRootPath = "/home/dev/.worktrees";
        auto* parent = new QObject;
        auto* health = healthModel(parent, {});
        auto view = std::make_unique<RepositoryInspectorView>(inputs, health, [](const WorktreeOrganization&) {}, [] {},
                                                              [] { return Date(std::chrono::system_clock::now()); });
        // As in the cleanup sheet, a temporary parent holds the health model until the view exists
        // and can take it over.
        parent->setParent(view.get());
        return view;
    },
    QSize(360, 980));

} // namespace
} // namespace tandril::gallery
