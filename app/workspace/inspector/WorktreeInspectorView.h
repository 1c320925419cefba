#pragma once

// The inspector of one worktree: its folder and repository with a pin button, then the status
// card, the pull-requests card when the worktree has a pull-request model, a safe-removal card
// when it can go without loss, and the chats card. Every action goes back through handlers.

#include "app/workspace/inspector/ChatsInspectorCard.h"
#include "app/workspace/inspector/PullRequestsInspectorCard.h"
#include "core/WorktreeHealth.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tandril {

class StatusInspectorCard;

class WorktreeInspectorView : public QWidget {
public:
    struct Inputs {
        WorktreeSnapshot worktree;
        QString repositoryName;
        bool isPinned = false;
        WorktreeHealth health;
        InspectorPullRequestSource* requestModel = nullptr;
        std::vector<ChatSession> chats;
        PullRequestsInspectorCard::Environment hosting;
    };
    struct Actions {
        std::function<void()> togglePin;
        std::function<void()> remove;
        ChatsInspectorCard::Actions chats;
        PullRequestsInspectorCard::OpenAccounts openAccounts;
        PullRequestsInspectorCard::OpenLink openLink;
    };

    WorktreeInspectorView(Actions actions, QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    bool isChatsExpanded() const { return chatsExpanded_; }

    QToolButton* pinButton() const { return pin_; }
    QLabel* folderLabel() const { return folder_; }
    PullRequestsInspectorCard* pullRequestsCard() const { return pullRequests_; }
    ChatsInspectorCard* chatsCard() const { return chats_; }
    QWidget* safeRemovalCard() const { return safeRemoval_; }
    // The cards in column order (visible ones only).
    std::vector<QWidget*> visibleCards() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Actions actions_;
    bool chatsExpanded_ = true;
    QLabel* folder_;
    QLabel* repository_;
    QToolButton* pin_;
    QVBoxLayout* column_;
    StatusInspectorCard* status_ = nullptr;
    PullRequestsInspectorCard* pullRequests_ = nullptr;
    InspectorPullRequestSource* requestModel_ = nullptr;
    QWidget* safeRemoval_;
    ChatsInspectorCard* chats_;
};

} // namespace tandril
