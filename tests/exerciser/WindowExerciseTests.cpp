// The window exerciser's runs: each starts the real application over a fresh workspace of real
// git repositories in the sandbox and works through one part of it. A run fails on a crash or
// sanitizer report (the process ends), on a Qt warning about a deleted object, and on a turn
// of the event loop that kept the main thread for longer than half a second.

#include "exerciser/EventLoopWatchdog.h"
#include "exerciser/ExerciserGuards.h"
#include "exerciser/ExerciserSandbox.h"
#include "exerciser/WindowExerciser.h"

#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/dock/DockJobStatusController.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/SingleInstance.h"
#include "app/workspace/TandrilModel.h"
#include "app/ui/RenderScheduler.h"
#include "app/workspace/WorkspaceView.h"
#include "app/concurrency/Task.h"
#include "app/workspace/commands/EditableCommandLibraryRow.h"
#include "app/workspace/persistence/PersistenceKey.h"
#include "app/workspace/sidebar/SidebarFilterField.h"
#include "app/workspace/sidebar/SidebarOutlineView.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/Dependencies.h"
#include "core/PathForm.h"
#include "core/RunnableCommand.h"
#include "core/WorkspacePreferences.h"
#include "core/WorktreeOrganization.h"
#include "core/store/WorkspaceDatabaseState.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceStateStore.h"
#include "support/GitTestRepository.h"

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace tandril::exerciser {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto longestTurn = 500ms;

// Every address the application hands the desktop, kept instead of opened.
class OpenedAddresses : public QObject {
    Q_OBJECT
public:
    OpenedAddresses()
    {
        for (const char* scheme : {"http", "https", "mailto", "file", "help"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~OpenedAddresses() override
    {
        for (const char* scheme : {"http", "https", "mailto", "file", "help"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    std::vector<std::string> addresses;

public slots:
    void open(const QUrl& url) { addresses.push_back(url.toString().toStdString()); }
};

// Repositories as a user who has worked with Tandril for a while has them: a web shop with
// tasks, saved commands and linked worktrees (one with changes, one with a chat), a notes
// repository, and a Brakel project whose setup prints a few lines. At scale, they sit in the
// middle of thirty repositories of six worktrees each.
struct FixtureWorkspace {
    enum class Scale { usual, large };

    testing::GitSandbox git;
    std::string webshop;
    std::string login;
    std::string search;
    std::string notes;
    std::string atlas;
    // Not in the workspace: what the add panel is answered with.
    std::string extra;
    std::string chosenFolder;
    // At scale: the repositories above the three and below them, in the sidebar's order.
    std::vector<std::string> above;
    std::vector<std::string> below;

    explicit FixtureWorkspace(Scale scale)
    {
        webshop = git.makeRepository("src/webshop");
        git.write(webshop + "/Makefile", "build:\n\t@echo building\nclean:\n\t@echo cleaning\ntest:\n\t@echo 'one test failed' >&2; exit 2\n");
        git.write(webshop + "/package.json",
                  R"({"name": "webshop", "scripts": {"dev": "vite", "lint": "eslint .", "format": "prettier -w ."}})");
        git.git(webshop, {"add", "Makefile", "package.json"});
        git.git(webshop, {"commit", "-q", "-m", "Tasks"});
        git.addOrigin(webshop, "remotes/webshop.git");
        for (const char* branch : {"feature/search-box", "feature/checkout", "fix/typo", "release/1.0"}) {
            git.git(webshop, {"branch", branch});
        }
        login = git.path("worktrees/webshop/login");
        git.git(webshop, {"worktree", "add", "-q", "-b", "feature/login", login});
        git.write(login + "/login.js", "export const login = () => {};\n");
        search = git.path("worktrees/webshop/search");
        git.git(webshop, {"worktree", "add", "-q", search, "feature/search-box"});

        notes = git.makeRepository("src/notes");
        git.git(notes, {"branch", "feature/outline"});

        extra = git.makeRepository("src/extra");
        chosenFolder = git.path("chosen");
        fs::create_directories(chosenFolder);

        atlas = git.makeBrakelProject(
            "src/atlas",
            R"({"bootstrap": {"commands": [{"program": "echo", "args": ["installing"]}, {"program": "sh", "args": ["-c", "for i in 1 2 3; do echo step $i; done"]}]}})");
        if (scale == Scale::large) makeMany(13, 14);
    }

    // Repositories with five linked worktrees each, in seconds: one repository made by git is
    // copied (each copy is a repository of its own), and the worktrees are added by one script,
    // a repository at a time in parallel.
    void makeMany(int aboveCount, int belowCount)
    {
        const std::string model = git.makeRepository("model/service");
        std::string script = "parts=\n";
        for (int i = 1; i <= aboveCount + belowCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "service-%02d", i);
            const std::string folder = git.path(std::string("src/") + name);
            script += "( cp -R " + shellQuoted(model) + " " + shellQuoted(folder);
            for (int worktree = 1; worktree <= 5; ++worktree) {
                const std::string branch = std::string("topic/") + name + "-" + std::to_string(worktree);
                script += " && git -C " + shellQuoted(folder) + " worktree add -q -b " + shellQuoted(branch) + " " +
                          shellQuoted(git.path(std::string("worktrees/") + name + "/topic-" + std::to_string(worktree)));
            }
            script += " ) &\nparts=\"$parts $!\"\n";
            (i <= aboveCount ? above : below).push_back(folder);
        }
        // Each repository's part must have succeeded.
        script += "failed=0; for part in $parts; do wait \"$part\" || failed=1; done; exit $failed\n";
        run(script);
    }

    // Runs a shell script with git's environment of the sandbox; fails the test when it fails.
    void run(const std::string& script) const
    {
        std::string line = "env -i";
        for (const auto& [name, value] : git.environment()) line += " " + shellQuoted(name + "=" + value);
        line += " /bin/sh -c " + shellQuoted(script) + " >/dev/null 2>&1";
        const int status = std::system(line.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the fixture's script failed:\n" << script;
    }
};

class WindowExercise : public ::testing::Test {
protected:
    using Scale = FixtureWorkspace::Scale;

    void SetUp() override
    {
        clearWarnings();
        SharedValue::resetAll();
        UserDefaults::setSettingsFile(QString::fromStdString(folder() + "/settings.ini"));
        WorkspaceState::setApplicationDataFolder(folder() + "/data");
        // The agents' logs of an earlier run in this process name folders that are gone.
        std::error_code ignored;
        fs::remove_all(ExerciserSandbox::current().home() + "/.claude", ignored);
        launchesBefore_ = ExerciserSandbox::current().launches().size();
    }

    // Starts the application over a new workspace; every run begins with it.
    void start(Scale scale = Scale::usual)
    {
        workspace_ = std::make_unique<FixtureWorkspace>(scale);
        addresses_ = std::make_unique<OpenedAddresses>();
        instance_ = std::make_unique<SingleInstance>(BundleInfo::main().identifier);
        ASSERT_EQ(instance_->handOverToRunningInstance(), SingleInstance::Start::here);
        // The sandbox's own bus: closing the main window leaves the application running.
        EXPECT_TRUE(instance_->ownsName());
        application_ = std::make_unique<Application>();
        application_->start();
        instance_->listen([this] { application_->showMainWindow(); });
        application_->setReachableByAnotherStart(instance_->ownsName());
        seedWorkspace();
        // From the main window's first showing on, as the user sees it.
        watchdog_ = std::make_unique<EventLoopWatchdog>([] { return ActionTrail::current(); });
        ActionTrail::record("showing the main window");
        started_.start();
        watchdog_->start();
        application_->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(application_->mainWindow()));
        ASSERT_TRUE(waitFor([&] { return view() && view()->hasLoadedWorkspace() && view()->model().refreshingRepositoryIDs().empty(); }));
        if (scale == Scale::large) {
            const auto& shown = view()->model().worktreesByRepositoryID();
            std::size_t worktrees = 0;
            for (const auto& [repository, snapshots] : shown) worktrees += snapshots.size();
            ASSERT_EQ(shown.size(), 30u);
            ASSERT_GE(worktrees, 160u);
        }
        writeChat();
        runFailingCommand();
        keepStreaming();

        WindowExerciser::Options options;
        options.log = qEnvironmentVariableIsSet("TANDRIL_EXERCISER_LOG");
        options.isBusy = [this] {
            WorkspaceView* window = view();
            return window && window->renderScheduler().isScheduled() && !window->renderScheduler().isHeld();
        };
        // Folders and programs of the sandbox: a repository not yet added for the add panel,
        // a folder of its own for the other folder choices, the stand-in tool for a program.
        options.fileDialogAnswer = [this](const QFileDialog* dialog) {
            if (dialog->inherits("tandril::FolderOpenPanel")) return QString::fromStdString(workspace_->extra);
            if (dialog->fileMode() == QFileDialog::Directory) return QString::fromStdString(workspace_->chosenFolder);
            return QString::fromStdString(ExerciserSandbox::current().toolStandIn());
        };
        options.beforeBurst = [this] { keepStreaming(); };
        options.waitForStorage = [] { finishStorageWrites(); };
        options.getsLongBursts = [](const QWidget* field) { return isSavedCommandField(field); };
        options.storesAsTyped = [](const QWidget* field) {
            return isSavedCommandField(field) || (field->window() && field->window()->inherits("tandril::TandrilSettingsView"));
        };
        options.storedTexts = [] { return storedTexts(); };
        options.storedValues = [] { return storedValues(); };
        options.watchedList = [this]() -> QAbstractItemView* {
            WorkspaceView* window = view();
            return window ? window->findChild<SidebarOutlineView*>() : nullptr;
        };
        options.filtersWatchedList = [](const QWidget* field) {
            for (const QWidget* at = field; at; at = at->parentWidget()) {
                if (qobject_cast<const SidebarFilterField*>(at)) return true;
            }
            return false;
        };
        options.causeRender = [this] { return renderAfterGitChange(); };
        if (!createsWorktrees_) {
            // Each worktree made from the sheet is one more row, whose menu opens the sheet
            // again: the sidebar's run would explore without end. The menus' run makes them.
            options.exclusions.push_back({"makes a worktree, which the menus' run covers", [](const Candidate& c) {
                                              const bool inSheet = c.surface && c.surface->window() &&
                                                                   c.surface->window()->windowTitle() == QLatin1String("New Worktree");
                                              return inSheet && (c.gesture == Candidate::Gesture::typeAndReturn ||
                                                                 c.description.find("Return") != std::string::npos ||
                                                                 c.description.find("“Create”") != std::string::npos);
                                          }});
        }
        exerciser_ = std::make_unique<WindowExerciser>(*application_, options);
        if (scale == Scale::large) scrollToTheMiddle();
    }

    void TearDown() override
    {
        if (exerciser_) exerciser_->checkpoint();
        if (watchdog_) watchdog_->stop();
        report();
        if (HasFailure()) {
            std::fflush(stdout);
            ActionTrail::dump(STDOUT_FILENO);
        }
        if (application_) {
            // Quitting as the Quit item does, with the event loop running as it does then.
            QTimer::singleShot(0, application_.get(), [this] { application_->quit(); });
            QTimer limit;
            limit.setSingleShot(true);
            QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            limit.start(10s);
            EXPECT_EQ(QApplication::exec(), 0) << "quitting did not end within 10 s";
        }
        exerciser_.reset();
        application_.reset();
        instance_.reset();
        addresses_.reset();
        QTest::qWait(50);
        SharedValue::resetAll();
        UserDefaults::setSettingsFile({});
        workspace_.reset();
    }

    WorkspaceView* view() const
    {
        MainWindow* window = application_->mainWindow();
        return window ? qobject_cast<WorkspaceView*>(window->contentWidget()) : nullptr;
    }

    WindowExerciser& exerciser() { return *exerciser_; }
    // Whether the sheet's Create (its button or Return) is explored in this run.
    bool createsWorktrees_ = true;

    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > limit.count()) return false;
            QTest::qWait(10);
        }
        return true;
    }

    // Candidates by where they are.
    static bool inMenuBar(const Candidate& candidate) { return candidate.key.find("QMenuBar{") != std::string::npos; }
    static bool inSidebarOutline(const Candidate& candidate)
    {
        return candidate.key.find("tandril::SidebarOutlineView{") != std::string::npos;
    }
    static bool inSidebar(const Candidate& candidate)
    {
        return candidate.key.find("tandril::WorkspaceSidebarView{") != std::string::npos;
    }
    static bool isRowClick(const Candidate& candidate)
    {
        return inSidebarOutline(candidate) && candidate.key.ends_with(":click") && candidate.key.find(":row{") != std::string::npos;
    }

private:
    std::string folder()
    {
        if (folder_.empty()) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            folder_ = ExerciserSandbox::current().root() + "/runs/" + test->name();
            fs::remove_all(folder_);
            fs::create_directories(folder_);
        }
        return folder_;
    }

    void seedWorkspace()
    {
        auto state = sharedWorkspaceState();
        ASSERT_TRUE(waitFor([&] { return !state->isLoading(); }));
        const auto& git = *application_->liveServices().git;
        auto repository = [&](const std::string& folder) {
            auto resolution = git.repositoryLocation(folder);
            return Repository(Uuid::random(), resolution.name, resolution.location);
        };
        repositories_ = {repository(workspace_->webshop), repository(workspace_->notes), repository(workspace_->atlas)};
        std::vector<Repository> all;
        std::vector<RepositoryCommand> theirs;
        // Each with the commands a team saves for a service.
        auto withCommands = [&](Repository made) {
            for (const char* name : {"Build", "Test", "Lint", "Format", "Start", "Deploy to staging", "Logs"}) {
                theirs.push_back({Uuid::random(), made.id, name, std::string("make ") + name});
            }
            return made;
        };
        for (const auto& folder : workspace_->above) all.push_back(withCommands(repository(folder)));
        all.insert(all.end(), repositories_.begin(), repositories_.end());
        for (const auto& folder : workspace_->below) {
            all.push_back(withCommands(repository(folder)));
            // The one whose worktrees change outside the application: just below the three.
            if (!changing_) changing_ = all.back();
        }
        const Uuid shop = repositories_[0].id;
        failing_ = RepositoryCommand{Uuid::random(), shop, "Smoke test", "echo 'smoke test failed' >&2; exit 3"};
        // Output for as long as a run lasts, a line every few frames.
        stream_ = RepositoryCommand{Uuid::random(), shop, "Follow log",
                                    "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); echo \"line $i\"; sleep 0.02; done"};
        WorkspaceTool editor;
        editor.id = Uuid::random();
        editor.name = "Fixture Editor";
        editor.executablePath = ExerciserSandbox::current().toolStandIn();
        editor.launchStyle = WorkspaceToolLaunchStyle::executable;
        state->withLock([&](std::any& value) {
            auto& database = std::any_cast<WorkspaceDatabaseState&>(value);
            database.repositories = all;
            database.tools = {editor};
            database.repositoryCommands = {
                {Uuid::random(), shop, "Build", "make build"},
                {Uuid::random(), shop, "Greet", "echo hello from {branch}"},
                failing_,
                stream_,
                {Uuid::random(), repositories_[1].id, "Count notes", "ls | wc -l"},
            };
            database.repositoryCommands.insert(database.repositoryCommands.end(), theirs.begin(), theirs.end());
        });
    }

    void writeChat()
    {
        std::string folderName = workspace_->login;
        for (char& c : folderName) {
            if (c == '/' || c == '.') c = '-';
        }
        const std::string file = ExerciserSandbox::current().home() + "/.claude/projects/" + folderName + "/" +
                                 Uuid::random().toLowerString() + ".jsonl";
        fs::create_directories(fs::path(file).parent_path());
        std::ofstream(file) << R"({"type":"user","cwd":")" << workspace_->login
                            << R"(","message":{"role":"user","content":"Make the login form remember the e-mail address"}})"
                            << "\n"
                            << R"({"type":"assistant","cwd":")" << workspace_->login
                            << R"(","message":{"role":"assistant","content":[{"type":"text","text":"Done."}]}})" << "\n";
    }

    // A run that has failed, as the Dock and the library show one.
    void runFailingCommand()
    {
        WorkspaceView* window = view();
        ASSERT_TRUE(window);
        const auto& snapshots = window->model().worktreesByRepositoryID().at(repositories_[0].id);
        ASSERT_FALSE(snapshots.empty());
        auto& runner = application_->dockJobs()->commandRunner();
        runner.start(RunnableCommand(failing_), repositories_[0], snapshots.front(), TerminalSettings{});
        ASSERT_TRUE(waitFor([&] {
            for (const auto& [key, run] : runner.runs()) {
                if (run.hasFailed()) return true;
            }
            return false;
        }));
    }

    // A run that streams its output while the exerciser types; started again when an action
    // stopped it.
    void keepStreaming()
    {
        WorkspaceView* window = view();
        if (!window || !application_->dockJobs()) return;
        auto& runner = application_->dockJobs()->commandRunner();
        for (const auto& [key, run] : runner.runs()) {
            if (run.commandID == RunnableCommand(stream_).id && run.isRunning()) return;
        }
        const auto found = window->model().worktreesByRepositoryID().find(repositories_[0].id);
        if (found == window->model().worktreesByRepositoryID().end() || found->second.empty()) return;
        runner.start(RunnableCommand(stream_), repositories_[0], found->second.front(), TerminalSettings{});
    }

    // A saved command's name or command text in edit mode: stored in the database at every key.
    static bool isSavedCommandField(const QWidget* field)
    {
        for (const QWidget* at = field; at; at = at->parentWidget()) {
            if (dynamic_cast<const EditableCommandLibraryRow*>(at)) return true;
        }
        return false;
    }

    // Every value the storage holds now: the database's repositories, tools and commands, the
    // preferences as they are read, the other user defaults, and the worktree organization.
    static StoredValues storedValues()
    {
        StoredValues values;
        std::function<void(const std::string&, const Json&)> flatten = [&](const std::string& where, const Json& json) {
            if (json.is_object()) {
                for (const auto& [key, element] : json.items()) flatten(where + "." + key, element);
            } else if (json.is_array()) {
                for (std::size_t i = 0; i < json.size(); ++i) {
                    // An element by its identifier where it has one: one added or removed leaves
                    // the others where they were.
                    const Json& element = json[i];
                    const bool named = element.is_object() && element.contains("id") && element["id"].is_string();
                    flatten(where + "[" + (named ? element["id"].get<std::string>() : std::to_string(i)) + "]", element);
                }
            } else {
                values[where] = QString::fromStdString(json.is_string() ? json.get<std::string>() : json.dump());
            }
        };
        auto listed = [](const auto& elements) {
            Json list = Json::array();
            for (const auto& element : elements) list.push_back(toJson(element));
            return list;
        };
        const auto store = defaultWorkspaceStateStore();
        const WorkspaceDatabaseState state = store->load();
        flatten("database: repositories", listed(state.repositories));
        flatten("database: tools", listed(state.tools));
        flatten("database: repositoryCommands", listed(state.repositoryCommands));
        const auto preferences = sharedWorkspacePreferencesKey(store->legacyFileURL());
        flatten("preferences", toJson(std::any_cast<WorkspacePreferences>(preferences->load())));
        const auto organization = sharedWorktreeOrganizationKey(store->legacyFileURL());
        flatten("organization", toJson(std::any_cast<WorktreeOrganization>(organization->load())));
        const auto settings = UserDefaults::open();
        for (const QString& key : settings->allKeys()) {
            if (key == workspacePreferencesDefaultsKey(store->legacyFileURL())) continue;
            const QVariant value = settings->value(key);
            const QString text =
                value.typeId() == QMetaType::QStringList ? value.toStringList().join(QLatin1Char('\n')) : value.toString();
            Json json = Json::parse(text.toStdString(), nullptr, false);
            if (json.is_structured()) {
                flatten("settings: " + key.toStdString(), json);
            } else {
                values["settings: " + key.toStdString()] = text;
            }
        }
        return values;
    }

    // The texts a field that stores as it is typed may show: the saved commands' names and
    // command lines, the tools, the preferences.
    static std::vector<QString> storedTexts()
    {
        std::vector<QString> texts;
        for (const auto& [where, text] : storedValues()) {
            const bool command = where.starts_with("database: repositoryCommands[") &&
                                 (where.ends_with("].name") || where.ends_with("].command"));
            if (command || where.starts_with("database: tools") || where.starts_with("preferences")) texts.push_back(text);
        }
        return texts;
    }

    // A real change of git's state, outside the application, that the window renders: at scale
    // a worktree added to (or removed from) a repository in the middle of the sidebar, else a
    // file that appears in (or goes from) the web shop. The model hears of it at once, as the
    // live updates would tell it a moment later.
    bool renderAfterGitChange()
    {
        WorkspaceView* window = view();
        if (!window) return false;
        const int before = window->renderScheduler().renderCount();
        Repository changed = repositories_[0];
        if (changing_) {
            changed = *changing_;
            const std::string folder = workspace_->below.front();
            const std::string added = workspace_->git.path("worktrees/outside/" + std::to_string(outsideChanges_ / 2));
            if (outsideChanges_ % 2 == 0) {
                workspace_->git.git(folder, {"worktree", "add", "-q", "-b", "outside/" + std::to_string(outsideChanges_), added});
            } else {
                workspace_->git.git(folder, {"worktree", "remove", "--force", added});
            }
        } else {
            const std::string file = workspace_->webshop + "/exerciser-change.txt";
            std::error_code ignored;
            if (outsideChanges_ % 2 == 0) {
                std::ofstream(file) << "changed outside\n";
            } else {
                fs::remove(file, ignored);
            }
        }
        ++outsideChanges_;
        Task refresh = window->model().refreshRepository(changed);
        return waitFor([&] {
            WorkspaceView* now = view();
            return refresh.isFinished() && now && now->renderScheduler().renderCount() > before &&
                   !now->renderScheduler().isScheduled();
        }, 10s);
    }

    // With real wheel turns, to the three repositories in the middle of the workspace.
    void scrollToTheMiddle()
    {
        auto* list = view() ? view()->findChild<SidebarOutlineView*>() : nullptr;
        ASSERT_TRUE(list);
        const QModelIndex shop = list->outlineModel().indexFor(SidebarContentID::repository(repositories_[0].id));
        ASSERT_TRUE(shop.isValid());
        const int target = list->visualRect(shop).top() + list->verticalScrollBar()->value() - 20;
        const int reached = exerciser().scrollWatchedList(target);
        ASSERT_GT(reached, 1000) << "the sidebar does not scroll far at this scale";
        EXPECT_LT(std::abs(reached - target), 200);
    }

    void report()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::printf("== %s: %d actions in %.1f s; the longest turn of the event loop took %lld ms (during: %s)\n",
                    test->name(), exerciser_ ? exerciser_->actionCount() : 0, started_.elapsed() / 1000.0,
                    watchdog_ ? static_cast<long long>(watchdog_->worst().count()) : 0LL,
                    watchdog_ ? watchdog_->worstDuring().c_str() : "");
        if (exerciser_) {
            for (const auto& skipped : exerciser_->skipped()) std::printf("   skipped: %s\n", skipped.c_str());
            for (const auto& note : exerciser_->notes()) std::printf("   note: %s\n", note.c_str());
            for (const auto& loop : exerciser_->nestedLoops()) std::printf("   ran an event loop of its own: %s\n", loop.c_str());
        }
        const auto launches = ExerciserSandbox::current().launches();
        for (std::size_t i = launchesBefore_; i < launches.size(); ++i) std::printf("   stand-in started: %s\n", launches[i].c_str());
        if (addresses_) {
            for (const auto& address : addresses_->addresses) std::printf("   address handed to the desktop: %s\n", address.c_str());
        }
        for (const auto& warning : otherWarnings()) std::printf("   Qt warning: %s\n", warning.c_str());
        std::fflush(stdout);

        if (exerciser_) {
            for (const auto& failure : exerciser_->failures()) ADD_FAILURE() << failure;
        }
        for (const auto& warning : deletedObjectWarnings()) ADD_FAILURE() << "Qt warned about a deleted object: " << warning;
        for (const auto& deletion : deletedInOwnEvent()) ADD_FAILURE() << deletion;
        if (watchdog_) {
            for (const auto& stall : watchdog_->stallsOver(longestTurn)) {
                ADD_FAILURE() << "the main thread was kept for " << stall.wait.count() << " ms during: " << stall.during;
            }
        }
    }

    std::string folder_;
    std::unique_ptr<FixtureWorkspace> workspace_;
    std::unique_ptr<OpenedAddresses> addresses_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<Application> application_;
    std::unique_ptr<WindowExerciser> exerciser_;
    std::unique_ptr<EventLoopWatchdog> watchdog_;
    std::vector<Repository> repositories_;
    RepositoryCommand failing_;
    RepositoryCommand stream_;
    std::optional<Repository> changing_;
    int outsideChanges_ = 0;
    QElapsedTimer started_;
    std::size_t launchesBefore_ = 0;
};

// Every row of the sidebar in turn, and with each the toolbar, the detail pane (the library,
// the repository page), the inspector and the status bar, over a workspace of thirty
// repositories with the sidebar scrolled to the middle.
TEST_F(WindowExercise, PanesOfEachSelection)
{
    ASSERT_NO_FATAL_FAILURE(start(Scale::large));
    // What the last selection hid comes back as the user brings it back: from the toolbar.
    auto showPanes = [this] {
        for (const char* hidden : {"“Show Sidebar”", "“Show Inspector”"}) {
            exerciser().press([hidden](const Candidate& c) { return c.description.find(hidden) != std::string::npos; });
        }
    };
    exerciser().exploreEach({}, isRowClick, [](const Candidate& c) { return !inMenuBar(c) && !inSidebar(c); }, 8, showPanes);
    exerciser().finishDeferred();
}

// The sidebar: its rows' clicks, double clicks, keys and context menus, and its filter field.
TEST_F(WindowExercise, SidebarRowsAndTheirMenus)
{
    createsWorktrees_ = false;
    ASSERT_NO_FATAL_FAILURE(start());
    exerciser().explore({}, inSidebar);
    exerciser().finishDeferred();
}

// Each menu of the menu bar, each item, and the sheets, alerts and windows they open.
TEST_F(WindowExercise, MenusAndWhatTheyOpen)
{
    ASSERT_NO_FATAL_FAILURE(start());
    exerciser().explore({}, inMenuBar);
    exerciser().finishDeferred();
}

static std::function<bool(const Candidate&)> described(std::string text)
{
    return [text = std::move(text)](const Candidate& c) { return c.description.find(text) != std::string::npos; };
}

// The settings window, tab by tab, with the sheets and dialogs its panes open.
TEST_F(WindowExercise, SettingsTabByTab)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto path = exerciser().pathTo({described("menu “Tandril”"), described("item “Settings…”")});
    ASSERT_FALSE(path.empty());
    const auto isTab = [](const Candidate& c) { return c.key.find(":tab{") != std::string::npos; };
    exerciser().exploreEach(path, isTab, [isTab](const Candidate& c) { return !isTab(c); }, 8);
    exerciser().finishDeferred();
}

// The about window.
TEST_F(WindowExercise, AboutWindow)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto path = exerciser().pathTo({described("menu “Tandril”"), described("item “About Tandril”")});
    ASSERT_FALSE(path.empty());
    exerciser().explore(path, {});
    exerciser().finishDeferred();
}

} // namespace
} // namespace tandril::exerciser

#include "WindowExerciseTests.moc"
