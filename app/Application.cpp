#include "app/Application.h"

#include "app/MainWindow.h"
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
#include "app/shell/BundleInfo.h"
#include "app/shell/SupportReport.h"
#include "app/shell/TandrilCommands.h"
#include "app/shell/TandrilTips.h"
#include "app/shell/WorkspaceCommandActions.h"
#include "app/ui/AppText.h"
#include "app/ui/ContrastPreference.h"
#include "app/updates/CheckForUpdatesButton.h"
#include "app/updates/FeedUpdater.h"
#include "app/updates/TandrilUpdateManager.h"
#include "app/workspace/persistence/PersistenceKeys.h"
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
#include <QSettings>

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

Application::Application(Services services, QObject* parent) : QObject(parent), services_(std::move(services))
{
    connect(&TandrilSettingsView::notificationCenter(), &SettingsNotificationCenter::openSettingsRequested, this,
            &Application::showSettings);
}

Application::~Application()
{
    delete mainWindow_.data();
    delete about_.data();
    delete settings_.data();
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
    dockJobs_ = new DockJobStatusController(Scheduler::live(), dockTile_->renderer(), CommandRunModel::liveLaunch(),
                                            std::shared_ptr<QSettings>(UserDefaults::open()), this);
    dockJobs_->openMainWindow = [this] { showMainWindow(); };
}

void Application::startDock()
{
    if (!dockJobs_ || dockJobs_->isStarted()) return;
    dockJobs_->start();
    DockIconPreference::applyStored(*UserDefaults::open(), *dockJobs_);
    dockTile_->installTray(*dockJobs_);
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
    if (!mainWindow_) {
        mainWindow_ = new MainWindow(sharedWorkspaceState(), store_, ShellServices{*updateManager_, *tips_, commandActions_, dockJobs_, contrast_.get()},
                                     liveServices_);
        mainWindow_->setAttribute(Qt::WA_DeleteOnClose);
        connect(mainWindow_, &MainWindow::contentAppeared, this, &Application::mainContentAppeared);
        connect(mainWindow_, &MainWindow::contentAppeared, this, &Application::startDock);
        installMenus(mainWindow_);
    }
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void Application::showAbout()
{
    if (!about_) {
        about_ = new AboutView;
        about_->setAttribute(Qt::WA_DeleteOnClose);
        about_->setWindowFlag(Qt::Dialog);
        about_->adjustSize();
    }
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void Application::showSettings()
{
    if (!settings_) {
        TandrilSettingsView::Services services =
            services_.makeSettings ? services_.makeSettings() : TandrilSettingsView::Services::plain();
        if (dockJobs_) {
            // The tile is redrawn before the plug-in hears of the new appearance.
            QPointer<DockJobStatusController> dock(dockJobs_);
            services.general.dockIconChanged = [dock, announce = services.general.dockIconChanged](auto appearance) {
                if (dock) dock->setAppearance(appearance);
                if (announce) announce(appearance);
            };
            services.general.dockSwitchesChanged = [dock] {
                if (dock) dock->dockSwitchesChanged();
            };
        }
        settings_ = new TandrilSettingsView(std::move(services));
        settings_->setAttribute(Qt::WA_DeleteOnClose);
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void Application::installMenus(MainWindow* window)
{
    QMenu* app = window->menuBar()->addMenu(appText("appName", "Tandril"));
    QAction* about = app->addAction(appText("aboutWindowTitle", "About Tandril"));
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &Application::showAbout);
    auto* check = new CheckForUpdatesButton(*updateManager_, window);
    check->addTo(app);
    app->addSeparator();
    QAction* settings = app->addAction(appText("settingsMenuItem", "Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, &Application::showSettings);
    app->addSeparator();
    QAction* quit = app->addAction(appText("quitMenuItem", "Quit Tandril"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Quitting begins here, as one request: a sheet whose work is running cancels it on the
    // request, then every window is asked to close and the event loop ends.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    TandrilCommands::Hooks hooks = services_.commandHooks ? services_.commandHooks() : TandrilCommands::Hooks{};
    if (dockJobs_) {
        QPointer<DockJobStatusController> dock(dockJobs_);
        hooks.hasDockFailures = [dock] { return dock && !dock->jobs().status().failures.empty(); };
        hooks.clearDockFailures = [dock] {
            if (dock) dock->clearFailures();
        };
    }
    auto* commands = new TandrilCommands(window->menuBar(), commandActions_, std::move(hooks), window);
    if (dockJobs_) {
        connect(&dockJobs_->jobs(), &DockJobStatusModel::statusChanged, commands, &TandrilCommands::refresh);
        // The Dock menu's jobs, for desktops without a tray: just before Help.
        QMenuBar* bar = window->menuBar();
        QMenu* jobs = makeDockJobMenu(*dockJobs_, appText("dockJobsMenuTitle", "Jobs"), window);
        const auto menus = bar->actions();
        bar->insertMenu(menus.isEmpty() ? nullptr : menus.last(), jobs);
    }
}

} // namespace tandril
