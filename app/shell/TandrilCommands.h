#pragma once

// The menu bar's own menus (File's add item, Repository, Worktree, Help). They keep no
// workspace state: every item reads the front workspace window's command actions from the
// hub when the menus are refreshed (enabled state, title) and again when it is chosen (the
// closure to call). Enabled states are pushed on every change of the hub, because a disabled
// QAction ignores its shortcut. Main thread only.

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/shell/SupportReport.h"
#include "app/shell/WorkspaceCommandActions.h"

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QMessageBox;
class QWidget;

namespace tandril {

class HelpActions;

class TandrilCommands : public QObject {
    Q_OBJECT
public:
    // What the items reach outside the front window.
    struct Hooks {
        std::function<void()> showHelpBook;
        std::function<void()> openHelpCenter;
        std::function<void(const WorkspaceSupportDiagnostics&)> contactSupport;
        // The Dock's failure indicators; empty: the item stays disabled.
        std::function<bool()> hasDockFailures;
        std::function<void()> clearDockFailures;

        // The desktop's handlers (`open`, by default the desktop's own opener) for both help
        // items (the help book at `helpBook`, the program's own by default, and the online help)
        // and for the support e-mail. Each click starts a task and returns at once: the book is
        // looked for, the report composed and `open` waited for off the main thread. An address
        // that `open` cannot open is shown in an alert, to be used by hand.
        static Hooks live(const QString& helpBook = {}, UrlOpener open = {});
    };

    // The address of the online help.
    static QString helpCenterAddress();
    // The help book at `helpBook` when it is there, else the online help.
    static QUrl helpAddress(const QString& helpBook);
    // Tells the user that `address` could not be opened and shows it, selectable: on `window`
    // while it is shown, else on the window in front.
    static QMessageBox* showOpenFailure(const QUrl& address, QWidget* window = nullptr);
    // Tells the user that no mail application opened the support message, with the address.
    static QMessageBox* showMailFailure(QWidget* window = nullptr);

    // Adds the menus to `bar` (File, Repository, Worktree, Help, after what is there). The Help
    // menu holds `help` (the process's, shared with its other windows), or items of its own
    // made from `hooks`.
    TandrilCommands(QMenuBar* bar, FocusedWorkspaceCommandActions& actions, Hooks hooks, QObject* parent = nullptr,
                    HelpActions* help = nullptr);
    ~TandrilCommands() override;

    // Re-reads the hub and the Dock failures: enabled states, titles, the switch submenu.
    void refresh();

    // The item whose title key is `titleKey` (for the dynamic titles: their fallback key).
    QAction* action(const std::string& titleKey) const;
    QMenu* repositoryMenu() const { return repository_; }
    QMenu* worktreeMenu() const { return worktree_; }
    QMenu* switchMenu() const { return switch_; }
    QMenu* helpMenu() const { return help_; }

private:
    struct Item {
        std::string key;
        QAction* action;
        std::function<bool(const WorkspaceCommandActions&)> enabled;
        std::function<QString(const WorkspaceCommandActions*)> title; // empty: fixed
    };

    QAction* add(QMenu* menu, const char* key, QKeySequence shortcut,
                 std::function<bool(const WorkspaceCommandActions&)> enabled,
                 std::function<void(const WorkspaceCommandActions&)> call);
    // The switch submenu's items: updated in place while they stand for the same worktrees,
    // rebuilt otherwise, but never while the submenu is open.
    void renderSwitchMenu(const WorkspaceCommandActions* current);
    static QString switchTitle(const RepositorySwitchItem& item);

    FocusedWorkspaceCommandActions& actions_;
    Hooks hooks_;
    int observation_ = 0;
    std::vector<Item> items_;
    QMenu* file_ = nullptr;
    QMenu* repository_ = nullptr;
    QMenu* worktree_ = nullptr;
    QMenu* switch_ = nullptr;
    QMenu* help_ = nullptr;
    QAction* dockFailures_ = nullptr;
    // The worktrees the switch items stand for, in order; stale: waiting for the menu to close.
    std::vector<std::string> switchIDs_;
    bool switchStale_ = false;
};

// The Help menu's items: Tandril Help (Ctrl+? and F1), Help Center and Contact Support…. They
// belong to the application, not to one window: made once, they go into the main window's menu
// bar and into every other window, so their keys work whichever window is in front.
class HelpActions : public QObject {
    Q_OBJECT
public:
    // Contact Support sends the diagnostics `actions` hold at the click.
    HelpActions(FocusedWorkspaceCommandActions& actions, const TandrilCommands::Hooks& hooks, QObject* parent = nullptr);

    QAction* helpBook() const { return helpBook_; }
    QAction* helpCenter() const { return helpCenter_; }
    QAction* contactSupport() const { return contactSupport_; }
    QList<QAction*> all() const;

private:
    QAction* helpBook_;
    QAction* helpCenter_;
    QAction* contactSupport_;
};

} // namespace tandril
