/*
 * Switches between an empty page and one worktree inspector, and carries the inspector's actions
 * out. Each change of the inputs or of the health source runs render, which rebuilds the inspector
 * only when the worktree path changes and otherwise feeds the existing one. Clicks come back
 * through action closures that read the inputs held at that moment. Resuming a chat runs in the
 * background on copied data, with failures reported through a handler that does not depend on this
 * view.
 */
#include "app/workspace/inspector/WorkspaceInspectorContentView.h"

#include "app/concurrency/Background.h"
#include "app/platform/FileViewer.h"
#include "app/launching/ClaudeChatLauncher.h"
#include "app/launching/CopilotChatLauncher.h"
#include "app/platform/ApplicationOpener.h"
#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"
#include "core/PathForm.h"
#include "core/UnicodeText.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>

namespace tandril {

namespace {

// The strings are written out because they go into the usage payload, where renaming an enumerator
// must not change what is recorded.
std::string providerCaseName(ChatSession::Provider provider)
{
    switch (provider) {
    case ChatSession::Provider::claude: return "claude";
    case ChatSession::Provider::codex: return "codex";
    case ChatSession::Provider::copilot: return "copilot";
    case ChatSession::Provider::copilotVSCode: return "copilotVSCode";
    }
    return {};
}

} // namespace

WorkspaceInspectorContentView::ChatLaunching WorkspaceInspectorContentView::ChatLaunching::live()
{
    ChatLaunching launching;
    // The launcher and its resolver are created inside the call, so each launch starts with fresh
    // ones and the closure holds no state.
    launching.resumeClaude = [](const std::string& id, const std::string& folder, const TerminalSettings& settings) {
        ClaudeChatLauncher(TerminalCommandLauncher::live(), AgentChatLauncher::liveResolver()).resume(id, folder, settings);
    };
    launching.resumeCopilot = [](const std::string& id, const std::string& folder, const TerminalSettings& settings) {
        CopilotChatLauncher(TerminalCommandLauncher::live(), AgentChatLauncher::liveResolver()).resume(id, folder, settings);
    };
    launching.openURL = [](const std::string& url) {
        // xdg-open reports success even when nothing handles a scheme, so ask for a handler first.
        const auto scheme = url.substr(0, url.find(':'));
        const auto environment = Subprocess::currentEnvironment();
        try {
            SubprocessRequest query;
            query.executable = "xdg-mime";
            query.arguments = {"query", "default", "x-scheme-handler/" + scheme};
            query.environment = environment;
            // The call blocks for up to ten seconds, which is why launchChat runs openURL in the
            // background.
            query.timeLimit = std::chrono::seconds(10);
            const auto result = Subprocess::run(query);
            // Blank output counts as no handler even when the command succeeded. A query that
            // throws, for instance because the tool is not installed, ends the same way, so the
            // caller sees a plain false in each case.
            if (!result.succeeded() || trimmingWhitespaceAndNewlines(result.standardOutput).empty()) return false;
        } catch (const std::exception&) {
            return false;
        }
        return openWithDesktop(*ApplicationOpener::live(), url, environment);
    };
    launching.revealFile = [](const std::string& path) { revealInFileViewer(QString::fromStdString(path)); };
    launching.recordSignal = [](ActivationTelemetry::Signal signal, const UsagePayload& payload) {
        ActivationTelemetry::send(signal, payload);
    };
    return launching;
}

WorkspaceInspectorContentView::WorkspaceInspectorContentView(InspectorHealthSource* health, Handlers handlers,
                                                             ChatLaunching launching, QWidget* parent)
    : QWidget(parent), health_(health), handlers_(std::move(handlers)), launching_(std::move(launching)),
      pages_(new QStackedLayout(this)), empty_(new QWidget(this))
{
    auto* layout = new QVBoxLayout(empty_);
    layout->addStretch();
    auto* icon = new QLabel(empty_);
    icon->setPixmap(symbolIcon(QStringLiteral("sidebar.right")).pixmap(40, 40));
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(appText("worktreeSelectionEmptyTitle"), empty_);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addStretch();
    pages_->addWidget(empty_);
    if (health_) connect(health_, &InspectorHealthSource::changed, this, [this] { render(); });
    // No context is set yet, so this first call selects the empty page.
    render();
}

// Accepts an identifier that can stand as one command argument. A leading dash is refused because
// "-x" would be read as an option, and control bytes because a terminal would act on them. Other
// bytes, including spaces and ordinary UTF-8 text, pass.
bool WorkspaceInspectorContentView::isSafeSessionIdentifier(const std::string& identifier)
{
    if (identifier.empty() || identifier.front() == '-') return false;
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const auto c = static_cast<unsigned char>(identifier[i]);
        if (c < 0x20 || c == 0x7F) return false;
        // C1 controls, U+0080 to U+009F, in UTF-8.
        if (c == 0xC2 && i + 1 < identifier.size()) {
            const auto next = static_cast<unsigned char>(identifier[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

bool WorkspaceInspectorContentView::showsEmptyState() const
{
    return pages_->currentWidget() == empty_;
}

void WorkspaceInspectorContentView::setInputs(const Inputs& inputs)
{
    inputs_ = inputs;
    render();
}

// Collects what is known about the worktree at the time of the call. Without a health source the
// requests and merged heads keep their defaults, while rules and the current time are still filled
// in.
WorktreeHealth WorkspaceInspectorContentView::health(const Context& context) const
{
    WorktreeHealth health;
    health.worktree = context.worktree;
    if (health_) {
        health.requests = health_->requests(context.worktree.path);
        health.mergedAncestorHeads =
            health_->mergedAncestorHeads(context.worktree.path, context.worktree.branch, context.worktree.head);
    }
    health.rules = inputs_.organization.rules(context.repository.id);
    health.now = Date(std::chrono::system_clock::now());
    return health;
}

void WorkspaceInspectorContentView::render()
{
    if (!inputs_.context) {
        pages_->setCurrentWidget(empty_);
        return;
    }
    const Context context = *inputs_.context;
    // A new worktree gets a new inspector; the same one keeps its widgets and chat expansion.
    if (!inspector_ || inspectedPath_ != context.worktree.path) {
        // Deleted later because the change of worktree may start from a handler of the old
        // inspector itself, such as its remove action.
        if (inspector_) inspector_->deleteLater();
        WorktreeInspectorView::Actions actions;
        const auto terminal = inputs_.terminalSettings;
        // The inspector is kept while the path stays the same, so the captured worktree can be
        // older than the current one. The current snapshot is preferred at the click, and the
        // captured one serves only when the selection has been cleared.
        actions.togglePin = [this, context] {
            if (handlers_.togglePin) handlers_.togglePin(inputs_.context ? inputs_.context->worktree : context.worktree,
                                                         context.repository);
        };
        actions.remove = [this, context] {
            if (handlers_.removeWorktree) {
                handlers_.removeWorktree(inputs_.context ? inputs_.context->worktree : context.worktree, context.repository);
            }
        };
        actions.chats.refresh = [this] {
            if (handlers_.refreshChats && inputs_.context) handlers_.refreshChats(inputs_.context->worktree, [] {});
        };
        // Worktree and terminal settings are read at the click, so a settings change reaches an
        // inspector that was built before it.
        actions.chats.launch = [this](const ChatSession& chat) {
            if (inputs_.context) launchChat(chat, inputs_.context->worktree, inputs_.terminalSettings);
        };
        actions.chats.reveal = [this](const ChatSession& chat) { revealChat(chat); };
        actions.openAccounts = handlers_.openAccounts;
        actions.openLink = handlers_.openLink;
        inspector_ = new WorktreeInspectorView(std::move(actions), this);
        pages_->addWidget(inspector_);
        inspectedPath_ = context.worktree.path;
    }
    WorktreeInspectorView::Inputs inputs;
    inputs.worktree = context.worktree;
    inputs.repositoryName = QString::fromStdString(context.repository.name);
    inputs.isPinned = inputs_.organization.options(context.repository.id).pinnedPaths.count(context.worktree.path) > 0;
    inputs.health = health(context);
    // Null without a health source, which the request card shows as its unavailable state.
    inputs.requestModel = health_ ? health_->requestModel(context.worktree.path) : nullptr;
    inputs.chats = inputs_.chats;
    inputs.hosting = inputs_.hosting;
    // Filled before it becomes the current page, so a new inspector is not shown without its
    // values.
    inspector_->setInputs(inputs);
    pages_->setCurrentWidget(inspector_);
}

// Takes one of two routes by the chat's target: a link is opened through openURL, while a Claude
// or Copilot session is resumed in a terminal by its identifier. Both do the slow part in the
// background, and success is silent.
void WorkspaceInspectorContentView::launchChat(const ChatSession& chat, const WorktreeSnapshot& worktree,
                                               const TerminalSettings& settings)
{
    if (launching_.recordSignal) {
        launching_.recordSignal(ActivationTelemetry::Signal::chatResumed, {{"provider", providerCaseName(chat.provider)}});
    }
    const auto target = chat.launchTarget();
    // A chat without a target ends here with no report.
    if (!target) return;
    // The report outlives this view: a launch runs to its end whatever the selection does.
    auto report = [failure = handlers_.launchFailure](std::string toolName, std::string message) {
        if (failure) failure(ToolLaunchResult(std::move(toolName), ToolLaunchResult::Kind::failure, std::move(message)));
    };
    // The application object receives the results so that they still arrive after this view is
    // destroyed. For the same reason the closures below copy what they need and must not capture
    // this.
    QObject* receiver = QCoreApplication::instance();
    if (const auto* url = std::get_if<ChatLaunchTarget::Url>(&target->value)) {
        std::function<bool(std::stop_token)> work = [open = launching_.openURL, link = url->url](std::stop_token) {
            return open && open(link);
        };
        runInBackground<bool>(receiver, work, [report, name = displayName(chat.provider)](Outcome<bool> opened) {
            // Two cases count as failure: no value, when the work threw, and a value of false,
            // when no handler was found, opening failed or no opener was set.
            if (!opened.value || !*opened.value) report(name, appText("chatOpenFailed").toStdString());
        });
        return;
    }
    // Whatever is not a link or a Claude session is taken to be a Copilot one, and std::get throws
    // on any other alternative. A new kind of target therefore needs its own branch before this
    // point.
    const bool claude = std::holds_alternative<ChatLaunchTarget::Claude>(target->value);
    const std::string toolName = claude ? "Claude" : "Copilot";
    const std::string sessionID = claude ? std::get<ChatLaunchTarget::Claude>(target->value).sessionID
                                         : std::get<ChatLaunchTarget::Copilot>(target->value).sessionID;
    // Read from a log anyone can write: never let it become an option or a control sequence.
    if (!isSafeSessionIdentifier(sessionID)) {
        report(toolName, appText("chatSessionIdentifierInvalid").toStdString());
        return;
    }
    auto resume = claude ? launching_.resumeClaude : launching_.resumeCopilot;
    // Folder and settings are copied into the closure, since the references passed in may be gone
    // by the time it runs.
    std::function<bool(std::stop_token)> work = [resume, sessionID, folder = worktree.path, settings](std::stop_token) {
        if (resume) resume(sessionID, folder, settings);
        return true;
    };
    runInBackground<bool>(receiver, work, [report, toolName](Outcome<bool> outcome) {
        // Resuming returns nothing and the work always yields true, so an exception is the only
        // sign of failure and its description becomes the message.
        if (outcome.error) report(toolName, describeError(outcome.error));
    });
}

void WorkspaceInspectorContentView::revealChat(const ChatSession& chat)
{
    if (launching_.revealFile) launching_.revealFile(chat.path);
}

} // namespace tandril
