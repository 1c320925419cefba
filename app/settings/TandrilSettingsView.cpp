/*
 * Assembles the tabbed settings window and carries pane requests to it. A request is written to
 * the user defaults and then announced; a window that exists takes it in its signal handler, while
 * a new one looks for it shortly after its first show. Whoever takes a request removes it, so it
 * is served once. The tab index and the enum value of a pane are the same number, and the
 * selection code depends on that.
 */
#include "app/settings/TandrilSettingsView.h"

#include "app/accounts/AccountConnectionView.h"
#include "app/accounts/AccountsSettingsView.h"
#include "app/accounts/KeychainHostingTokenStore.h"
#include "app/dock/DockIconPreference.h"
#include "app/workspace/persistence/PersistenceKeys.h"
#include "app/settings/terminal/TerminalSettingsModel.h"
#include "app/settings/terminal/TerminalSettingsPane.h"
#include "app/settings/tools/ToolSettingsModel.h"
#include "app/settings/tools/ToolSettingsPane.h"
#include "app/shell/ShellWindows.h"
#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/persistence/SharedWorkspaceKeys.h"
#include "core/PathForm.h"

#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tandril {
namespace {

struct PaneLook {
    const char* titleKey;
    const char* symbol;
};

PaneLook look(TandrilSettingsPane pane)
{
    switch (pane) {
    case TandrilSettingsPane::general: return {textKey("generalSettingsTitle"), "gearshape"};
    case TandrilSettingsPane::worktrees: return {textKey("worktreesTitle"), "point.3.connected.trianglepath.dotted"};
    case TandrilSettingsPane::terminal: return {textKey("terminalSettingsTitle"), "terminal"};
    case TandrilSettingsPane::tools: return {textKey("toolsTitle"), "wrench.and.screwdriver"};
    case TandrilSettingsPane::accounts: return {textKey("accountsSettingsTitle"), "person.crop.circle"};
    }
    return {textKey("generalSettingsTitle"), "gearshape"};
}

QWidget* placeholder()
{
    auto* label = new QLabel(appText("settingsPaneUnavailable"));
    label->setAlignment(Qt::AlignCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

// The three factories stay empty, which is what makes the constructor put placeholders in their
// tabs. The General and Worktrees panes share one folder picker.
TandrilSettingsView::Services TandrilSettingsView::Services::plain()
{
    Services services;
    auto folders = std::make_shared<FileDialogFolderPicker>();
    services.general.workspaceState = sharedWorkspaceState();
    services.general.preferences = sharedWorkspacePreferences();
    services.general.folders = folders;
    services.general.dockIconChanged = [](DockIconAppearance appearance) {
        DockIconPreference::postChange(*UserDefaults::open(), appearance);
    };
    services.general.homePath = homeDirectory();
    services.general.bundle = BundleInfo::main();
    services.worktrees = {sharedWorktreeOrganization(), sharedAgentWorktreeSearchPaths(), folders};
    return services;
}

TandrilSettingsView::Services TandrilSettingsView::Services::live()
{
    Services services = plain();
    // Copies of the shared pointers go into the factories, which run only when a window is built,
    // after the local `services` has gone.
    auto state = services.general.workspaceState;
    auto preferences = services.general.preferences;
    services.terminal = [preferences](QWidget* window) {
        auto* model = new TerminalSettingsModel(preferences, TerminalSettingsModel::liveServices(), window);
        return new TerminalSettingsPane(model);
    };
    services.tools = [state, preferences](QWidget* window) {
        auto* model = new ToolSettingsModel(state, preferences, ToolSettingsModel::liveServices(), window);
        return new ToolSettingsPane(model);
    };
    services.accounts = [](QWidget*) -> QWidget* {
        return AccountsSettingsView::live(std::make_shared<KeychainHostingTokenStore>());
    };
    return services;
}

SettingsNotificationCenter& TandrilSettingsView::notificationCenter()
{
    // Created on first use and shared by the whole process, so requests can be announced before a
    // window exists.
    static SettingsNotificationCenter center;
    return center;
}

void TandrilSettingsView::requestPane(TandrilSettingsPane pane)
{
    // The write must come before the signal: a window's handler runs inside the emit and reads the
    // stored value there. In the other order it would find nothing.
    UserDefaults::write([raw = settingsPaneRawValue(pane)](QSettings& defaults) {
        defaults.setValue(QLatin1String(pendingPaneKey), raw);
    });
    emit notificationCenter().settingsPaneRequested();
}

std::optional<TandrilSettingsPane> TandrilSettingsView::takePendingPane()
{
    QVariant stored = UserDefaults::open()->value(QLatin1String(pendingPaneKey));
    if (!stored.isValid()) return std::nullopt;
    // Removed before it is parsed, so a text that names no pane does not stay behind to be read
    // again.
    UserDefaults::write([](QSettings& defaults) { defaults.remove(QLatin1String(pendingPaneKey)); });
    return settingsPaneFromRawValue(stored.toString());
}

void TandrilSettingsView::openSettings()
{
    emit notificationCenter().openSettingsRequested();
}

void TandrilSettingsView::requestAndOpen(TandrilSettingsPane pane)
{
    // The request goes first. An open window has then switched tabs by the time it is brought
    // forward, and one still to be created finds the request waiting.
    requestPane(pane);
    openSettings();
}

TandrilSettingsView::TandrilSettingsView(Services services, QWidget* parent) : QWidget(parent), tabs_(new QTabWidget)
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(appText("settingsWindowTitle"));
    tabs_->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
    setMinimumSize(860, 560);
    resize(980, 660);
    // A desktop settings window: Escape and Ctrl+W close it.
    closeOnStandardKeys(this);

    auto make = [this](const PaneFactory& factory) { return factory ? factory(this) : placeholder(); };
    // Tabs are added in enum order, so a tab's index equals its pane's value. This loop must stay
    // ahead of the `currentChanged` connection: adding the first tab moves the index from -1 to 0,
    // and the handler would record General as a user's pick, making showEvent() skip the pending
    // request.
    for (TandrilSettingsPane pane : allSettingsPanes) {
        QWidget* content = nullptr;
        switch (pane) {
        case TandrilSettingsPane::general: content = new GeneralSettingsView(services.general); break;
        case TandrilSettingsPane::worktrees: content = new WorktreeDefaultsSettingsView(services.worktrees); break;
        case TandrilSettingsPane::terminal: content = make(services.terminal); break;
        case TandrilSettingsPane::tools: content = make(services.tools); break;
        case TandrilSettingsPane::accounts: content = make(services.accounts); break;
        }
        PaneLook paneLook = look(pane);
        tabs_->addTab(content, symbolIcon(QString::fromLatin1(paneLook.symbol)),
                      appText(paneLook.titleKey));
    }

    // A tab the user picks is the selection from then on.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // select() sets the flag because it records the pane itself. An index of -1, meaning no
        // tab, would be out of range for the array.
        if (!selecting_ && index >= 0) selected_ = allSettingsPanes[static_cast<std::size_t>(index)];
    });
    // With `this` as context, the connection to the longer-lived centre ends when the window is
    // destroyed.
    connect(&notificationCenter(), &SettingsNotificationCenter::settingsPaneRequested, this, [this] {
        // None: another reader served the request first, and the selection stays.
        if (auto pane = takePendingPane()) select(*pane);
    });
}

QWidget* TandrilSettingsView::pane(TandrilSettingsPane pane) const
{
    return tabs_->widget(static_cast<int>(pane));
}

void TandrilSettingsView::select(TandrilSettingsPane pane)
{
    // Recorded here and not left to the signal, because setCurrentIndex() emits nothing if the tab
    // is already current. Choosing General while index 0 is showing is such a case.
    selected_ = pane;
    selecting_ = true;
    tabs_->setCurrentIndex(static_cast<int>(pane));
    selecting_ = false;
}

void TandrilSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show looks for a request. Hiding and showing the window again keeps its tab,
    // and requests made meanwhile arrive through the signal.
    if (appeared_) return;
    appeared_ = true;
    // A pane chosen before the first show is kept, so General does not replace it.
    if (selected_) return;
    // One turn later, so a request written just before the window opens is there.
    QTimer::singleShot(0, this, &TandrilSettingsView::servePendingRequest);
}

void TandrilSettingsView::servePendingRequest()
{
    // Three outcomes: a stored request wins, even over a tab picked since the show; otherwise an
    // existing selection stays; otherwise General is chosen. Taking the request may also yield
    // none for an unknown text, which then falls to the other two.
    if (auto pane = takePendingPane()) {
        select(*pane);
    } else if (!selected_) {
        // A request served while the window was opening keeps its pane.
        select(TandrilSettingsPane::general);
    }
}

} // namespace tandril
