#pragma once

// The pull (or merge) requests of the worktree's branch. The card decides when the model loads
// and with which inputs, shows each state of the model, and offers refresh, connect and manage
// accounts. It keeps no timer: the model's load refreshes until its task is cancelled, and a
// change of any input (worktree, head, accounts, visibility, metadata revision, refresh)
// restarts it.

#include "app/workspace/inspector/InspectorCard.h"
#include "app/accounts/HostingAccountsStore.h"
#include "app/workspace/inspector/InspectorPullRequestSource.h"
#include "core/WorktreeSnapshot.h"

#include <QPointer>

#include <functional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tandril {

class PullRequestsInspectorCard : public InspectorCard {
public:
    struct Environment {
        std::vector<HostingAccount> accounts;
        bool workspaceIsVisible = true;
        std::uint64_t gitMetadataRevision = 0;
        bool operator==(const Environment&) const = default;
    };
    // Asks for the Accounts pane of the settings window and opens the window. The connect action
    // has stored its setup as the pending one first.
    using OpenAccounts = std::function<void()>;
    // Opens a request's page; by default web links only, in the default browser.
    using OpenLink = std::function<void(const std::string& url)>;

    PullRequestsInspectorCard(InspectorPullRequestSource* model, OpenAccounts openAccounts, OpenLink openLink,
                              QWidget* parent = nullptr);
    ~PullRequestsInspectorCard() override;

    void setInputs(const WorktreeSnapshot& worktree, const Environment& environment);
    // Restarts the load past the model's cache.
    void refresh();
    // The application came to the front: restarts the load without forcing it.
    void applicationBecameActive();

    QString titleText() const;
    QString stateText() const;
    QStringList requestNumberTexts() const;
    QToolButton* refreshButton() const { return refreshButton_; }
    bool showsRefreshError() const;
    // The refresh error's symbol, "exclamationmark.circle", in front of its summary.
    QLabel* refreshErrorIcon() const { return errorIcon_; }

    static QString connectServiceName(const std::string& host);
    // A new setup for the remote: GitLab for GitLab's host, GitHub for any other host.
    static HostingAccountSetup connectSetup(const HostingRemote& remote);

private:
    struct LoadID {
        std::string path;
        std::string branch;
        std::optional<std::string> head;
        std::vector<HostingAccount> accounts;
        Uuid refreshID;
        bool isVisible = false;
        std::uint64_t metadataRevision = 0;
        bool operator==(const LoadID&) const = default;
    };

    void restartIfNeeded();
    void render();

    QPointer<InspectorPullRequestSource> model_;
    OpenAccounts openAccounts_;
    OpenLink openLink_;
    WorktreeSnapshot worktree_;
    Environment environment_;
    Uuid refreshID_ = Uuid::random();
    bool forceRefresh_ = false;
    std::optional<LoadID> loadID_;
    Task loadTask_ = Task::finished();

    QLabel* title_;
    QToolButton* refreshButton_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentHost_;
    QWidget* errorRow_;
    QLabel* errorIcon_;
    QLabel* errorLine_;
    QString stateText_;
    QStringList numbers_;
};

} // namespace tandril
