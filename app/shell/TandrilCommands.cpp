/*
 * Builds the File, Repository, Worktree and Help menus and keeps them in step with the hub's
 * current value. The constructor registers items through add, which stores each one with its
 * enabled test; refresh then runs over that list whenever the hub changes, or the Repository or
 * Worktree menu is about to open. Choosing an item reads the hub again, so it acts on the value of
 * that moment. Help and support go through the hooks, whose slow work runs in the background and
 * comes back only to show an alert on failure.
 */
#include "app/shell/TandrilCommands.h"

#include "app/concurrency/Background.h"
#include "app/platform/ApplicationOpener.h"
#include "app/platform/ResourceLocations.h"
#include "app/ui/AppText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace tandril {
namespace {

using Flag = bool WorkspaceCommandActions::*;

// Keeps which flag to read, not its value, so the same test gives a fresh answer at each refresh.
std::function<bool(const WorkspaceCommandActions&)> when(Flag flag)
{
    return [flag](const WorkspaceCommandActions& actions) { return actions.*flag; };
}

// The test for items that need nothing but a front workspace. refresh checks for a current value
// before it asks, so these items are still disabled without one.
bool focused(const WorkspaceCommandActions&)
{
    return true;
}

// Calls one action closure of the value current when the item is chosen.
std::function<void(const WorkspaceCommandActions&)> calls(WorkspaceCommandActions::Action WorkspaceCommandActions::*field)
{
    return [field](const WorkspaceCommandActions& actions) {
        // An action the window left unset makes the choice do nothing.
        if (const auto& action = actions.*field) action();
    };
}

// Menu titles treat "&" as a mnemonic marker; names from outside keep theirs.
QString menuSafe(const QString& text)
{
    // "R&D" becomes "R&&D", which the menu shows as "R&D"; unescaped, the "&" would vanish and
    // make D the mnemonic.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString TandrilCommands::helpCenterAddress()
{
    return QStringLiteral("https://corvell.io/tandril/help");
}

QUrl TandrilCommands::helpAddress(const QString& helpBook)
{
    const QFileInfo book(helpBook);
    // An empty path, a missing file and a folder all lead to the online help. The check reads the
    // disk, which is why Hooks::live calls this from its background task.
    return book.isFile() ? QUrl::fromLocalFile(book.absoluteFilePath()) : QUrl(helpCenterAddress());
}

namespace {

// An alert that something could not be opened, with the address to use by hand: on `window`
// while it is shown, else on the one in front, or a window of its own with none in front.
QMessageBox* showAddress(const QString& text, const QString& informativeText, QWidget* window)
{
    // `window` is null when it was closed while the desktop was still answering.
    QWidget* parent = window && window->isVisible() ? window : QApplication::activeWindow();
    auto* box = new QMessageBox(parent);
    // The box deletes itself when closed, so the returned pointer is good only until then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks just the window it belongs to; the others stay usable.
    if (parent) box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setInformativeText(informativeText);
    // The address is there to be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setStandardButtons(QMessageBox::Ok);
    // Returns at once, unlike exec(), which would hold the caller until the user answers.
    box->open();
    return box;
}

} // namespace

QMessageBox* TandrilCommands::showOpenFailure(const QUrl& address, QWidget* window)
{
    return showAddress(appText("helpOpenFailedMessage"),
                       appText("helpOpenFailedDescription", {LocalizedArgument(address.toString().toStdString())}),
                       window);
}

QMessageBox* TandrilCommands::showMailFailure(QWidget* window)
{
    // Shows the bare address and not the mailto: link, whose body carries the whole report.
    return showAddress(appText("supportMailFailedMessage"),
                       appText("supportMailFailedDescription", {LocalizedArgument(supportEmailAddress().toStdString())}),
                       window);
}

namespace {

// What became of one address handed to the desktop.
struct OpenAnswer {
    // Worked out in the background, so it has to travel back with the answer for the alert to show
    // it.
    QUrl address;
    bool opened = false;
};

bool answeredOpened(const UrlOpener& open, const QUrl& address)
{
    // A standard exception counts as "not opened", so the user still gets the alert with the
    // address.
    try {
        return open(address);
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TandrilCommands::Hooks TandrilCommands::Hooks::live(const QString& helpBook, UrlOpener open)
{
    if (!open) {
        open = [](const QUrl& address) {
            // FullyEncoded keeps the escapes, such as the %20 for each space in a message body;
            // the default form would decode them for display.
            return openWithDesktop(*ApplicationOpener::live(), address.toString(QUrl::FullyEncoded).toStdString(),
                                   Subprocess::currentEnvironment());
        };
    }
    // The book ships with the program's resources; the online help stands in for it only where
    // it is missing. It is looked for at each click.
    const QString book = helpBook.isEmpty() ? ResourceLocations::main().helpBook() : helpBook;
    // The desktop may take its time to answer, and the window stays live meanwhile; a failure is
    // told on the window the item was chosen in, while it is still there.
    auto openOrSay = [open](std::function<QUrl()> address) {
        // Taken at the click, on the main thread, before another window can come to the front. The
        // QPointer turns null if the window is destroyed meanwhile.
        QPointer<QWidget> window = QApplication::activeWindow();
        std::function<OpenAnswer(std::stop_token)> work = [open, address = std::move(address)](std::stop_token) {
            // The address is worked out here, in the task, because finding the help book touches
            // the disk.
            OpenAnswer answer{address()};
            answer.opened = answeredOpened(open, answer.address);
            return answer;
        };
        runInBackground<OpenAnswer>(QCoreApplication::instance(), work, [window](Outcome<OpenAnswer> outcome) {
            // An outcome without a value shows nothing, since there is no address to name.
            if (outcome.value && !outcome.value->opened) showOpenFailure(outcome.value->address, window);
        });
    };
    // The two Dock hooks stay empty here; until the caller fills in hasDockFailures, refresh keeps
    // that item disabled.
    Hooks hooks;
    hooks.showHelpBook = [book, openOrSay] { openOrSay([book] { return helpAddress(book); }); };
    hooks.openHelpCenter = [openOrSay] { openOrSay([] { return QUrl(helpCenterAddress()); }); };
    hooks.contactSupport = [open](const WorkspaceSupportDiagnostics& diagnostics) {
        QPointer<QWidget> window = QApplication::activeWindow();
        // Both the opener and the counts are copied into the task, which can outlive the caller's
        // reference.
        std::function<bool(std::stop_token)> work = [open, diagnostics](std::stop_token) {
            // The namespace is spelled out because the plain name would find the Hooks member
            // contactSupport instead of the free function.
            return tandril::contactSupport(diagnostics, [&open](const QUrl& link) { return answeredOpened(open, link); });
        };
        runInBackground<bool>(QCoreApplication::instance(), work, [window](Outcome<bool> sent) {
            // Unlike the help items, a task that ended without a value counts as a failure too:
            // the support address is known whatever happened.
            if (!sent.value.value_or(false)) showMailFailure(window);
        });
    };
    return hooks;
}

// `actions` is held by reference until the last click, so it must outlive this object. The hooks
// are copied, and an empty one makes its item do nothing.
HelpActions::HelpActions(FocusedWorkspaceCommandActions& actions, const TandrilCommands::Hooks& hooks, QObject* parent)
    : QObject(parent)
    , helpBook_(new QAction(appText("tandrilHelpAction"), this))
    , helpCenter_(new QAction(appText("helpCenterAction"), this))
    , contactSupport_(new QAction(appText("supportContactAction"), this))
{
    // F1 as well: the desktop's own help key.
    helpBook_->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Question), QKeySequence(Qt::Key_F1)});
    // The keys work in the windows the action has been added to, so one action can serve several
    // windows.
    helpBook_->setShortcutContext(Qt::WindowShortcut);
    connect(helpBook_, &QAction::triggered, this, [show = hooks.showHelpBook] {
        if (show) show();
    });
    connect(helpCenter_, &QAction::triggered, this, [open = hooks.openHelpCenter] {
        if (open) open();
    });
    connect(contactSupport_, &QAction::triggered, this, [&actions, contact = hooks.contactSupport] {
        // The diagnostics of the moment of the click.
        if (contact) contact(actions.supportDiagnostics());
    });
}

QList<QAction*> HelpActions::all() const
{
    return {helpBook_, helpCenter_, contactSupport_};
}

// Each add appends to items_, so a line that changes items_.back() must stay directly after the
// add it belongs to.
TandrilCommands::TandrilCommands(QMenuBar* bar, FocusedWorkspaceCommandActions& actions, Hooks hooks, QObject* parent,
                                 HelpActions* help)
    : QObject(parent), actions_(actions), hooks_(std::move(hooks))
{
    using W = WorkspaceCommandActions;
    file_ = bar->addMenu(appText("fileMenuTitle"));
    add(file_, textKey("repositoryAddMenuItem"), QKeySequence(Qt::CTRL | Qt::Key_O), focused,
        calls(&W::addRepository));

    repository_ = bar->addMenu(appText("repositoryMenuTitle"));
    add(repository_, textKey("worktreeNewMenuItem"), QKeySequence(Qt::CTRL | Qt::Key_N),
        when(&W::canCreateWorktree), calls(&W::newWorktree));
    add(repository_, textKey("worktreeNewFromBranchMenuItem"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), when(&W::canCreateWorktree), calls(&W::newWorktreeFromBranch));
    repository_->addSeparator();
    add(repository_, textKey("finderRevealAction"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R),
        when(&W::canTargetRepository), calls(&W::revealRepository));
    add(repository_, textKey("pathCopyAction"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
        when(&W::canTargetRepository), calls(&W::copyRepositoryPath));
    add(repository_, textKey("repositoryShowInfoAction"), QKeySequence(Qt::CTRL | Qt::Key_I),
        when(&W::canTargetRepository), calls(&W::showRepositoryInfo));
    repository_->addSeparator();
    add(repository_, textKey("commandsConfigureMenuItem"), QKeySequence(Qt::CTRL | Qt::Key_E),
        when(&W::canTargetRepository), calls(&W::configureRepositoryCommands));
    // Left empty here; renderSwitchMenu fills it from the hub's list.
    switch_ = repository_->addMenu(appText("worktreeSwitchMenuTitle"));
    repository_->addSeparator();
    add(repository_, textKey("repositoryRemoveMenuItem"), QKeySequence(),
        when(&W::canTargetRepository), calls(&W::removeRepository));
    // The title is asked for without a front workspace too, hence the pointer. With no workspace
    // or no repository name the general wording is used. action() still finds the item by the key
    // given to add, whatever title it shows.
    items_.back().title = [](const W* current) {
        if (current && current->repositoryName) {
            return appText("repositoryRemoveNamedMenuItem",
                           {LocalizedArgument(menuSafe(QString::fromStdString(*current->repositoryName)).toStdString())});
        }
        return appText("repositoryRemoveMenuItem");
    };

    worktree_ = bar->addMenu(appText("worktreeMenuTitle"));
    add(worktree_, textKey("workspaceLaunchAction"), QKeySequence(Qt::CTRL | Qt::Key_Return),
        when(&W::canLaunchWorkspace), calls(&W::launchWorkspace));
    // The keypad's Enter launches as Return does.
    items_.back().action->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    add(worktree_, textKey("worktreesRefreshAction"), QKeySequence(Qt::CTRL | Qt::Key_R),
        when(&W::canRefreshRepositories), calls(&W::refresh));
    worktree_->addSeparator();
    add(worktree_, textKey("worktreeRevealFinderAction"), QKeySequence(), when(&W::hasSelection),
        calls(&W::revealWorktree));
    // Ctrl+Alt+T opens a terminal on common desktops: the Shift variant instead.
    add(worktree_, textKey("worktreeOpenTerminalAction"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T),
        when(&W::hasSelection), calls(&W::openWorktreeInTerminal));
    add(worktree_, textKey("worktreeHideAction"), QKeySequence(), when(&W::hasSelection),
        calls(&W::hideWorktree));
    // Pinning depends on the same flag as deleting, not on hasSelection as the items above do.
    add(worktree_, textKey("worktreePinAction"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P),
        when(&W::canDeleteWorktree), calls(&W::togglePin));
    items_.back().title = [](const W* current) {
        return current && current->isPinned ? appText("worktreeUnpinAction")
                                            : appText("worktreePinAction");
    };
    add(worktree_, textKey("worktreeDeleteMenuItem"), QKeySequence(Qt::CTRL | Qt::Key_Backspace),
        when(&W::canDeleteWorktree), calls(&W::deleteWorktree));
    add(worktree_, textKey("inspectorShowAction"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
        when(&W::canToggleInspector), calls(&W::toggleInspector));
    items_.back().title = [](const W* current) {
        return current && current->inspectorVisible ? appText("inspectorHideAction")
                                                    : appText("inspectorShowAction");
    };
    add(worktree_, textKey("worktreeFilterAction"), QKeySequence(Qt::CTRL | Qt::Key_F), focused,
        calls(&W::focusFilter));
    add(worktree_, textKey("toolsConfigureMenuItem"), QKeySequence(), focused, calls(&W::openTools));
    worktree_->addSeparator();
    // Kept out of items_ because it depends on the Dock hooks and not on the front workspace;
    // refresh and action() therefore handle it separately.
    dockFailures_ = worktree_->addAction(appText("dockClearFailureIndicatorsAction"));
    connect(dockFailures_, &QAction::triggered, this, [this] {
        if (hooks_.clearDockFailures) hooks_.clearDockFailures();
        // The clearing went through a hook and not the hub, so the item is brought up to date by
        // hand.
        refresh();
    });

    help_ = bar->addMenu(appText("helpMenuTitle"));
    // Items made here belong to this object. Adding an action to a menu does not pass on its
    // ownership, so a `help` from outside stays its owner's.
    if (!help) help = new HelpActions(actions_, hooks_, this);
    help_->addAction(help->helpBook());
    help_->addSeparator();
    help_->addAction(help->helpCenter());
    help_->addAction(help->contactSupport());

    // Nothing here observes the Dock failures, so opening the menu is what brings their item up to
    // date.
    for (QMenu* menu : {repository_, worktree_}) connect(menu, &QMenu::aboutToShow, this, &TandrilCommands::refresh);
    // The turn after it closed: its chosen item reports the choice first.
    connect(switch_, &QMenu::aboutToHide, this, [this] {
        // Needed only when a rebuild was put off while the submenu was open. The timer is tied to
        // this object and does not fire once it is gone.
        if (switchStale_) QTimer::singleShot(0, this, &TandrilCommands::refresh);
    });
    // Observing and the first refresh come last, because refresh uses the switch submenu and the
    // Dock item, which must exist by then.
    observation_ = actions_.observe([this] { refresh(); });
    refresh();
}

TandrilCommands::~TandrilCommands()
{
    // The observer captured this object, so the hub would otherwise call into a destroyed one. The
    // hub must therefore outlive the menus.
    actions_.unobserve(observation_);
}

QAction* TandrilCommands::add(QMenu* menu, const char* key, QKeySequence shortcut,
                              std::function<bool(const WorkspaceCommandActions&)> enabled,
                              std::function<void(const WorkspaceCommandActions&)> call)
{
    QAction* action = menu->addAction(appText(key));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    // The action belongs to its menu and may outlive this object; naming `this` as the receiver
    // ends the connection with it.
    connect(action, &QAction::triggered, this, [this, call = std::move(call)] {
        // The value of this moment, not the one that built the menu; none: nothing happens.
        if (const auto& current = actions_.current()) call(*current);
    });
    // The last field, the title function, starts empty, and refresh then leaves the text as it is.
    // Callers that want a changing title set it right after this returns.
    items_.push_back({key, action, std::move(enabled), {}});
    return action;
}

// Covers the items made by add and the Dock item. The Help items and the switch submenu's entries
// are not looked up here: "helpCenterAction" gives null.
QAction* TandrilCommands::action(const std::string& titleKey) const
{
    for (const Item& item : items_) {
        if (item.key == titleKey) return item.action;
    }
    if (titleKey == "dockClearFailureIndicatorsAction") return dockFailures_;
    return nullptr;
}

void TandrilCommands::refresh()
{
    // Null without a front workspace: the workspace items are then disabled, changing titles fall
    // back and the switch list counts as empty. The pointer is used only during this call.
    const WorkspaceCommandActions* current = actions_.current() ? &*actions_.current() : nullptr;
    for (const Item& item : items_) {
        // The null check comes first, as the enabled tests take a reference.
        item.action->setEnabled(current && item.enabled(*current));
        if (item.title) item.action->setText(item.title(current));
    }
    renderSwitchMenu(current);
    dockFailures_->setEnabled(hooks_.hasDockFailures && hooks_.hasDockFailures());
}

// Compares the new worktree IDs with those the items were built for, then updates the items, puts
// the rebuild off or rebuilds, in that order of preference.
void TandrilCommands::renderSwitchMenu(const WorkspaceCommandActions* current)
{
    std::vector<RepositorySwitchItem> items = current ? current->repositorySwitchItems : std::vector<RepositorySwitchItem>{};
    // This is the submenu's own entry in the Repository menu, grayed out when there is nothing to
    // switch to.
    switch_->menuAction()->setEnabled(!items.empty());
    std::vector<std::string> ids;
    for (const RepositorySwitchItem& item : items) ids.push_back(item.worktreeID);
    // Order counts, as items are matched by position: from [a, b], a new title for b is updated in
    // place, while [b, a] calls for a rebuild.
    if (ids == switchIDs_) {
        // The same worktrees: in place, so an open menu keeps its highlighted item.
        const QList<QAction*> actions = switch_->actions();
        for (std::size_t index = 0; index < items.size() && index < static_cast<std::size_t>(actions.size()); ++index) {
            actions[static_cast<qsizetype>(index)]->setText(switchTitle(items[index]));
            actions[static_cast<qsizetype>(index)]->setChecked(items[index].isSelected);
        }
        return;
    }
    // Other worktrees: not while the menu is open, where the user may be about to choose one
    // (closing it brings the rebuild).
    if (switch_->isVisible()) {
        // switchIDs_ keeps the old list, so the refresh after closing still finds a difference and
        // rebuilds.
        switchStale_ = true;
        return;
    }
    switchStale_ = false;
    // Later, not now: the old items may be in the middle of reporting a choice.
    for (QAction* old : switch_->actions()) {
        // actions() returned a list of its own, so removing items does not disturb the loop. The
        // item leaves the menu now; its object goes once control is back in the event loop.
        switch_->removeAction(old);
        old->deleteLater();
    }
    switchIDs_ = ids;
    for (const RepositorySwitchItem& item : items) {
        auto* action = new QAction(switchTitle(item), switch_);
        switch_->addAction(action);
        action->setCheckable(true);
        action->setChecked(item.isSelected);
        // Qt's digit keys follow one another, so 3 gives Ctrl+3. A number outside 0 to 9 gets no
        // shortcut.
        if (item.shortcutNumber >= 0 && item.shortcutNumber <= 9) {
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + static_cast<int>(item.shortcutNumber))));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        // A copy for the closure, since `item` lives in a list that ends with this call.
        std::string id = item.worktreeID;
        connect(action, &QAction::triggered, this, [this, action, id] {
            // Whether it is the selected one is the window's word of this moment.
            const auto& now = actions_.current();
            const bool selected = now && std::any_of(now->repositorySwitchItems.begin(), now->repositorySwitchItems.end(),
                                                     [&](const RepositorySwitchItem& item) {
                                                         return item.worktreeID == id && item.isSelected;
                                                     });
            // Qt flips a checkable action before it reports the choice, so choosing the checked
            // item has just cleared its mark.
            if (selected) {
                // Choosing the checked worktree changes nothing, its checkmark included.
                action->setChecked(true);
                return;
            }
            // Without a front workspace, or without a switch action, the choice goes nowhere.
            if (now && now->switchToWorktree) now->switchToWorktree(id);
        });
    }
}

QString TandrilCommands::switchTitle(const RepositorySwitchItem& item)
{
    // Escaped before it goes into the root wording, so only the name's own "&" is doubled and the
    // wording is left alone.
    QString title = menuSafe(QString::fromStdString(item.title));
    if (item.isRoot) title = appText("repositoryRootTitle",  {LocalizedArgument(title.toStdString())});
    return title;
}

} // namespace tandril
