#pragma once

#include "app/concurrency/Task.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/shell/TandrilCommands.h"
#include "app/shell/UsageClients.h"
#include "app/shell/WorkToFinish.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/updates/Updater.h"
#include "app/workspace/LiveServices.h"
#include "app/workspace/commands/CommandRunModel.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMessageBox;

namespace tandril::secrets {
class Configuration;
}

namespace tandril {

class AboutView;
class BlockedWindowRelay;
class ContrastPreference;
class DockJobStatusController;
class DockTile;
class DockTilePluginHost;
class HelpActions;
class MainWindow;
class QuittingWindow;
class TipEngine;
class TandrilUpdateManager;
class WorkspaceStateStore;

// The composition root: prepares the workspace store, builds the process-wide services once in
// a fixed order and opens the main, about and settings windows on demand (one of each).
class Application : public QObject {
    Q_OBJECT
public:
    // The outside-facing services; tests replace them.
    struct Services {
        UpdaterFactory makeUpdater;
        std::function<std::unique_ptr<secrets::Configuration>()> makeConfiguration;
        std::function<std::shared_ptr<AnalyticsClient>(const std::string& appID)> makeAnalyticsClient;
        std::shared_ptr<CrashReporter> crashReporter;
        // The long-lived workspace services (git, the data client, watchers, timers).
        std::function<LiveServices()> makeLiveServices;
        // What the settings window's panes are given; empty: TandrilSettingsView::Services::plain().
        std::function<TandrilSettingsView::Services()> makeSettings;
        // What the menu bar's help and support items reach; empty: nothing.
        std::function<TandrilCommands::Hooks()> commandHooks;
        // How command runs start their process; empty: the login shell's (CommandRunModel::liveLaunch).
        CommandRunModel::LaunchOperation commandLaunch;
        // The Dock-tile plug-in's file, loaded once the Dock starts; empty: none.
        QString dockTilePlugin;
        // Starts following the desktop's contrast preference; empty: standard contrast.
        std::function<void(ContrastPreference&)> followDesktopContrast;

        static Services live();
    };

    explicit Application(Services services = Services::live(), QObject* parent = nullptr);
    ~Application() override;

    // Runs the start-up sequence; call once, before any window is shown.
    void start();

    void showMainWindow();
    void showAbout();
    void showSettings();
    // The one way the application quits (the Quit item, the tray, closing the main window when
    // nothing can bring it back): cancels the windows' work, closes the windows, stops the command
    // runs and ends the event loop once they have ended (or their grace has passed) and the work
    // that must not be cut off (a cleanup's worktree under removal) has finished. While it waits
    // for that work, a window says what it is, and after `quitNowDelay` offers to quit at once.
    // Then it waits, off the main thread, for the saves of the user's changes (the window says so
    // when that lasts); when one has failed, the window says what was not saved and offers to
    // quit anyway or to go back to the main window, the changes still in it.
    // A quitting application opens no window: asked for one, it brings that window forward.
    void quit();
    bool isQuitting() const { return quitting_; }
    // The window that says what quitting waits for, while it does.
    QuittingWindow* quittingWindow() const;
    // Whether the quit ended at the user's word with work still under way (git left to finish
    // on its own; the program ends without waiting for the thread that waits for git).
    bool leftWorkUnderWay() const { return leftWorkUnderWay_; }
    // Whether a second start of the program reaches this one (it owns the single-instance name).
    void setReachableByAnotherStart(bool reachable) { reachableByAnotherStart_ = reachable; }
    // Whether a closed main window can be brought back while the process keeps running.
    bool canReopenMainWindow() const;

    MainWindow* mainWindow() const;
    AboutView* aboutWindow() const;
    TandrilSettingsView* settingsWindow() const;
    TandrilUpdateManager& updateManager() const { return *updateManager_; }
    const std::shared_ptr<WorkspaceStateStore>& store() const { return store_; }
    const LiveServices& liveServices() const { return liveServices_; }
    TipEngine& tips() const { return *tips_; }
    FocusedWorkspaceCommandActions& commandActions() { return commandActions_; }
    const std::shared_ptr<AnalyticsClient>& analytics() const { return analytics_; }
    // The process-wide Dock job status (command runs, badge, Dock menu); made by start().
    DockJobStatusController* dockJobs() const { return dockJobs_; }
    // The loaded Dock-tile plug-in's host; none before the Dock starts or when it cannot load.
    DockTilePluginHost* dockTilePlugin() const { return dockTilePlugin_.get(); }
    // The start-up steps in the order they ran.
    const std::vector<std::string>& startupSteps() const { return steps_; }
    DockTile* dockTile() const { return dockTile_.get(); }
    // The question asked before closing the main window stops command runs, while it is open.
    QMessageBox* stopRunsQuestion() const;
    // The Quit item: Ctrl+Q in every window of the application, its sheets and alerts included.
    QAction* quitAction() const { return quitAction_; }
    // The items that belong to the application, not to a window (Quit, About, Settings…, the
    // Help items): every window carries them, so their keys work in whichever is in front.
    QList<QAction*> applicationActions() const;

    // Whether the user allows anonymous usage data (default yes).
    static bool allowsAnonymousUsageData();

    // How long quitting waits for stopped runs to end their processes before it ends anyway.
    static constexpr std::chrono::milliseconds quitGrace{4000};
    // How long a wait for unfinished work lasts before its window shows, and before it offers to
    // quit at once.
    static constexpr std::chrono::milliseconds quittingWindowDelay{300};
    static constexpr std::chrono::milliseconds quitNowDelay{3000};

signals:
    // Each time the main window's content comes on screen (the Dock mirror starts from here).
    void mainContentAppeared();
    // Quitting has begun: work that would hold it up gives way now.
    void quitting();

protected:
    // Every quit request of the desktop or of Qt (QCoreApplication::quit) goes through quit().
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mainWindowMayClose();
    void keepWorkOfClosingWindow();
    void askBeforeStoppingRuns();
    void finishQuittingWhenDone();
    // Saves again what failed to save before, then waits for the storage (saveBeforeQuitting's
    // end: storageSettled).
    void saveBeforeQuitting();
    void storageSettled();
    // What could not be saved, one line each in the user's words; empty when everything was.
    QStringList unsavedChanges() const;
    void returnFromQuitting();
    void finishQuitting();
    void quitNow();
    QuittingWindow* makeQuittingWindow(const QStringList& waitingFor);
    void showQuittingWindow();
    bool workIsFinished() const;
    int runningCommandCount() const;
    void installMenus(MainWindow* window);
    void startUsageClients();
    void startDock();
    void loadDockTilePlugin();

    Services services_;
    TandrilCommands::Hooks commandHooks_;
    std::shared_ptr<WorkspaceStateStore> store_;
    LiveServices liveServices_;
    std::unique_ptr<TandrilUpdateManager> updateManager_;
    std::unique_ptr<TipEngine> tips_;
    FocusedWorkspaceCommandActions commandActions_;
    std::unique_ptr<secrets::Configuration> configuration_;
    std::shared_ptr<AnalyticsClient> analytics_;
    std::vector<std::string> steps_;
    std::unique_ptr<DockTile> dockTile_;
    std::unique_ptr<ContrastPreference> contrast_;
    DockJobStatusController* dockJobs_ = nullptr;
    std::unique_ptr<DockTilePluginHost> dockTilePlugin_;
    QPointer<MainWindow> mainWindow_;
    QPointer<AboutView> about_;
    QPointer<TandrilSettingsView> settings_;
    QPointer<QMessageBox> stopRunsQuestion_;
    QAction* quitAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
    QAction* settingsAction_ = nullptr;
    HelpActions* helpActions_ = nullptr;
    std::unique_ptr<BlockedWindowRelay> blockedWindowRelay_;
    // Quitting waits for these.
    std::vector<WorkToFinish> workToFinish_;
    // What main windows closed before quitting left under way.
    std::vector<WorkToFinish> workOfClosedWindows_;
    QPointer<QuittingWindow> quittingWindow_;
    bool leftWorkUnderWay_ = false;
    bool runsGraceOver_ = false;
    // Quitting waits for the storage now: the work it waited for has ended, or was left.
    bool savingBeforeQuitting_ = false;
    // Counts the quits begun, so that the timers of one the user went back from do nothing.
    int quitGeneration_ = 0;
    bool reachableByAnotherStart_ = false;
    bool quitting_ = false;
    bool exited_ = false;
};

} // namespace tandril
