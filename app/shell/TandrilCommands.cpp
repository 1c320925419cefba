#include "app/shell/TandrilCommands.h"

#include "app/platform/ResourceLocations.h"
#include "app/ui/AppText.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QUrl>

namespace tandril {
namespace {

using Flag = bool WorkspaceCommandActions::*;

std::function<bool(const WorkspaceCommandActions&)> when(Flag flag)
{
    return [flag](const WorkspaceCommandActions& actions) { return actions.*flag; };
}

bool focused(const WorkspaceCommandActions&)
{
    return true;
}

// Calls one action closure of the value current when the item is chosen.
std::function<void(const WorkspaceCommandActions&)> calls(WorkspaceCommandActions::Action WorkspaceCommandActions::*field)
{
    return [field](const WorkspaceCommandActions& actions) {
        if (const auto& action = actions.*field) action();
    };
}

// Menu titles treat "&" as a mnemonic marker; names from outside keep theirs.
QString menuSafe(const QString& text)
{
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
    return book.isFile() ? QUrl::fromLocalFile(book.absoluteFilePath()) : QUrl(helpCenterAddress());
}

QMessageBox* TandrilCommands::showOpenFailure(const QUrl& address)
{
    // On the window the user chose the item in; with none in front, a window of its own.
    QWidget* parent = QApplication::activeWindow();
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (parent) box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(appText("helpOpenFailedMessage"));
    box->setInformativeText(appText("helpOpenFailedDescription",
                                    {LocalizedArgument(address.toString().toStdString())}));
    // The address is there to be copied.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->setStandardButtons(QMessageBox::Ok);
    box->open();
    return box;
}

TandrilCommands::Hooks TandrilCommands::Hooks::live(const QString& helpBook, UrlOpener open)
{
    // The book ships with the program's resources; the online help stands in for it only where
    // it is missing. It is looked for at each click.
    const QString book = helpBook.isEmpty() ? ResourceLocations::main().helpBook() : helpBook;
    auto openOrSay = [open = std::move(open)](const QUrl& address) {
        if (!open(address)) showOpenFailure(address);
    };
    Hooks hooks;
    hooks.showHelpBook = [book, openOrSay] { openOrSay(helpAddress(book)); };
    hooks.openHelpCenter = [openOrSay] { openOrSay(QUrl(helpCenterAddress())); };
    hooks.contactSupport = [](const WorkspaceSupportDiagnostics& diagnostics) { tandril::contactSupport(diagnostics); };
    return hooks;
}

TandrilCommands::TandrilCommands(QMenuBar* bar, FocusedWorkspaceCommandActions& actions, Hooks hooks, QObject* parent)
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
    switch_ = repository_->addMenu(appText("worktreeSwitchMenuTitle"));
    repository_->addSeparator();
    add(repository_, textKey("repositoryRemoveMenuItem"), QKeySequence(),
        when(&W::canTargetRepository), calls(&W::removeRepository));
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
    dockFailures_ = worktree_->addAction(appText("dockClearFailureIndicatorsAction"));
    connect(dockFailures_, &QAction::triggered, this, [this] {
        if (hooks_.clearDockFailures) hooks_.clearDockFailures();
        refresh();
    });

    help_ = bar->addMenu(appText("helpMenuTitle"));
    QAction* book = help_->addAction(appText("tandrilHelpAction"));
    book->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Question));
    book->setShortcutContext(Qt::WindowShortcut);
    connect(book, &QAction::triggered, this, [this] {
        if (hooks_.showHelpBook) hooks_.showHelpBook();
    });
    help_->addSeparator();
    connect(help_->addAction(appText("helpCenterAction")), &QAction::triggered, this, [this] {
        if (hooks_.openHelpCenter) hooks_.openHelpCenter();
    });
    connect(help_->addAction(appText("supportContactAction")), &QAction::triggered, this, [this] {
        // The diagnostics of the moment of the click.
        if (hooks_.contactSupport) hooks_.contactSupport(actions_.supportDiagnostics());
    });

    for (QMenu* menu : {repository_, worktree_}) connect(menu, &QMenu::aboutToShow, this, &TandrilCommands::refresh);
    observation_ = actions_.observe([this] { refresh(); });
    refresh();
}

TandrilCommands::~TandrilCommands()
{
    actions_.unobserve(observation_);
}

QAction* TandrilCommands::add(QMenu* menu, const char* key, QKeySequence shortcut,
                              std::function<bool(const WorkspaceCommandActions&)> enabled,
                              std::function<void(const WorkspaceCommandActions&)> call)
{
    QAction* action = menu->addAction(appText(key));
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, [this, call = std::move(call)] {
        // The value of this moment, not the one that built the menu; none: nothing happens.
        if (const auto& current = actions_.current()) call(*current);
    });
    items_.push_back({key, action, std::move(enabled), {}});
    return action;
}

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
    const WorkspaceCommandActions* current = actions_.current() ? &*actions_.current() : nullptr;
    for (const Item& item : items_) {
        item.action->setEnabled(current && item.enabled(*current));
        if (item.title) item.action->setText(item.title(current));
    }
    rebuildSwitchMenu(current);
    dockFailures_->setEnabled(hooks_.hasDockFailures && hooks_.hasDockFailures());
}

void TandrilCommands::rebuildSwitchMenu(const WorkspaceCommandActions* current)
{
    // Later, not now: the old items may be in the middle of reporting a choice.
    for (QAction* old : switch_->actions()) {
        switch_->removeAction(old);
        old->deleteLater();
    }
    std::vector<RepositorySwitchItem> items = current ? current->repositorySwitchItems : std::vector<RepositorySwitchItem>{};
    for (const RepositorySwitchItem& item : items) {
        QString title = menuSafe(QString::fromStdString(item.title));
        if (item.isRoot) title = appText("repositoryRootTitle", {LocalizedArgument(title.toStdString())});
        auto* action = new QAction(title, switch_);
        switch_->addAction(action);
        action->setCheckable(true);
        action->setChecked(item.isSelected);
        if (item.shortcutNumber >= 0 && item.shortcutNumber <= 9) {
            action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + static_cast<int>(item.shortcutNumber))));
            action->setShortcutContext(Qt::WindowShortcut);
        }
        std::string id = item.worktreeID;
        bool selected = item.isSelected;
        connect(action, &QAction::triggered, this, [this, action, id, selected] {
            if (selected) {
                // Choosing the checked worktree changes nothing, its checkmark included.
                action->setChecked(true);
                return;
            }
            const auto& now = actions_.current();
            if (now && now->switchToWorktree) now->switchToWorktree(id);
        });
    }
    switch_->menuAction()->setEnabled(!items.empty());
}

} // namespace tandril
