/*
 * Exercises the model behind the new-worktree form: its suggested names, its validation, the
 * creation through git, the setup commands and the output they stream. Tests of the form alone use
 * a bare folder layout and a hand-written list of references, so no git runs. Creation tests use
 * real repositories: the model takes a snapshot of the branches when it is built, startCreation
 * returns at once, and the test pumps the event loop until the model leaves the state in question.
 * Setup steps are small shell scripts steered by files that the test creates.
 */
#include "app/workspace/worktrees/NewWorktreeModel.h"

#include "../AppTestSupport.h"
#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "core/UnicodeText.h"
#include "core/WorktreeNameGenerator.h"
#include "support/GitTestRepository.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace tandril;
using tandril::testing::pumpUntil;
using Model = NewWorktreeModel;

namespace fs = std::filesystem;

namespace {

// The second argument is the path of the worktree that has the branch checked out; leaving it out
// means the branch is free.
WorktreeReference local(const char* name, std::optional<std::string> checkedOut = std::nullopt)
{
    return {name, WorktreeReferenceKind::local, std::move(checkedOut)};
}
WorktreeReference remote(const char* name) { return {name, WorktreeReferenceKind::remote, {}}; }

BrakelConfigurationLoad loadedWith(std::vector<BrakelBootstrapCommand> commands,
                                   std::optional<std::string> prefix = std::nullopt)
{
    BrakelConfiguration configuration;
    configuration.branchPrefix = std::move(prefix);
    // Without commands the bootstrap section stays unset, which differs from a section holding an
    // empty list.
    if (!commands.empty()) configuration.bootstrap = BrakelConfiguration::Bootstrap{std::move(commands)};
    return BrakelConfigurationLoad::Loaded{configuration};
}

ExecutionPlanRunner plainRunner()
{
    // Gives the same small environment whatever it is asked for, so the steps do not depend on the
    // settings of the machine running the tests.
    return ExecutionPlanRunner([](const std::string&) {
        return ProcessEnvironment{{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}};
    });
}

// A repository folder and a worktrees folder in a temporary place; nothing is made by git.
struct Layout {
    QTemporaryDir temporary;
    // Links in the temporary path are resolved here, so the paths compared below are spelled one
    // way. The members below build on this one and must stay after it.
    std::string root = fs::canonical(temporary.path().toStdString()).string();
    std::string worktrees = root + "/worktrees";
    std::string common = root + "/repo/.git";

    Layout()
    {
        fs::create_directories(worktrees);
        // Creates the "repo" folder as well, since it is the parent of the git folder.
        fs::create_directories(common);
    }

    // Stands in for what git would report: the references are exactly those passed in, and the
    // starting point is "main" even when the list is empty.
    NewWorktreeDestination destination(std::vector<WorktreeReference> references, bool brakel = false,
                                       BrakelConfigurationLoad load = {}) const
    {
        RepositoryLocation location;
        location.gitCommonDirectoryPath = common;
        location.projectRootPath = root + "/repo";
        if (brakel) location.brakel = BrakelMetadata{};
        WorktreeCreationPreparation preparation;
        preparation.defaultStartingPoint = "main";
        preparation.references = std::move(references);
        preparation.destinationDirectoryPath = worktrees;
        preparation.brakelConfiguration = std::move(load);
        return {Uuid::random(), Repository(Uuid::random(), "repo", location), preparation,
                NewWorktreeInitialFocus::name};
    }
};

// Turns "no message" into an empty string, which suits searching and printing; whether the form is
// valid is asked of validationMessage itself.
QString message(const Model& model) { return model.validationMessage().value_or(QString()); }

} // namespace

TEST(NewWorktreeModel, ChoosesAReferenceThatCanBeCheckedOut)
{
    Layout layout;
    {
        Model model(layout.destination({local("main", "/x"), local("dev", "/y"), remote("origin/feature/x")}),
                    plainRunner());
        // Both local branches are checked out elsewhere, so the choice falls on the remote one.
        // The folder name is its last component: "origin/feature/x" gives "x".
        EXPECT_EQ(model.selectedReferenceID(), "remote:origin/feature/x");
        EXPECT_EQ(model.existingWorktreeName(), "x");
        EXPECT_EQ(model.newBranchName(), ""); // no Brakel metadata: nothing generated
        EXPECT_EQ(model.startingPoint(), "main");
    }
    {
        Model model(layout.destination({local("main", "/x"), local("dev", "/y")}), plainRunner());
        // When every branch is checked out, the first one is selected anyway.
        EXPECT_EQ(model.selectedReferenceID(), "local:main");
    }
    {
        Model model(layout.destination({}), plainRunner());
        EXPECT_FALSE(model.selectedReferenceID());
        EXPECT_EQ(model.existingWorktreeName(), "");
    }
}

TEST(NewWorktreeModel, GeneratedNamesCarryThePrefixAndAvoidTakenNames)
{
    Layout layout;
    // Every pair but one is taken, by references and by folders of the destination.
    std::vector<WorktreeReference> references{local("team/x")};
    std::set<std::string> taken;
    // The only pair left untaken; the loops below skip it and occupy all the others.
    std::set<std::string> free{"quiet-otter"};
    int index = 0;
    for (auto adjective : BrakelWorktreeNameGenerator::adjectives) {
        for (auto noun : BrakelWorktreeNameGenerator::nouns) {
            const std::string name = std::string(adjective) + "-" + std::string(noun);
            if (free.contains(name)) continue;
            taken.insert(name);
            // Alternates between the two ways a name can be taken: even positions become remote
            // branches under "origin/", odd ones become folders in the destination.
            if (index++ % 2 == 0) {
                references.push_back(remote(("origin/" + name).c_str()));
            } else {
                fs::create_directories(layout.worktrees + "/" + name);
            }
        }
    }
    // The prefix comes with a leading slash and a trailing space. The check below expects it
    // cleaned to "team/".
    Model model(layout.destination(references, true, loadedWith({}, std::string("/team/ "))), plainRunner());
    const std::string name = model.newBranchName();
    ASSERT_TRUE(name.starts_with("team/")) << name;
    // Skips the five characters of "team/".
    const std::string generated = name.substr(5);
    // The free pair, unless every draw missed it; then a numbered variant.
    EXPECT_TRUE(generated == "quiet-otter" || generated.find("-2") != std::string::npos) << generated;
    EXPECT_FALSE(taken.contains(generated));
    // With Brakel metadata only the last component names the folder.
    EXPECT_EQ(model.destinationPath(), layout.worktrees + "/" + generated);
    EXPECT_FALSE(model.validationMessage()) << message(model).toStdString();
}

TEST(NewWorktreeModel, DestinationPathFollowsModeAndMetadata)
{
    Layout layout;
    Model plain(layout.destination({}), plainRunner());
    plain.setNewBranchName(" feature/login ");
    // The surrounding spaces are dropped, and without metadata the slash in the branch name
    // becomes a nested folder.
    EXPECT_EQ(plain.destinationPath(), layout.worktrees + "/feature/login");

    Model brakel(layout.destination({}, true), plainRunner());
    brakel.setNewBranchName("feature/login");
    EXPECT_EQ(brakel.destinationPath(), layout.worktrees + "/login");

    plain.setMode(Model::Mode::existingBranch);
    plain.setExistingWorktreeName("scratch/");
    // For an existing branch the folder name is used instead of the branch name, and its trailing
    // slash is dropped.
    EXPECT_EQ(plain.destinationPath(), layout.worktrees + "/scratch");
}

TEST(NewWorktreeModel, SelectingABranchReplacesOnlyASuggestedFolderName)
{
    Layout layout;
    Model model(layout.destination({local("feature/a"), local("feature/b"), remote("origin/c")}), plainRunner());
    model.selectReference(local("feature/b"));
    EXPECT_EQ(model.existingWorktreeName(), "b");
    // From here on the name counts as typed by the user, so the next selection must leave it
    // alone.
    model.setExistingWorktreeName("scratch");
    model.selectReference(remote("origin/c"));
    EXPECT_EQ(model.existingWorktreeName(), "scratch");
    // Clearing the field gives up the typed name, and the next selection fills in its suggestion
    // again.
    model.setExistingWorktreeName("");
    model.selectReference(local("feature/a"));
    EXPECT_EQ(model.existingWorktreeName(), "a");
}

TEST(NewWorktreeModel, ValidationReportsTheFirstFailingCheck)
{
    Layout layout;
    const auto references = std::vector{local("main", "/elsewhere/main"), local("feature"), remote("origin/feature"),
                                        remote("origin/topic")};
    Model model(layout.destination(references), plainRunner());
    model.setMode(Model::Mode::existingBranch);

    model.selectReference(local("main", "/elsewhere/main"));
    model.setExistingWorktreeName(""); // the checked-out branch is reported before any folder check
    EXPECT_TRUE(message(model).contains("/elsewhere/main"));

    // Tracking this branch would need a local "feature", which the list already contains.
    model.selectReference(remote("origin/feature"));
    EXPECT_TRUE(message(model).contains("feature")) << message(model).toStdString();
    EXPECT_FALSE(model.creationRequest());

    // The folder name was emptied above, so the selection supplies "topic", the name expected in
    // the request's path.
    model.selectReference(remote("origin/topic"));
    EXPECT_FALSE(model.validationMessage());
    const auto request = model.creationRequest();
    ASSERT_TRUE(request);
    // The first value is the remote branch to follow, the second the local branch to create for
    // it.
    EXPECT_EQ(request->branch, WorktreeBranchOperation(WorktreeBranchOperation::Track{"origin/topic", "topic"}));
    EXPECT_EQ(request->destinationPath, layout.worktrees + "/topic");

    // This would resolve to "b", directly below the worktrees folder, and is still refused.
    model.setExistingWorktreeName("a/../b");
    EXPECT_TRUE(model.validationMessage());

    model.setMode(Model::Mode::newBranch);
    struct Case {
        const char* name;
        const char* startingPoint;
        bool valid;
    };
    const Case cases[] = {
        {"", "main", false},       {"bad name", "main", false}, {"fresh", " ", false},
        {"feature", "main", false}, // a local branch of that name exists
        {"origin/topic", "main", true}, // a remote one does not block
        {"fresh", "main", true},
    };
    for (const auto& c : cases) {
        model.setNewBranchName(c.name);
        model.setStartingPoint(c.startingPoint);
        EXPECT_EQ(!model.validationMessage(), c.valid) << c.name;
    }
    const auto create = model.creationRequest();
    ASSERT_TRUE(create);
    EXPECT_EQ(create->branch, WorktreeBranchOperation(WorktreeBranchOperation::Create{"fresh", "main"}));

    // Destination checks.
    fs::create_directories(layout.worktrees + "/taken");
    model.setNewBranchName("taken");
    EXPECT_TRUE(model.validationMessage());
    std::ofstream(layout.worktrees + "/file") << "x";
    model.setNewBranchName("file");
    EXPECT_TRUE(model.validationMessage());
}

TEST(NewWorktreeModel, DestinationMustStayUnderTheRootAndOutsideTheGitFolder)
{
    Layout layout;
    // A worktrees root reached through a link passes: both sides are compared with links resolved.
    fs::create_directory_symlink(layout.worktrees, layout.root + "/linked");
    auto destination = layout.destination({});
    // The trailing slash must not show up doubled in the destination path checked below.
    destination.preparation.destinationDirectoryPath = layout.root + "/linked/";
    Model linked(destination, plainRunner());
    linked.setNewBranchName("fresh");
    EXPECT_FALSE(linked.validationMessage()) << message(linked).toStdString();
    // Links are resolved for the comparison only; the path handed on keeps the spelling it was
    // given.
    EXPECT_EQ(linked.destinationPath(), layout.root + "/linked/fresh");

    // A worktrees folder inside the git folder.
    auto bare = layout.destination({});
    // Also lies under the configured worktrees folder, so the refusal has to come from the
    // separate check for the git folder.
    bare.preparation.destinationDirectoryPath = layout.common + "/worktrees";
    Model inside(bare, plainRunner());
    inside.setNewBranchName("fresh");
    const auto inGit = inside.validationMessage();
    ASSERT_TRUE(inGit);
    EXPECT_TRUE(inGit->contains("git folder")) << inGit->toStdString();

    // A link inside the root that leads out of it is judged where it stands (its last component
    // is not followed), so it is "exists", never "inside".
    fs::create_directory_symlink(layout.root, layout.worktrees + "/escape");
    Model escape(layout.destination({}), plainRunner());
    escape.setMode(Model::Mode::existingBranch);
    escape.setExistingWorktreeName("escape/x");
    EXPECT_TRUE(escape.validationMessage());
}

TEST(NewWorktreeModel, ConfigurationLoadsSwitchTheSetupChoice)
{
    Layout layout;
    const BrakelBootstrapCommand npm{"npm", {"install"}};
    const BrakelBootstrapCommand make{"make", {}};
    // A valid configuration without commands offers nothing to run, so setup starts switched off.
    Model model(layout.destination({}, true, loadedWith({})), plainRunner());
    EXPECT_FALSE(model.runSetup());
    // Commands appear where there were none, and this switches setup on.
    model.applyConfigurationLoad(loadedWith({npm}));
    EXPECT_TRUE(model.runSetup());
    model.setRunSetup(false);
    model.applyConfigurationLoad(loadedWith({npm, make}));
    EXPECT_FALSE(model.runSetup()); // editing commands keeps the user's choice
    // An invalid configuration has no commands to run and switches setup off.
    model.applyConfigurationLoad(BrakelConfigurationLoad::Invalid{"/x/.brakelrc", "bad"});
    EXPECT_FALSE(model.runSetup());
    model.applyConfigurationLoad(loadedWith({make}));
    // Going from no usable commands to some switches setup on again, even though the user had
    // turned it off before the invalid load.
    EXPECT_TRUE(model.runSetup());
}

// --- Creation against real repositories ----------------------------------------------------

namespace {

struct NewWorktreeCreation : ::testing::Test {
    tandril::testing::GitServiceFixture git;
    // Made inside the sandbox of the member above, and used in turn by the one below, so the order
    // of the three must stay.
    std::string repositoryPath = git.sandbox.makeRepository("app");
    Repository repository = git.repositoryAt(repositoryPath);

    NewWorktreeDestination destination(BrakelConfigurationLoad load = {})
    {
        // Asks git at the time of the call. Branches made before it appear in the model's list;
        // changes made later are unknown to the model until git itself refuses.
        auto preparation = git.service.worktreeCreationPreparation(repository);
        preparation.brakelConfiguration = std::move(load);
        return {Uuid::random(), repository, preparation, NewWorktreeInitialFocus::name};
    }

    Model::CreateOperation create()
    {
        // The stop token is not passed on, so cancelling the model's task does not interrupt the
        // git call through it.
        return [this](const WorktreeCreationRequest& request, std::stop_token) {
            return git.service.createWorktree(request, repository);
        };
    }

    static Model::CreatedFollowUp followUp(int* calls = nullptr)
    {
        // The counter may be null when a test does not care. The returned task is already
        // finished, so the model never has to wait for it.
        return [calls](const std::string&) {
            if (calls) ++*calls;
            return Task::finished();
        };
    }
};

bool settled(const Model& model)
{
    // The phase is asked as well as the two activity flags, so the model counts as settled only
    // when all three agree.
    return !model.isCreatingGitWorktree() && !model.isRunningSetup() && model.phase() != Model::Phase::running;
}

} // namespace

TEST_F(NewWorktreeCreation, CreatesInAllThreeFormsAndReportsGitErrors)
{
    git.sandbox.git(repositoryPath, {"branch", "existing"});
    const std::string origin = git.sandbox.addOrigin(repositoryPath, "origin.git");
    // Creates the branch on the remote alone, with no local one of that name. The fetch makes sure
    // that origin/remote-only is known locally before the model is built.
    git.sandbox.git(repositoryPath, {"push", "-q", "origin", "main:remote-only"});
    git.sandbox.git(repositoryPath, {"fetch", "-q", "origin"});

    // A new branch.
    {
        Model model(destination(), {plainRunner()});
        model.setNewBranchName("feature/login");
        int followUps = 0;
        model.startCreation(create(), followUp(&followUps));
        // Holds straight after the call, because the result can reach the model only once the
        // event loop runs.
        EXPECT_TRUE(model.isCreatingGitWorktree());
        EXPECT_FALSE(model.validationMessage()); // nothing is checked while git works
        EXPECT_FALSE(model.creationRequest());
        ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));
        EXPECT_EQ(followUps, 1);
        ASSERT_TRUE(model.createdWorktreePath());
        // The README being there shows that files were checked out, not merely that a folder was
        // made.
        EXPECT_TRUE(fs::exists(*model.createdWorktreePath() + "/README"));
        EXPECT_EQ(git.sandbox.git(*model.createdWorktreePath(), {"branch", "--show-current"}), "feature/login\n");
        // The configuration has no commands, so there is no setup to report on.
        EXPECT_FALSE(model.setupRowState());
    }
    // An existing local branch.
    {
        Model model(destination(), plainRunner());
        model.setMode(Model::Mode::existingBranch);
        model.selectReference(local("existing"));
        model.startCreation(create(), followUp());
        ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));
        EXPECT_EQ(git.sandbox.git(*model.createdWorktreePath(), {"branch", "--show-current"}), "existing\n");
    }
    // A remote branch, tracked by a new local one.
    {
        Model model(destination(), plainRunner());
        model.setMode(Model::Mode::existingBranch);
        model.selectReference(remote("origin/remote-only"));
        ASSERT_FALSE(model.validationMessage()) << message(model).toStdString();
        model.startCreation(create(), followUp());
        ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));
        // Asks git for the upstream of the new branch, which exists only if the branch was really
        // set to track the remote one.
        EXPECT_EQ(git.sandbox.git(*model.createdWorktreePath(), {"rev-parse", "--abbrev-ref", "@{upstream}"}),
                  "origin/remote-only\n");
    }
    // The branch checked out by the primary worktree is refused before git is asked.
    {
        Model model(destination(), plainRunner());
        model.setMode(Model::Mode::existingBranch);
        // The argument names no checkout path, so the path in the message has to come from what
        // the model was given when it was built.
        model.selectReference(local("main"));
        EXPECT_TRUE(message(model).contains(QString::fromStdString(repositoryPath)));
    }
}

TEST_F(NewWorktreeCreation, GitFailuresStayInTheFormAndAResolvedRetryClearsThem)
{
    git.sandbox.git(repositoryPath, {"branch", "doomed"});
    Model model(destination(), plainRunner());
    // The starting point vanished after the sheet opened.
    model.setNewBranchName("from-doomed");
    model.setStartingPoint("doomed");
    // Deleted after the model took its snapshot, so the form still accepts the name and the
    // failure comes from git.
    git.sandbox.git(repositoryPath, {"branch", "-D", "doomed"});
    int followUps = 0;
    model.startCreation(create(), followUp(&followUps));
    // A failure leaves the phase at the form, so the end of the git work is the thing to wait for.
    ASSERT_TRUE(pumpUntil([&] { return !model.isCreatingGitWorktree(); }));
    EXPECT_EQ(model.phase(), Model::Phase::form);
    ASSERT_TRUE(model.formError());
    EXPECT_FALSE(model.formError()->isEmpty());
    EXPECT_EQ(followUps, 0);
    EXPECT_EQ(model.newBranchName(), "from-doomed"); // fields stay as typed

    // A branch that appeared meanwhile under the same name collides in git.
    model.setStartingPoint("main");
    // The model's snapshot lacks this branch, so its own check for existing names lets the
    // creation through and git reports the clash.
    git.sandbox.git(repositoryPath, {"branch", "from-doomed"});
    model.startCreation(create(), followUp(&followUps));
    ASSERT_TRUE(pumpUntil([&] { return !model.isCreatingGitWorktree(); }));
    EXPECT_EQ(model.phase(), Model::Phase::form);
    EXPECT_TRUE(model.formError());

    model.setNewBranchName("fresh");
    model.startCreation(create(), followUp(&followUps));
    // The old error goes away when the new attempt starts, before its outcome is known.
    EXPECT_FALSE(model.formError());
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));
    // The counter is shared by all three attempts, so one call means that the two failures
    // triggered no follow-up.
    EXPECT_EQ(followUps, 1);
}

TEST_F(NewWorktreeCreation, CancelledCreationRecordsNothing)
{
    Model model(destination(), plainRunner());
    model.setNewBranchName("late");
    int followUps = 0;
    model.startCreation(create(), followUp(&followUps));
    ASSERT_TRUE(model.operationTask());
    // Comes before the event loop has run, so no result can have been taken in yet.
    model.operationTask()->cancel();
    // The task stays reachable after it ends. Waiting for its end gives a late result the chance
    // to show itself in the checks below.
    ASSERT_TRUE(pumpUntil([&] { return model.operationTask()->isFinished(); }));
    EXPECT_EQ(followUps, 0);
    EXPECT_FALSE(model.createdWorktreePath());
    EXPECT_FALSE(model.formError());
    EXPECT_EQ(model.phase(), Model::Phase::form);
}

// --- Setup runs ----------------------------------------------------------------------------

namespace {

// Runs the text through sh, so the exit status of its last command decides whether the step
// succeeds.
BrakelBootstrapCommand shell(const char* script) { return {"sh", {"-c", script}}; }

int statusIndex(const ExecutionStepResult& result) { return static_cast<int>(result.status.index()); }
// These numbers are positions in the status variant, as is the 1 for a running step further down.
// Reordering the variant's alternatives means changing them too.
constexpr int succeeded = 2;
constexpr int failed = 3;
constexpr int cancelled = 4;

} // namespace

TEST_F(NewWorktreeCreation, SetupFailureRunsEveryStepAndRetryRunsOnlyWhatFailed)
{
    // The first step fails until a marker exists; the second always succeeds and counts its runs.
    const std::string marker = git.sandbox.path("marker");
    const std::string counter = git.sandbox.path("counter");
    // The first script prints before it tests for the marker, so it leaves output even when it
    // fails. The second adds one line to the counter file per run.
    const auto load = loadedWith({shell(("echo first; test -e '" + marker + "'").c_str()),
                                  shell(("echo run >> '" + counter + "'; echo second").c_str())});
    Model model(destination(load), plainRunner());
    EXPECT_TRUE(model.runSetup());
    model.setNewBranchName("with-setup");
    std::vector<std::optional<WorktreeSetupRowState>> rowStates;
    QObject::connect(&model, &Model::changed, [&] {
        // Records a state only when it differs from the last one, so repeated signals do not
        // lengthen the list.
        if (rowStates.empty() || rowStates.back() != model.setupRowState()) rowStates.push_back(model.setupRowState());
    });
    model.startCreation(create(), followUp());
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));

    ASSERT_EQ(model.stepResults().size(), 2u);
    EXPECT_EQ(statusIndex(model.stepResults()[0]), failed);
    EXPECT_EQ(statusIndex(model.stepResults()[1]), succeeded);
    EXPECT_EQ(model.setupOutcome(), Model::SetupOutcome::partialFailure);
    EXPECT_EQ(model.setupRowState(), WorktreeSetupRowState::failed);
    EXPECT_TRUE(model.canRetrySetup());
    // No row while git works, then running, then failed. The failure of the first step is not
    // shown until the run is over.
    const std::vector<std::optional<WorktreeSetupRowState>> expectedRows{std::nullopt, WorktreeSetupRowState::running,
                                                                         WorktreeSetupRowState::failed};
    EXPECT_EQ(rowStates, expectedRows);
    const auto& firstStep = model.stepResults()[0].step;
    // The steps run inside the new worktree, not in the repository it was made from.
    EXPECT_EQ(std::get<ExecutionWorkingDirectoryAbsolute>(firstStep.workingDirectory).path, *model.createdWorktreePath());
    // Step titles count from 1, while the results are indexed from 0.
    EXPECT_EQ(firstStep.name, appText("brakelSetupStepTitle", {std::int64_t{1}, "sh"}).toStdString());
    // Output moved the console to the step that wrote last.
    EXPECT_EQ(model.selectedStepID(), model.stepResults()[1].id());
    EXPECT_EQ(model.selectedStepOutput(), "second\n");

    const Uuid firstID = model.stepResults()[0].id();
    // With the marker in place the first script's test passes on the next run.
    std::ofstream(marker) << "";
    // The console stood on the second step; selecting the first one makes selectedStepOutput
    // answer for the step about to be repeated.
    model.setSelectedStepID(firstID);
    model.retrySetup();
    EXPECT_EQ(model.phase(), Model::Phase::running);
    EXPECT_FALSE(model.streamedOutputByStepID().contains(firstID)); // cleared before it runs again
    EXPECT_EQ(model.selectedStepOutput(), "first\n"); // the stored result meanwhile
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary && !model.isRunningSetup(); }));
    // The retry updates the result in its place and keeps its identifier, so a selection made
    // before it still points at the same step.
    EXPECT_EQ(model.stepResults()[0].id(), firstID);
    EXPECT_EQ(statusIndex(model.stepResults()[0]), succeeded);
    EXPECT_EQ(model.setupOutcome(), Model::SetupOutcome::completed);
    EXPECT_FALSE(model.setupRowState());
    EXPECT_EQ(git.sandbox.read(counter), "run\n"); // the step that had succeeded did not run again
}

TEST_F(NewWorktreeCreation, StoppedSetupEndsCancelledAndCanBeRetried)
{
    // The first step loops until this file exists, which keeps the setup running for as long as
    // the test needs.
    const std::string gate = git.sandbox.path("gate");
    const auto load = loadedWith({shell(("while ! test -e '" + gate + "'; do sleep 0.05; done").c_str()),
                                  shell("true"), shell("true")});
    Model model(destination(load), plainRunner());
    model.setNewBranchName("stopped");
    model.startCreation(create(), followUp());
    // Cancelling before the first step is under way would not show that a running step is stopped.
    ASSERT_TRUE(pumpUntil([&] {
        return !model.stepResults().empty() && model.stepResults()[0].status.index() == 1; // running
    }));
    model.cancelSetup();
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary; }));
    EXPECT_FALSE(model.isRunningSetup());
    // Covers the step that was interrupted and the two that never got to start.
    for (const auto& result : model.stepResults()) EXPECT_EQ(statusIndex(result), cancelled);
    EXPECT_EQ(model.setupOutcome(), Model::SetupOutcome::cancelled);
    EXPECT_EQ(model.setupRowState(), WorktreeSetupRowState::cancelled);
    EXPECT_TRUE(model.canRetrySetup());

    // Opened before the retry, so the first script ends at its first test instead of looping
    // again.
    std::ofstream(gate) << "";
    model.retrySetup();
    EXPECT_FALSE(model.setupWasCancelled());
    ASSERT_TRUE(pumpUntil([&] { return model.phase() == Model::Phase::summary && !model.isRunningSetup(); }));
    // A retry takes up cancelled steps as well as failed ones, so all three run this time.
    for (const auto& result : model.stepResults()) EXPECT_EQ(statusIndex(result), succeeded);
    EXPECT_EQ(model.setupOutcome(), Model::SetupOutcome::completed);
}

TEST_F(NewWorktreeCreation, SetupOffGoesStraightToTheSummary)
{
    // The command would fail if it ran, so a setup started by mistake would leave a failed result
    // behind.
    Model model(destination(loadedWith({shell("exit 1")})), plainRunner());
    model.setRunSetup(false);
    model.setNewBranchName("no-setup");
    bool everRan = false;
    // Listens to every change, because looking only at the end would miss a run that had started
    // and finished in between.
    QObject::connect(&model, &Model::changed, [&] { everRan = everRan || model.isRunningSetup(); });
    model.startCreation(create(), followUp());
    ASSERT_TRUE(pumpUntil([&] { return settled(model) && model.phase() == Model::Phase::summary; }));
    EXPECT_FALSE(everRan);
    EXPECT_TRUE(model.stepResults().empty());
    EXPECT_FALSE(model.setupRowState());
}

TEST(NewWorktreeModelOutput, KeepsABoundedTailStartingAtACharacter)
{
    Layout layout;
    Model model(layout.destination({}), plainRunner());
    const Uuid step = Uuid::random();
    model.appendOutput({step, ExecutionOutputStream::standardOutput, std::string(100000, 'a')});
    // Each "a" is one byte and one character, so here the size in bytes equals the limit in
    // characters.
    EXPECT_EQ(model.streamedOutputByStepID().at(step).size(), Model::streamedOutputLimit);
    EXPECT_EQ(model.selectedStepID(), step);

    // The limit counts characters: two-byte ones keep twice the bytes, and the cut never leaves
    // half of one at the front.
    std::string accents;
    for (int i = 0; i < 40000; ++i) accents += "é";
    // 40,001 characters in 80,001 bytes come back whole, so the limit cannot be one on bytes of
    // the same size.
    EXPECT_EQ(Model::boundedOutput("x" + accents), "x" + accents);
    // 80,001 characters are too many. The leading "x" falls away and only two-byte characters
    // remain, hence exactly twice the limit in bytes.
    const std::string kept = Model::boundedOutput("x" + accents + accents);
    EXPECT_EQ(kept.size(), 2 * Model::streamedOutputLimit);
    EXPECT_TRUE(isValidUtf8(kept));
    EXPECT_EQ(kept.substr(0, 2), "é");
    // Goes to the step that already holds the run of "a"; the new text alone exceeds the limit, so
    // nothing of the old output remains.
    model.appendOutput({step, ExecutionOutputStream::standardOutput, accents + accents});
    EXPECT_EQ(model.selectedStepOutput(), kept);
    // Bytes that start no character still meet a hard bound.
    const std::string stray = Model::boundedOutput(std::string(Model::streamedOutputByteLimit * 2, '\x80') + "end");
    EXPECT_LE(stray.size(), Model::streamedOutputByteLimit);
    // The cut is made at the front, so the newest output survives.
    EXPECT_EQ(stray.substr(stray.size() - 3), "end");

    const Uuid other = Uuid::random();
    model.appendOutput({other, ExecutionOutputStream::standardError, "err"});
    // The selection moves to whichever step wrote last, and error output counts the same as
    // standard output.
    EXPECT_EQ(model.selectedStepID(), other);
    EXPECT_EQ(model.selectedStepOutput(), "err");
}
