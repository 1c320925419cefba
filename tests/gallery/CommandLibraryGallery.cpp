/*
 * Builds pictures of a repository's detail pane, of single run cards and of dock icon badges from
 * sample data. A pane's inputs start in shopInputs(), are filled in by its entry and go to
 * paneFor(), which attaches the pane to the one controller() shared by the panes here. Ids are
 * random, so whatever refers to a tool or command, such as a launch or an open console, must take
 * its id from the same inputs. Cards get a ready-made run from run(), and the badges are painted
 * straight into a pixmap.
 */
#include "gallery/Gallery.h"

#include "app/dock/DockJobStatusController.h"
#include "app/dock/DockTileRenderer.h"
#include "app/workspace/commands/CommandRunCard.h"
#include "app/workspace/commands/WorkspaceDetailView.h"
#include "app/ui/NamedColors.h"

#include <QApplication>
#include <QPainter>
#include <QSettings>

namespace tandril::gallery {
namespace {

// Gives the same values on each call, so the worktree in a pane's context, the path in its tool
// launches and the one passed to the command runner agree.
WorktreeSnapshot worktree()
{
    return WorktreeSnapshot("/home/dev/src/shop/.worktrees/feature-checkout", "feature/checkout", std::nullopt, {}, false);
}

// Describes a run without starting one. The console is marked open so that the output belongs to
// the picture.
CommandRunSnapshot run(CommandRunSnapshot::State state, std::string output)
{
    CommandRunSnapshot snapshot;
    snapshot.id = Uuid::random();
    snapshot.state = state;
    snapshot.output = std::move(output);
    snapshot.isConsoleOpen = true;
    return snapshot;
}

// A card on its own, outside any pane. It fills its own background because there is no pane behind
// it to do so.
std::unique_ptr<QWidget> card(CommandRunSnapshot::State state, std::string output)
{
    CommandRunCard::Inputs inputs;
    inputs.command = {RunnableCommand::ID::repositoryCommand(Uuid::random()), "Run tests", "npm test -- --watch=false"};
    inputs.detail = QStringLiteral("npm test -- --watch=false");
    inputs.detailUsesMonospacedFont = true;
    inputs.backgroundColor = namedColor(QStringLiteral("CardBackground"));
    inputs.worktree = worktree();
    inputs.run = run(state, std::move(output));
    auto widget = std::make_unique<CommandRunCard>(inputs);
    widget->setAutoFillBackground(true);
    return widget;
}

// One controller for the gallery's panes; its runs never start a process.
DockJobStatusController& controller(Context& context)
{
    // Made on the first call and kept. The lambda runs just once, during that call, so holding
    // `context` by reference is sound; the settings file therefore lies under the path of
    // whichever context came first.
    static DockJobStatusController* made = [&context] {
        auto* created = new DockJobStatusController(
            std::make_shared<FakeScheduler>(), DockJobRenderer::testValue(),
            [](const RunnableCommand& c, const Repository&, const WorktreeSnapshot&, const TerminalSettings&,
               const CommandRunModel::OutputHandler&, std::stop_token) {
                // Any launch ends at once with this failure, whatever the command.
                return ToolLaunchResult(c.name, ToolLaunchResult::Kind::failure, "not run in the gallery");
            },
            std::make_shared<QSettings>(context.path(QStringLiteral("dock.ini")), QSettings::IniFormat), qApp);
        // The application object is the parent and deletes the controller, so a QApplication must
        // exist before the first call.
        return created;
    }();
    return *made;
}

// The inputs of the "shop" repository's worktree, to be filled in.
WorkspaceDetailView::Inputs shopInputs()
{
    // The repository gets a new id on each call. Commands that should belong to it must read the
    // id from these inputs, not from a second call.
    WorkspaceDetailView::Inputs inputs;
    inputs.context = WorkspaceDetailView::Context{Repository(Uuid::random(), "shop", "/home/dev/src/shop"), worktree()};
    return inputs;
}

// The pane is fully built before it gets its inputs. State held by the controller, such as an open
// console, has to be set before this is called if the pane is to find it there from the start.
std::unique_ptr<QWidget> paneFor(Context& context, const WorkspaceDetailView::Inputs& inputs)
{
    auto pane = std::make_unique<WorkspaceDetailView>(
        controller(context), nullptr, [](const std::string&, const std::map<std::string, std::string>&) {}, nullptr);
    pane->setInputs(inputs);
    return pane;
}

Registrar detailPane(
    "command-library",
    [](Context& context) -> Rendering {
        auto& dock = controller(context);
        WorkspaceDetailView::Inputs inputs = shopInputs();
        const Repository repository = inputs.context->repository;
        WorkspaceTool editor;
        editor.id = Uuid::random();
        editor.name = "Editor";
        WorkspaceTool terminal;
        terminal.id = Uuid::random();
        terminal.name = "Terminal";
        terminal.launchStyle = WorkspaceToolLaunchStyle::executable;
        inputs.tools = {editor, terminal};
        // Launches are looked up by tool id, so the ids must be assigned before these lines. One
        // tool has failed and the other succeeded, which puts both outcomes in one picture.
        inputs.toolLaunches[editor.id] = {Uuid::random(), worktree().path, ToolLaunchSnapshot::Failed{"not installed"}};
        inputs.toolLaunches[terminal.id] = {Uuid::random(), worktree().path, ToolLaunchSnapshot::Succeeded{}};
        // The second command has an empty name and the third a {branch} placeholder, so the
        // picture covers both forms next to a plain one.
        inputs.commands = {{Uuid::random(), repository.id, "Dev server", "npm run dev -- --port 5173"},
                           {Uuid::random(), repository.id, "", "docker compose up -d db"},
                           {Uuid::random(), repository.id, "Migrate", "make migrate ENV={branch}"}};
        // One task for each of four runners, two with a description and two without.
        inputs.tasks = {
            {"build", TaskRunner::mise, "mise run build", std::string("cargo build --release"), std::string("Build the app")},
            {"lint", TaskRunner::make, "make lint", std::string("make lint"), std::nullopt},
            {"test", TaskRunner::just, "just test", std::string("just test"), std::string("Run the unit tests")},
            {"start:dev", TaskRunner::npm, "npm run start:dev", std::string("vite --host"), std::nullopt}};
        inputs.tasksAreLoaded = true;
        const auto& console = inputs.commands[1];
        // This flips state in the shared controller. The command's id is new, so no earlier toggle
        // can have touched it, and this one is not undoing another.
        dock.commandRunner().toggleConsole(RunnableCommand(console), worktree());
        return paneFor(context, inputs);
    },
    QSize(820, 900));

// No saved commands but discovered tasks: the compact add button above the tasks.
Registrar compactAdd(
    "command-library-compact-add",
    [](Context& context) -> Rendering {
        WorkspaceDetailView::Inputs inputs = shopInputs();
        WorkspaceTool editor;
        editor.id = Uuid::random();
        editor.name = "Editor";
        inputs.tools = {editor};
        inputs.tasks = {
            {"build", TaskRunner::mise, "mise run build", std::string("cargo build --release"), std::string("Build the app")},
            {"lint", TaskRunner::make, "make lint", std::string("make lint"), std::nullopt}};
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(820, 600));

// Tasks whose command lines are too long for one line wrap below their headers.
Registrar longTasks(
    "command-library-long-tasks",
    [](Context& context) -> Rendering {
        // The first task has a long command line, the second a long description, and the third is
        // short in both respects for comparison.
        WorkspaceDetailView::Inputs inputs = shopInputs();
        inputs.tasks = {
            {"e2e", TaskRunner::npm, "npm run e2e",
             std::string("playwright test --project=chromium --project=firefox --reporter=line --retries=2 "
                         "--workers=4 --grep-invert @slow tests/e2e/checkout tests/e2e/cart"),
             std::nullopt},
            {"release", TaskRunner::mise, "mise run release", std::string("./scripts/release.sh"),
             std::string("Builds the release archives for every platform, signs them with the release key, "
                         "uploads them to the staging bucket and drafts the release notes from the changelog")},
            {"lint", TaskRunner::make, "make lint", std::string("make lint"), std::nullopt}};
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(620, 560));

// The detail pane's widths in the window: 602 at the default 1120, 460 at the minimum 980.
constexpr int defaultPaneWidth = 602;
constexpr int minimumPaneWidth = 460;

// Keeps the order of the names, so a caller can find a tool's random id by position in the result.
// Properties other than id and name stay at their defaults.
std::vector<WorkspaceTool> tools(std::initializer_list<const char*> names)
{
    std::vector<WorkspaceTool> made;
    for (const char* name : names) {
        WorkspaceTool tool;
        tool.id = Uuid::random();
        tool.name = name;
        made.push_back(tool);
    }
    return made;
}

// Tool names that do not fit are cut with an ellipsis; no button covers another or Configure.
Registrar fourTools(
    "command-library-four-tools",
    [](Context& context) -> Rendering {
        WorkspaceDetailView::Inputs inputs = shopInputs();
        inputs.tools = tools({"Visual Studio Code", "IntelliJ IDEA Ultimate", "GitHub Desktop", "Terminal"});
        // Index 1 is "IntelliJ IDEA Ultimate". The id is read from inputs.tools, so the tools must
        // be assigned first; a second call to tools() would give other ids and the launch would
        // match nothing.
        inputs.toolLaunches[inputs.tools[1].id] = {Uuid::random(), worktree().path, ToolLaunchSnapshot::Running{}};
        inputs.commands = {{Uuid::random(), inputs.context->repository.id, "Dev server", "npm run dev"}};
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(defaultPaneWidth, 300));

// The first two names of the case above, with 460 to share instead of 602 and no launch in
// progress.
Registrar twoToolsNarrow(
    "command-library-two-tools-minimum-width",
    [](Context& context) -> Rendering {
        WorkspaceDetailView::Inputs inputs = shopInputs();
        inputs.tools = tools({"Visual Studio Code", "IntelliJ IDEA Ultimate"});
        inputs.commands = {{Uuid::random(), inputs.context->repository.id, "Dev server", "npm run dev"}};
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(minimumPaneWidth, 300));

// A long title and a long command are cut at the action button; a long npm script below a
// task's header wraps over all its lines.
Registrar longTitle(
    "command-library-long-card-title",
    [](Context& context) -> Rendering {
        WorkspaceDetailView::Inputs inputs = shopInputs();
        const Repository repository = inputs.context->repository;
        inputs.tools = tools({"Editor"});
        // The long card comes first and a short one follows, so the picture shows both kinds under
        // the same width.
        inputs.commands = {
            {Uuid::random(), repository.id,
             "Rebuild the search index for every storefront and warm the product caches",
             "docker compose run --rm indexer bundle exec rake search:reindex[all] cache:warm STORES=eu,us,apac"},
            {Uuid::random(), repository.id, "Dev server", "npm run dev"}};
        // The adjacent literals join into one string of seven commands linked by &&. It contains
        // no newline, so any line break in the picture comes from wrapping.
        std::string script = "node scripts/check-env.js && tsc -p tsconfig.build.json --noEmit && "
                             "eslint --max-warnings=0 \"src/**/*.{ts,tsx}\" && vitest run --coverage "
                             "--reporter=dot && vite build --mode production --outDir dist/app && "
                             "node scripts/compress-assets.js dist/app && node scripts/upload.js --bucket staging";
        // The task's name is as long as a sentence but has no spaces, so it offers no blank at
        // which to break; the short task after it serves for comparison.
        inputs.tasks = {
            {"verify-and-publish-the-storefront-bundle-to-the-staging-bucket", TaskRunner::npm,
             "npm run verify-and-publish-the-storefront-bundle-to-the-staging-bucket", script, std::nullopt},
            {"lint", TaskRunner::make, "make lint", std::string("make lint"), std::nullopt}};
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(defaultPaneWidth, 520));

// The edit layout: rows with their drag handles, the note and the count.
Registrar editing(
    "command-library-editing",
    [](Context& context) -> Rendering {
        WorkspaceDetailView::Inputs inputs = shopInputs();
        const Repository repository = inputs.context->repository;
        inputs.tools = tools({"Editor", "Terminal"});
        // One row has a name and the other only a command, so the edit layout is seen with both.
        inputs.commands = {{Uuid::random(), repository.id, "Dev server", "npm run dev -- --port 5173"},
                           {Uuid::random(), repository.id, "", "docker compose up -d db"}};
        // This flag alone asks for the edit layout; the rest of the inputs are filled as for the
        // ordinary pane.
        inputs.isEditingCommands = true;
        inputs.tasksAreLoaded = true;
        return paneFor(context, inputs);
    },
    QSize(defaultPaneWidth, 360));

Registrar runningCard("command-run-card-running",
                      [](Context&) -> Rendering {
                          // Running carries no result. The output stops after two passed files and
                          // ends in a newline, as a run still in progress would leave it.
                          return card(CommandRunSnapshot::Running{},
                                      "$ npm test -- --watch=false\n\n> shop@1.0.0 test\n> vitest run\n\n ✓ cart.test.ts (12)\n ✓ checkout.test.ts (8)\n");
                      },
                      QSize(640, 320));

Registrar failedCard("command-run-card-failed",
                     [](Context&) -> Rendering {
                         // The false marks the run as failed. This output ends without a newline,
                         // unlike the running card's, so both endings are pictured.
                         return card(CommandRunSnapshot::Finished{false, 4.27},
                                     "$ npm test -- --watch=false\n\n ✗ checkout.test.ts > applies the coupon\n   expected 90 to be 81\n\nTest Files  1 failed | 1 passed (2)");
                     },
                     QSize(640, 320));

Registrar badges("dock-tile-badges", [](Context& context) -> Rendering {
    // Six badges go on the standard icon and two on the tree stump. The last holds zeros and
    // false, next to a stump with larger values.
    const std::vector<std::pair<DockIconAppearance, DockJobBadge>> cases{
        {DockIconAppearance::standard, {3, 0, false}},   {DockIconAppearance::standard, {100, 0, false}},
        {DockIconAppearance::standard, {0, 1, false}},   {DockIconAppearance::standard, {0, 2, false}},
        {DockIconAppearance::standard, {10, 1, false}},  {DockIconAppearance::standard, {0, 0, true}},
        {DockIconAppearance::treeStump, {2, 12, false}}, {DockIconAppearance::treeStump, {0, 0, false}}};
    // The standard icon is drawn here, not loaded: a rounded square of 104 with a margin of 12 on
    // each side, 128 in all. The image starts out uninitialised, so it is cleared to transparent
    // first to keep the corners empty.
    QImage standard(128, 128, QImage::Format_ARGB32_Premultiplied);
    standard.fill(Qt::transparent);
    {
        // The block ends this painter before the image is read for the tiles.
        QPainter painter(&standard);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(58, 110, 165));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(12, 12, 104, 104), 22, 22);
    }
    const QImage stump(QStringLiteral(TANDRIL_DOCKTILE_IMAGE));
    // Each tile takes 140: 128 for the icon and 12 for the gap. Eight tiles and the first margin
    // make 8 * 140 + 12 = 1132, and the height is 12 + 128 + 12 = 152.
    QPixmap sheet(cases.size() * 140 + 12, 152);
    sheet.fill(QColor(236, 236, 236));
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [appearance, badge] = cases[i];
        const auto tile = DockTileRenderer::render(appearance == DockIconAppearance::treeStump ? stump : standard, badge);
        // The first tile starts at 12 and the eighth at 12 + 7 * 140 = 992. At 128 wide that one
        // ends at 1120, which leaves the same margin of 12 on the right.
        painter.drawImage(QPoint(static_cast<int>(12 + i * 140), 12), tile);
    }
    (void)context;
    return sheet;
});

} // namespace
} // namespace tandril::gallery
