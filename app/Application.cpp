#include "app/Application.h"

#include "app/MainWindow.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/concurrency/Background.h"
#include "app/concurrency/Scheduler.h"
#include "app/dock/DockIconPreference.h"
#include "app/dock/DockJobStatusController.h"
#include "app/dock/DockMenu.h"
#include "app/platform/DockTile.h"
#include "app/platform/DockTilePluginHost.h"
#include "app/platform/ResourceLocations.h"
#include "app/settings/TandrilSettingsView.h"
#include "app/shell/AboutView.h"
#include "app/shell/ActivationTelemetry.h"
#include "app/shell/BlockedWindowRelay.h"
#include "app/shell/BundleInfo.h"
#include "app/shell/QuittingWindow.h"
#include "app/shell/ShellWindows.h"
#include "app/shell/StandardMenus.h"
#include "app/shell/SupportReport.h"
#include "app/shell/TandrilCommands.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/ui/AppText.h"
#include "app/ui/ContrastPreference.h"
#include "app/ui/DestructiveAlert.h"
#include "app/updates/CheckForUpdatesButton.h"
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/workspace/persistence/SharedValue.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "app/workspace/persistence/WorkspaceStateStoreFactory.h"
#include "core/Dependencies.h"
#include "core/store/WorkspaceState.h"
#include "core/store/WorkspaceStateStore.h"
#include "platform/Logger.h"
#include "secrets/Configuration.h"
#include "secrets/ConfigurationKeys.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace tandril {

namespace {

const Logger& dockLogger()
{
    static const Logger logger("io.corvell.mirrowbay", "DockTileHost");
    return logger;
}

} // namespace

Application::Services Application::Services::live()
{
    Services services;
    services.makeUpdater = [](UpdaterDelegate& delegate) -> std::unique_ptr<Updater> {
        FeedUpdaterOptions options;
        options.feedURL = FeedUpdater::configuredFeedURL();
        if (auto build = BundleInfo::main().text(BundleInfo::buildKey)) options.installedVersion = build->toStdString();
        options.userInterface = std::make_shared<MessageBoxUpdateUserInterface>();
        options.userDefaults = &UserDefaults::open;
        return std::make_unique<FeedUpdater>(std::move(options), delegate);
    };
    services.makeConfiguration = [] { return std::make_unique<secrets::Configuration>(); };
    services.makeAnalyticsClient = [](const std::string& appID) {
        return std::make_shared<ConfiguredAnalyticsClient>(appID);
    };
    services.crashReporter = std::make_shared<LiveCrashReporter>();
    services.makeLiveServices = [] { return LiveServices::make(); };
    services.makeSettings = &TandrilSettingsView::Services::live;
    services.commandHooks = [] { return TandrilCommands::Hooks::live(); };
    services.dockTilePlugin = ResourceLocations::main().dockTilePlugin();
    services.followDesktopContrast = [](ContrastPreference& contrast) {
        contrast.followPortal(QDBusConnection::sessionBus());
    };
    return services;
}

Application::Application(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , commandHooks_(services_.commandHooks ? services_.commandHooks() : TandrilCommands::Hooks{})
    , quitAction_(new QAction(appText("quitMenuItem"), this))
    , aboutAction_(new QAction(appText("aboutWindowTitle"), this))
    , settingsAction_(new QAction(appText("settingsMenuItem"), this))
    , helpActions_(new HelpActions(commandActions_, commandHooks_, this))
{
    connect(&TandrilSettingsView::notificationCenter(), &SettingsNotificationCenter::openSettingsRequested, this,
            &Application::showSettings);
    // Spelled out: QKeySequence::Quit has no binding on some platforms.
    quitAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quitAction_->setShortcutContext(Qt::WindowShortcut);
    quitAction_->setMenuRole(QAction::QuitRole);
    // Quitting begins in one place, whatever asks for it (quit()).
    connect(quitAction_, &QAction::triggered, this, &Application::quit);
    aboutAction_->setMenuRole(QAction::AboutRole);
    connect(aboutAction_, &QAction::triggered, this, &Application::showAbout);
    settingsAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settingsAction_->setShortcutContext(Qt::WindowShortcut);
    settingsAction_->setMenuRole(QAction::PreferencesRole);
    connect(settingsAction_, &QAction::triggered, this, &Application::showSettings);
}

QList<QAction*> Application::applicationActions() const
{
    return QList<QAction*>{quitAction_, aboutAction_, settingsAction_} + helpActions_->all();
}

Application::~Application()
{
    delete mainWindow_.data();
    delete about_.data();
    delete settings_.data();
    delete quittingWindow_.data();
    ActivationTelemetry::setClient(nullptr);
}

MainWindow* Application::mainWindow() const
{
    return mainWindow_.data();
}

AboutView* Application::aboutWindow() const
{
    return about_.data();
}

TandrilSettingsView* Application::settingsWindow() const
{
    return settings_.data();
}

QuittingWindow* Application::quittingWindow() const
{
    return quittingWindow_.data();
}

QMessageBox* Application::stopRunsQuestion() const
{
    return stopRunsQuestion_.data();
}

bool Application::allowsAnonymousUsageData()
{
    return UserDefaults::open()->value(QStringLiteral("TandrilAllowsAnonymousUsageData"), true).toBool();
}

void Application::start()
{
    // Where this program reads its files from: the build folder or an installed prefix.
    const ResourceLocations& resources = ResourceLocations::main();
    auto presence = [](const QString& path) { return QFileInfo::exists(path) ? "found" : "missing"; };
    static const Logger startLogger(LogSubsystem::application, "resources");
    startLogger.info("Located the application's resources",
                     {{"resourcesFolder", resources.resourcesFolder.toStdString()},
                      {"pluginsFolder", resources.pluginsFolder.toStdString()},
                      {"dockTileImage", presence(resources.dockTileImage())},
                      {"helpBook", presence(resources.helpBook())},
                      {"dockTilePlugin", presence(resources.dockTilePlugin())}});
    // The store first: everything that reads the workspace later gets this one.
    store_ = Dependencies::get<WorkspaceStateStoreFactory>().makeStore(WorkspaceState::defaultFileURL());
    steps_.push_back("makeStore");
    Dependencies::set(WorkspaceStateStoreKey{store_});
    steps_.push_back("installStore");
    try {
        bootstrapWorkspaceDatabase();
    } catch (...) {
        // The main window's first load reports it, with the recovery view.
    }
    steps_.push_back("bootstrapDatabase");
    // Built once; every window gets these same services.
    liveServices_ = services_.makeLiveServices ? services_.makeLiveServices() : LiveServices::make();
    steps_.push_back("liveServices");

    const BundleInfo& bundle = BundleInfo::main();
    auto installed = bundle.text(BundleInfo::buildKey);
    updateManager_ = std::make_unique<TandrilUpdateManager>(bundle.text(BundleInfo::releaseChannelKey),
                                                            &UserDefaults::open, installed, services_.makeUpdater);
    updateManager_->restartUpdater();
    steps_.push_back("updateManager");

    startUsageClients();

    // The desktop's contrast preference, read from its settings portal without waiting.
    contrast_ = std::make_unique<ContrastPreference>();
    if (services_.followDesktopContrast) services_.followDesktopContrast(*contrast_);

    // Tips keep their counts in user defaults; their parameters start false in every process.
    tips_ = std::make_unique<TipEngine>(&UserDefaults::open);
    steps_.push_back("tips");

    // Runs outlive the main window: the Dock's controller owns them for the whole process.
    dockTile_ = std::make_unique<DockTile>(QGuiApplication::windowIcon().pixmap(DockTile::tileSize).toImage(),
                                           AboutView::treeStumpImagePath(bundle));
    dockTile_->setActivateApp([this] {
        if (mainWindow_) mainWindow_->bringForward();
    });
    std::shared_ptr<Scheduler> scheduler = liveServices_.scheduler ? liveServices_.scheduler : Scheduler::live();
    dockJobs_ = new DockJobStatusController(scheduler, dockTile_->renderer(),
                                            services_.commandLaunch ? services_.commandLaunch
                                                                    : CommandRunModel::liveLaunch(),
                                            std::shared_ptr<QSettings>(UserDefaults::open()), this);
    dockJobs_->openMainWindow = [this] { showMainWindow(); };
    // The main window closes without ending the process when something can bring it back;
    // otherwise closing it quits (mainWindowMayClose).
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::instance()->installEventFilter(this);
    blockedWindowRelay_ = std::make_unique<BlockedWindowRelay>();
    QCoreApplication::instance()->installNativeEventFilter(blockedWindowRelay_.get());
}

bool Application::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !exited_) {
        // Not yet: the runs end first; finishQuitting() lets the request through.
        event->ignore();
        quit();
        return true;
    }
    if (event->type() == QEvent::Show) {
        // Settings, About, a sheet or an alert is a window of its own, which the main window's
        // shortcuts do not reach: the application's items (Quit, About, Settings…, Help) go
        // along into every window as it comes on screen. They are one set of actions, so a
        // window that also shows them in its menus holds each shortcut once.
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isWindow()) {
            const Qt::WindowType type = window->windowType();
            if (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet) {
                const QList<QAction*> present = window->actions();
                for (QAction* action : applicationActions()) {
                    if (!present.contains(action)) window->addAction(action);
                }
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

void Application::startDock()
{
    // Each time the main window's content comes on screen: the controller starts once, the
    // stored appearance is applied every time (the General pane may have changed it since).
    if (!dockJobs_) return;
    dockJobs_->start();
    dockJobs_->openMainWindow = [this] { showMainWindow(); };
    DockIconPreference::applyStored(*UserDefaults::open(), *dockJobs_);
    dockTile_->installTray(*dockJobs_, [this] { quit(); });
    loadDockTilePlugin();
}

void Application::loadDockTilePlugin()
{
    // The plug-in draws what the launcher shows while Tandril is not running; hosting it here
    // keeps that in step with the stored choice and with each change announced on the bus.
    if (services_.dockTilePlugin.isEmpty() || dockTilePlugin_) return;
    auto host = std::make_unique<DockTilePluginHost>(services_.dockTilePlugin, QSize(DockTile::tileSize, DockTile::tileSize));
    if (!host->load()) {
        dockLogger().error("Could not load the Dock tile plug-in",
                           {{"category", "DockTile"},
                            {"path", services_.dockTilePlugin.toStdString()},
                            {"error", host->errorString().toStdString()}});
        return;
    }
    dockLogger().info("Loaded the Dock tile plug-in",
                      {{"category", "DockTile"}, {"path", QFileInfo(services_.dockTilePlugin).canonicalFilePath().toStdString()}});
    dockTilePlugin_ = std::move(host);
}

bool Application::canReopenMainWindow() const
{
    return reachableByAnotherStart_ || (dockTile_ && dockTile_->isTrayVisible());
}

int Application::runningCommandCount() const
{
    if (!dockJobs_) return 0;
    const auto& runs = dockJobs_->commandRunner().runs();
    return static_cast<int>(std::count_if(runs.begin(), runs.end(), [](const auto& run) { return run.second.isRunning(); }));
}

bool Application::mainWindowMayClose()
{
    if (quitting_) return true;
    if (canReopenMainWindow()) {
        keepWorkOfClosingWindow();
        return true;
    }
    // Nothing could show the window again: closing it ends the application, after asking when
    // that stops commands.
    if (runningCommandCount() > 0) {
        askBeforeStoppingRuns();
        return false;
    }
    keepWorkOfClosingWindow();
    QTimer::singleShot(0, this, &Application::quit);
    return true;
}

void Application::keepWorkOfClosingWindow()
{
    // The window goes, the worktree git is removing for it does not: a later quit waits for
    // that too, and says so.
    if (!mainWindow_) return;
    std::erase_if(workOfClosedWindows_, [](const WorkToFinish& work) { return work.task.isFinished(); });
    for (WorkToFinish& work : mainWindow_->workToFinishBeforeQuitting()) workOfClosedWindows_.push_back(std::move(work));
}

void Application::askBeforeStoppingRuns()
{
    if (stopRunsQuestion_ || !mainWindow_) return;
    auto* box = new QMessageBox(mainWindow_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(appText("quitStopCommandsConfirmation"));
    box->setInformativeText(appText("quitStopCommandsDescription",
                                    {LocalizedArgument(static_cast<std::int64_t>(runningCommandCount()))}));
    QPushButton* stop = box->addButton(appText("quitStopCommandsAction"),
                                       QMessageBox::DestructiveRole);
    styleAsDestructive(stop);
    QPushButton* cancel = box->addButton(appText("cancelAction"), QMessageBox::RejectRole);
    // Return keeps the commands running: stopping them takes a deliberate choice.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::finished, this, [this, box, stop] {
        if (box->clickedButton() == stop) quit();
    });
    stopRunsQuestion_ = box;
    box->open();
}

void Application::quit()
{
    if (quitting_) return;
    quitting_ = true;
    const int generation = ++quitGeneration_;
    emit quitting();
    // The quit request goes out first, as the desktop's would: work that would hold quitting up
    // (a sheet's git or setup run) gives way now. eventFilter keeps it from ending the loop.
    if (dockJobs_) {
        QEvent request(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &request);
    }
    // A cleanup stops before its next worktree; the one git is removing is removed whole.
    for (const WorkToFinish& work : workOfClosedWindows_) {
        if (!work.task.isFinished()) workToFinish_.push_back(work);
    }
    if (mainWindow_) {
        for (WorkToFinish& work : mainWindow_->workToFinishBeforeQuitting()) workToFinish_.push_back(std::move(work));
    }
    for (const WorkToFinish& work : workToFinish_) work.task.cancel();
    if (!workToFinish_.empty()) {
        // Made while the main window is still up, so it comes where that window was.
        QStringList waitingFor;
        for (const WorkToFinish& work : workToFinish_) {
            waitingFor << work.description;
            if (!work.leftUndone.isEmpty()) waitingFor << work.leftUndone;
        }
        makeQuittingWindow(waitingFor);
    }
    if (stopRunsQuestion_) stopRunsQuestion_->close();
    // The windows go first, so that nothing starts while the runs end. Their sheets and alerts
    // close before them: nothing is left showing when they are destroyed.
    for (QWidget* window : {static_cast<QWidget*>(about_.data()), static_cast<QWidget*>(settings_.data()),
                            static_cast<QWidget*>(mainWindow_.data())}) {
        if (!window) continue;
        for (QWidget* dialog : window->findChildren<QWidget*>()) {
            if (dialog->isWindow() && dialog->isVisible()) dialog->close();
        }
        window->close();
    }
    if (runningCommandCount() > 0) {
        // Each run's launcher ends its process group (terminate, then kill after its grace); the
        // event loop keeps running until they have reported their end.
        CommandRunModel& runner = dockJobs_->commandRunner();
        connect(&runner, &CommandRunModel::runningWorktreeIDsChanged, this, &Application::finishQuittingWhenDone,
                Qt::UniqueConnection);
        QTimer::singleShot(quitGrace, this, [this, generation] {
            if (generation != quitGeneration_) return;
            runsGraceOver_ = true;
            finishQuittingWhenDone();
        });
        runner.stopAll();
    }
    // The work may end after this object (a test's application, or one that quit at once).
    QPointer<Application> self(this);
    for (const WorkToFinish& work : workToFinish_) {
        work.task.whenFinished([self] {
            if (self) self->finishQuittingWhenDone();
        });
    }
    finishQuittingWhenDone();
    if (exited_ || !quittingWindow_ || savingBeforeQuitting_) return;
    // Not for a wait too short to read; at once when another start asks for the window meanwhile.
    QTimer::singleShot(quittingWindowDelay, this, [this, generation] {
        if (generation == quitGeneration_) showQuittingWindow();
    });
    QTimer::singleShot(quitNowDelay, this, [this, generation] {
        if (generation == quitGeneration_ && quittingWindow_ && !exited_ && !savingBeforeQuitting_) {
            quittingWindow_->offerQuitNow();
        }
    });
}

QuittingWindow* Application::makeQuittingWindow(const QStringList& waitingFor)
{
    quittingWindow_ = new QuittingWindow(waitingFor);
    connect(quittingWindow_, &QuittingWindow::quitNowChosen, this, &Application::quitNow);
    connect(quittingWindow_, &QuittingWindow::quitAnywayChosen, this, &Application::finishQuitting);
    // Deferred: the window that holds the clicked button goes.
    connect(quittingWindow_, &QuittingWindow::goBackChosen, this, &Application::returnFromQuitting, Qt::QueuedConnection);
    placeOnScreenOf(quittingWindow_, mainWindow_);
    return quittingWindow_;
}

void Application::showQuittingWindow()
{
    if (quittingWindow_ && !exited_) bringWindowForward(quittingWindow_);
}

bool Application::workIsFinished() const
{
    return std::all_of(workToFinish_.begin(), workToFinish_.end(),
                       [](const WorkToFinish& work) { return work.task.isFinished(); });
}

void Application::finishQuittingWhenDone()
{
    if (!quitting_ || savingBeforeQuitting_) return;
    const bool runsEnded = runsGraceOver_ || runningCommandCount() == 0;
    if (runsEnded && workIsFinished()) saveBeforeQuitting();
}

void Application::quitNow()
{
    if (exited_) return;
    // While the saves are waited for, quitting at once leaves them.
    if (savingBeforeQuitting_) {
        finishQuitting();
        return;
    }
    // git is not stopped: it runs in a session of its own and finishes what it began.
    leftWorkUnderWay_ = !workIsFinished();
    saveBeforeQuitting();
}

void Application::saveBeforeQuitting()
{
    if (exited_ || savingBeforeQuitting_) return;
    savingBeforeQuitting_ = true;
    const int generation = quitGeneration_;
    // A change whose save failed is still only here: it gets another try.
    for (const auto& value : SharedValue::all()) {
        if (value->saveError()) value->resave();
    }
    // The saves may wait for another process's lock: the window stays live meanwhile, and says
    // so when the wait lasts.
    const bool shown = quittingWindow_ && quittingWindow_->isVisible();
    if (!quittingWindow_) makeQuittingWindow({});
    quittingWindow_->showSaving();
    QTimer::singleShot(shown ? std::chrono::milliseconds(0) : quittingWindowDelay, this, [this, generation] {
        if (generation == quitGeneration_ && savingBeforeQuitting_) showQuittingWindow();
    });
    QTimer::singleShot(quitNowDelay, this, [this, generation] {
        if (generation == quitGeneration_ && savingBeforeQuitting_ && quittingWindow_ && !exited_) {
            quittingWindow_->offerQuitNow();
        }
    });
    QPointer<Application> self(this);
    whenStorageWritesFinish([self, generation] {
        if (self && generation == self->quitGeneration_) self->storageSettled();
    });
}

void Application::storageSettled()
{
    if (exited_ || !savingBeforeQuitting_) return;
    const QStringList unsaved = unsavedChanges();
    if (unsaved.isEmpty()) {
        finishQuitting();
        return;
    }
    // Nothing typed ends with the process without a word.
    quittingWindow_->showUnsaved(unsaved);
    showQuittingWindow();
}

QStringList Application::unsavedChanges() const
{
    const std::string stateFile = store_ ? store_->legacyFileURL() : std::string();
    const QString preferences = QStringLiteral("defaults:") + workspacePreferencesDefaultsKey(stateFile);
    const QString selection = QStringLiteral("defaults:") + workspaceSelectionDefaultsKey(stateFile);
    const QString organization = QStringLiteral("file:") +
                                 QFileInfo(QString::fromStdString(worktreeOrganizationFileURL(stateFile))).absoluteFilePath();
    const QString accounts = QStringLiteral("file:") +
                             QFileInfo(QString::fromStdString(defaultHostingAccountsFileURL())).absoluteFilePath();
    QStringList lines;
    for (const auto& value : SharedValue::all()) {
        const std::exception_ptr error = value->saveError();
        if (!error) continue;
        const QString identity = value->key().identity();
        QString what = value->key().description();
        if (identity.startsWith(QStringLiteral("workspaceState:"))) {
            what = appText("quitUnsavedWorkspace");
        } else if (identity == preferences) {
            what = appText("quitUnsavedPreferences");
        } else if (identity == selection) {
            what = appText("quitUnsavedSelection");
        } else if (identity == organization) {
            what = appText("quitUnsavedOrganization");
        } else if (identity == accounts) {
            what = appText("quitUnsavedHostingAccounts");
        }
        lines << appText("quitUnsavedItem", {what.toStdString(), describeError(error)});
    }
    // The window's size and layout, and the switches saved the same way.
    if (const auto failure = UserDefaults::lastWriteFailure()) {
        lines << appText("quitUnsavedItem", {appText("quitUnsavedSettings").toStdString(), *failure});
    }
    lines.sort();
    return lines;
}

void Application::returnFromQuitting()
{
    if (exited_ || !savingBeforeQuitting_) return;
    // The changes that did not save are still in the shared values: the window shows them again.
    quitting_ = false;
    savingBeforeQuitting_ = false;
    runsGraceOver_ = false;
    leftWorkUnderWay_ = false;
    workToFinish_.clear();
    ++quitGeneration_;
    if (quittingWindow_) {
        quittingWindow_->release();
        quittingWindow_->close();
    }
    showMainWindow();
}

void Application::finishQuitting()
{
    if (exited_) return;
    exited_ = true;
    if (quittingWindow_) {
        quittingWindow_->release();
        quittingWindow_->close();
    }
    QCoreApplication::quit();
}

void Application::startUsageClients()
{
    configuration_ = services_.makeConfiguration ? services_.makeConfiguration() : nullptr;
    steps_.push_back("configuration");
    std::optional<std::string> appID;
    std::optional<std::string> endpoint;
    if (configuration_) {
        appID = configuration_->value(secrets::ConfigurationKeys::TelemetryDeck::appID);
        endpoint = configuration_->value(secrets::ConfigurationKeys::Sentry::dsn);
    }
    analytics_ = appID && services_.makeAnalyticsClient ? services_.makeAnalyticsClient(*appID)
                                                      : std::make_shared<NullAnalyticsClient>();
    ActivationTelemetry::setClient(analytics_);
    steps_.push_back(appID ? "analytics" : "analyticsOff");
    // Crash reports go out only with the user's consent, and never with personal information.
    if (endpoint && allowsAnonymousUsageData() && services_.crashReporter) {
        services_.crashReporter->start(CrashReportingOptions{*endpoint});
        steps_.push_back("crashReporting");
    } else {
        steps_.push_back("crashReportingOff");
    }
}

void Application::showMainWindow()
{
    // A quitting Tandril opens nothing new: what it waits for comes forward instead.
    if (quitting_) {
        showQuittingWindow();
        return;
    }
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(sharedWorkspaceState(), store_, ShellServices{*updateManager_, *tips_, commandActions_, dockJobs_, contrast_.get()},
                                     liveServices_);
        mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
        mainWindow_->mayClose = [this] { return mainWindowMayClose(); };
        connect(mainWindow_, &MainWindow::contentAppeared, this, &Application::mainContentAppeared);
        connect(mainWindow_, &MainWindow::contentAppeared, this, &Application::startDock);
        installMenus(mainWindow_);
    }
    mainWindow_->bringForward();
}

void Application::showAbout()
{
    if (quitting_) {
        showQuittingWindow();
        return;
    }
    if (!about_) {
        about_ = new AboutView;
        about_->setAttribute(Qt::WA_DeleteOnClose);
        about_->setWindowFlag(Qt::Dialog);
        about_->adjustSize();
    }
    bringWindowForward(about_);
}

void Application::showSettings()
{
    if (quitting_) {
        showQuittingWindow();
        return;
    }
    if (!settings_) {
        TandrilSettingsView::Services services =
            services_.makeSettings ? services_.makeSettings() : TandrilSettingsView::Services::plain();
        // The tile is redrawn before the plug-in hears of the new appearance; an open About
        // window shows the Dock's picture and follows at once.
        QPointer<DockJobStatusController> dock(dockJobs_);
        services.general.dockIconChanged = [this, dock, announce = services.general.dockIconChanged](auto appearance) {
            if (dock) dock->setAppearance(appearance);
            if (about_) about_->setDockIcon(appearance);
            if (announce) announce(appearance);
        };
        if (dockJobs_) {
            services.general.dockSwitchesChanged = [dock] {
                if (dock) dock->dockSwitchesChanged();
            };
        }
        settings_ = new TandrilSettingsView(std::move(services));
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        placeOnScreenOf(settings_, mainWindow_);
    }
    bringWindowForward(settings_);
}

void Application::installMenus(MainWindow* window)
{
    QMenu* app = window->menuBar()->addMenu(appText("appName"));
    app->addAction(aboutAction_);
    auto* check = new CheckForUpdatesButton(*updateManager_, window);
    check->addTo(app);
    app->addSeparator();
    app->addAction(settingsAction_);
    app->addSeparator();
    app->addAction(quitAction_);

    TandrilCommands::Hooks hooks = commandHooks_;
    if (dockJobs_) {
        QPointer<DockJobStatusController> dock(dockJobs_);
        hooks.hasDockFailures = [dock] { return dock && !dock->jobs().status().failures.empty(); };
        hooks.clearDockFailures = [dock] {
            if (dock) dock->clearFailures();
        };
    }
    auto* commands = new TandrilCommands(window->menuBar(), commandActions_, std::move(hooks), window, helpActions_);
    // The desktop's menus in their usual places: Edit and View before Repository, Window after
    // Worktree.
    auto* standard = new StandardMenus(window, [this] { showMainWindow(); }, window);
    window->menuBar()->insertMenu(commands->repositoryMenu()->menuAction(), standard->editMenu());
    window->menuBar()->insertMenu(commands->repositoryMenu()->menuAction(), standard->viewMenu());
    window->menuBar()->insertMenu(commands->helpMenu()->menuAction(), standard->windowMenu());
    if (dockJobs_) {
        connect(&dockJobs_->jobs(), &DockJobStatusModel::statusChanged, commands, &TandrilCommands::refresh);
        // The Dock menu's jobs, for desktops without a tray: just before Help.
        QMenu* jobs = makeDockJobMenu(*dockJobs_, appText("dockJobsMenuTitle"), window);
        window->menuBar()->insertMenu(commands->helpMenu()->menuAction(), jobs);
    }
}

} // namespace tandril
