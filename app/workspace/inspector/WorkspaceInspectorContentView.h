#pragma once

// The inspector pane's content: an empty state without a selected worktree, otherwise the
// worktree inspector fed with the worktree's pin state, health, pull-request model and chats. It
// carries out the inspector's chat actions: resuming a Claude or Copilot CLI chat in the chosen
// terminal, opening a Codex chat by its link, revealing a transcript, refreshing the chats. Failed
// launches and resumed terminal chats are reported through the window's handlers.

#include "app/shell/ActivationTelemetry.h"
#include "app/workspace/inspector/InspectorHealthSource.h"
#include "app/workspace/inspector/WorktreeInspectorView.h"
#include "core/Repository.h"
#include "core/TerminalSettings.h"
#include "core/ToolLaunchResult.h"
#include "core/WorktreeOrganization.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace tandril {

class WorkspaceInspectorContentView : public QWidget {
public:
    // The selected worktree with its repository.
    struct Context {
        Repository repository;
        WorktreeSnapshot worktree;
    };
    struct Inputs {
        std::optional<Context> context;
        WorktreeOrganization organization;
        std::vector<ChatSession> chats;
        TerminalSettings terminalSettings;
        PullRequestsInspectorCard::Environment hosting;
    };
    struct Handlers {
        std::function<void(const WorktreeSnapshot&, const Repository&)> togglePin;
        std::function<void(const WorktreeSnapshot&, const Repository&)> removeWorktree;
        // Reloads the chats at once with reconciliation and calls `done` when the reload ended.
        std::function<void(const WorktreeSnapshot&, std::function<void()> done)> refreshChats;
        // Only a failed launch is reported; a resumed chat shows itself in the terminal.
        std::function<void(const ToolLaunchResult&)> launchFailure;
        PullRequestsInspectorCard::OpenAccounts openAccounts;
        PullRequestsInspectorCard::OpenLink openLink;
    };
    // The platform actions behind a chat; tests put their own in place.
    struct ChatLaunching {
        // Blocking (run off the main thread); throw AgentChatLauncher::ProgramNotFound or the
        // terminal launcher's errors.
        std::function<void(const std::string& sessionID, const std::string& folder, const TerminalSettings&)> resumeClaude;
        std::function<void(const std::string& sessionID, const std::string& folder, const TerminalSettings&)> resumeCopilot;
        // Blocking; false when nothing on this desktop handles the link's scheme.
        std::function<bool(const std::string& url)> openURL;
        // Shows the file selected in the file manager; reports nothing.
        std::function<void(const std::string& path)> revealFile;
        std::function<void(ActivationTelemetry::Signal, const UsagePayload&)> recordSignal;

        static ChatLaunching live();
    };

    WorkspaceInspectorContentView(InspectorHealthSource* health, Handlers handlers, ChatLaunching launching,
                                  QWidget* parent = nullptr);

    void setInputs(const Inputs& inputs);
    const Inputs& inputs() const { return inputs_; }

    // Resumes or opens a chat with the settings and worktree of the moment it was asked.
    void launchChat(const ChatSession& chat, const WorktreeSnapshot& worktree, const TerminalSettings& settings);
    void revealChat(const ChatSession& chat);

    bool showsEmptyState() const;
    WorktreeInspectorView* inspector() const { return inspector_; }

    // Whether a session identifier may be handed to an agent's command line: not empty, not an
    // option (leading "-"), no control characters.
    static bool isSafeSessionIdentifier(const std::string& identifier);

private:
    void render();
    WorktreeHealth health(const Context& context) const;

    QPointer<InspectorHealthSource> health_;
    Handlers handlers_;
    ChatLaunching launching_;
    Inputs inputs_;
    QStackedLayout* pages_;
    QWidget* empty_;
    WorktreeInspectorView* inspector_ = nullptr;
    std::string inspectedPath_;
};

} // namespace tandril
