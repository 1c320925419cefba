/*
 * Keeps two paths apart: inputs decide when the model loads, and the model's changed signal
 * decides when the card redraws. Inputs, the refresh button and application activation all end in
 * restartIfNeeded, which compares a key of the current inputs with the last one and, if they
 * differ, cancels the running load and starts another. Load results are not handled there; they
 * come back through the changed signal, on which render reads the model again and rebuilds the
 * content from nothing. The text accessors report what the last render put on screen.
 */
#include "app/workspace/inspector/PullRequestsInspectorCard.h"

#include "app/accounts/PullRequestLinks.h"
#include "app/ui/AppText.h"
#include "app/ui/LocaleFormats.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/inspector/InspectorRow.h"
#include "app/workspace/sidebar/WorktreeStatusBadge.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>


namespace tandril {

namespace {

// Plain text is forced because callers also pass messages from the model, and a label left to
// detect the format would interpret any markup in them. Wrapping lets a long message grow
// downwards instead of widening the card.
QLabel* secondary(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QColor badgeColor(HostedPullRequestState state)
{
    switch (state) {
    case HostedPullRequestState::open: return QColor(52, 199, 89);
    case HostedPullRequestState::merged: return QColor(175, 82, 222);
    case HostedPullRequestState::closed: return QColor(255, 59, 48);
    }
    return {};
}

} // namespace

// An empty openLink is replaced by the default opener, while an empty openAccounts is kept and
// tested at each click. The last step draws the model's present state, so the card has content
// before any input arrives; the constructor itself starts no load.
PullRequestsInspectorCard::PullRequestsInspectorCard(InspectorPullRequestSource* model, OpenAccounts openAccounts,
                                                     OpenLink openLink, QWidget* parent)
    : InspectorCard(parent), model_(model), openAccounts_(std::move(openAccounts)),
      openLink_(openLink ? std::move(openLink) : OpenLink([](const std::string& url) { openPullRequestURL(url); })),
      title_(new QLabel(this)), refreshButton_(new QToolButton(this)), contentHost_(new QVBoxLayout),
      errorRow_(new QWidget(this)), errorIcon_(new QLabel(errorRow_)), errorLine_(new QLabel(errorRow_))
{
    auto* header = new QHBoxLayout;
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(9);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    refreshButton_->setAutoRaise(true);
    refreshButton_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    refreshButton_->setText(appText("hostingRequestsRefreshAction"));
    refreshButton_->setToolTip(refreshButton_->text());
    refreshButton_->setAccessibleName(refreshButton_->text());
    header->addWidget(title_);
    header->addStretch();
    header->addWidget(refreshButton_);
    contentLayout()->addLayout(header);
    contentHost_->setSpacing(10);
    contentLayout()->addLayout(contentHost_);
    errorLine_->setTextFormat(Qt::PlainText);
    errorLine_->setForegroundRole(QPalette::PlaceholderText);
    QFont caption = errorLine_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    errorLine_->setFont(caption);
    auto* errorLayout = new QHBoxLayout(errorRow_);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(4);
    errorLayout->addWidget(errorIcon_, 0, Qt::AlignVCenter);
    errorLayout->addWidget(errorLine_, 1);
    contentLayout()->addWidget(errorRow_);
    connect(refreshButton_, &QToolButton::clicked, this, [this] { refresh(); });
    if (model_) connect(model_, &InspectorPullRequestSource::changed, this, [this] { render(); });
    // The application object outlives the card, so passing this as the context is what ends the
    // connection when the card is destroyed. Only the change to active matters here; going
    // inactive leaves the running load alone.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) applicationBecameActive();
    });
    render();
}

PullRequestsInspectorCard::~PullRequestsInspectorCard()
{
    // The model is not owned and can live on after the card, so the load has to be ended here or
    // it would keep refreshing for a card that is gone.
    loadTask_.cancel();
}

// Gives the display name for the two default hosts and the bare host name for any other, so a
// self-hosted server is named in the prompt by its own address. The names are passed as bare
// pointers, so they must be null-terminated.
QString PullRequestsInspectorCard::connectServiceName(const std::string& host)
{
    if (host == defaultHost(HostingService::github)) return QString::fromUtf8(displayName(HostingService::github).data());
    if (host == defaultHost(HostingService::gitlab)) return QString::fromUtf8(displayName(HostingService::gitlab).data());
    return QString::fromStdString(host);
}

HostingAccountSetup PullRequestsInspectorCard::connectSetup(const HostingRemote& remote)
{
    HostingAccountSetup setup;
    // A host that is neither default host is proposed as a GitHub host.
    setup.service = remote.host == defaultHost(HostingService::gitlab) ? HostingService::gitlab : HostingService::github;
    setup.host = remote.host;
    return setup;
}

// Can be called as often as the caller likes: both values are copied, and a call that changes
// nothing in the load key leaves the running load untouched.
void PullRequestsInspectorCard::setInputs(const WorktreeSnapshot& worktree, const Environment& environment)
{
    worktree_ = worktree;
    environment_ = environment;
    restartIfNeeded();
}

void PullRequestsInspectorCard::refresh()
{
    // The flag alone would do nothing, because restartIfNeeded returns early when the key is
    // unchanged. The new random ID makes the key differ, and both must be set before the call. If
    // the workspace is hidden, the flag stays set and the next visible restart is the forced one.
    forceRefresh_ = true;
    refreshID_ = Uuid::random();
    restartIfNeeded();
}

void PullRequestsInspectorCard::applicationBecameActive()
{
    // Changes the key without touching the force flag, so the load restarts as an ordinary one
    // unless a refresh made while hidden is still waiting.
    refreshID_ = Uuid::random();
    restartIfNeeded();
}

void PullRequestsInspectorCard::restartIfNeeded()
{
    // Only what the load depends on goes into the key. A snapshot whose changed file count goes
    // from 3 to 4 gives an equal key and keeps the running load, while a new commit changes head
    // and restarts it.
    LoadID id{worktree_.path, worktree_.branch, worktree_.head, environment_.accounts, refreshID_,
              environment_.workspaceIsVisible, environment_.gitMetadataRevision};
    if (loadID_ && *loadID_ == id) return;
    // Stored before the visibility check, so hiding counts as a change and cancels the load, and
    // showing again differs from the hidden key and starts a new one. Cancelling comes before the
    // new load so that this card never has two running.
    loadID_ = id;
    loadTask_.cancel();
    loadTask_ = Task::finished();
    // Hidden: nothing is requested and the shown state stays.
    if (!environment_.workspaceIsVisible || !model_) return;
    // Taken and reset in one step, and only after the early return above. One refresh therefore
    // forces exactly one load, and a refresh made while hidden is not lost.
    const bool force = std::exchange(forceRefresh_, false);
    loadTask_ = model_->load(worktree_.path, worktree_.branch, environment_.accounts, environment_.gitMetadataRevision,
                             force);
}

QString PullRequestsInspectorCard::titleText() const
{
    return title_->text();
}

QString PullRequestsInspectorCard::stateText() const
{
    return stateText_;
}

QStringList PullRequestsInspectorCard::requestNumberTexts() const
{
    return numbers_;
}

bool PullRequestsInspectorCard::showsRefreshError() const
{
    // Asks whether the row itself was hidden, not whether it is on screen, so the answer is right
    // even while the card or its window is not shown.
    return !errorRow_->isHidden();
}

// Redraws everything from the model's current state, so it can be called at any time and in any
// order of states. No widget in the content is reused; the title, the error row and the header
// stay and are updated in place.
void PullRequestsInspectorCard::render()
{
    using Kind = InspectorPullRequestSource::State::Kind;
    const auto state = model_ ? model_->state() : InspectorPullRequestSource::State{Kind::unavailable};
    const QString fallbackTitle = appText("hostingPullRequestsTitle");
    // A loaded state names its service through the account. A connect state has no account yet, so
    // the host decides, and a host that is neither default gets the general title, as do the
    // remaining states.
    if (state.kind == Kind::loaded && state.account) {
        title_->setText(QString::fromStdString(requestListTitle(state.account->service)));
    } else if (state.kind == Kind::connect && state.remote.host == defaultHost(HostingService::github)) {
        title_->setText(QString::fromStdString(requestListTitle(HostingService::github)));
    } else if (state.kind == Kind::connect && state.remote.host == defaultHost(HostingService::gitlab)) {
        title_->setText(QString::fromStdString(requestListTitle(HostingService::gitlab)));
    } else {
        title_->setText(fallbackTitle);
    }

    // Deletion waits for the event loop because a click handler of a button inside the old content
    // may lead here, and that button must survive until its handler returns.
    if (content_) content_->deleteLater();
    content_ = new QWidget(this);
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    contentHost_->addWidget(content_);
    // Cleared for each state, not just the loaded one, so that numbers from an earlier list do not
    // remain when the card shows loading or a failure.
    numbers_.clear();
    switch (state.kind) {
    case Kind::loading: {
        auto* row = new QHBoxLayout;
        auto* progress = new QProgressBar(content_);
        // An empty range makes the bar a busy indicator, as the load reports no progress to show.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedWidth(60);
        stateText_ = appText("hostingRequestsLoading");
        row->addWidget(progress);
        row->addWidget(secondary(stateText_, content_));
        row->addStretch();
        layout->addLayout(row);
        break;
    }
    case Kind::unavailable:
        stateText_ = appText("hostingBranchRemoteRequired");
        layout->addWidget(secondary(stateText_, content_));
        break;
    case Kind::failed: {
        stateText_ = QString::fromStdString(state.message);
        layout->addWidget(secondary(stateText_, content_));
        auto* manage = new QPushButton(escapedMnemonics(appText("accountsManageMenuItem")), content_);
        connect(manage, &QPushButton::clicked, this, [this] {
            if (openAccounts_) openAccounts_();
        });
        layout->addWidget(manage, 0, Qt::AlignLeft);
        break;
    }
    case Kind::connect: {
        const QString service = connectServiceName(state.remote.host);
        stateText_ = appText("hostingConnectPrompt", {service.toStdString()});
        layout->addWidget(secondary(stateText_, content_));
        auto* connectButton = new QPushButton(escapedMnemonics(appText("hostingSignInAction", {service.toStdString()})), content_);
        // Copied out because the click comes long after render has returned and its local state is
        // gone.
        const auto remote = state.remote;
        connect(connectButton, &QPushButton::clicked, this, [this, remote] {
            // Replaces any earlier request; the Accounts pane takes it and clears it.
            sharedPendingHostingAccountSetup()->set(std::optional<HostingAccountSetup>(connectSetup(remote)));
            if (openAccounts_) openAccounts_();
        });
        layout->addWidget(connectButton, 0, Qt::AlignLeft);
        break;
    }
    case Kind::loaded: {
        // A loaded state without an account is treated as GitHub, which affects the empty text,
        // the number prefix and the link caption below.
        const bool gitlab = state.account && state.account->service == HostingService::gitlab;
        // Stays empty when there are requests, so stateText gives a text for an empty list but
        // none when rows are shown.
        stateText_.clear();
        if (state.requests.empty()) {
            stateText_ = gitlab ? appText("hostingMergeRequestsEmpty")
                                : appText("hostingPullRequestsEmpty");
            layout->addWidget(secondary(stateText_, content_));
        }
        const QString serviceName =
            QString::fromUtf8(displayName(gitlab ? HostingService::gitlab : HostingService::github).data());
        for (const auto& request : state.requests) {
            auto* block = new QVBoxLayout;
            block->setSpacing(10);
            auto* top = new QHBoxLayout;
            top->addWidget(secondary(appText("hostingRequestNumberLabel"), content_));
            top->addStretch();
            auto* badge = new QLabel(badgeTitle(request), content_);
            badge->setTextFormat(Qt::PlainText);
            badge->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 7px; padding: 1px 6px; }")
                                     .arg(badgeColor(request.state).name()));
            top->addWidget(badge);
            // Follows each service's own notation: request 12 is written "!12" on GitLab and "#12"
            // on GitHub. The same string goes to the label and to the list that requestNumberTexts
            // returns.
            const QString number = (gitlab ? QStringLiteral("!") : QStringLiteral("#")) + QString::number(request.number);
            numbers_ << number;
            auto* numberLabel = new QLabel(number, content_);
            numberLabel->setTextFormat(Qt::PlainText);
            top->addWidget(numberLabel);
            block->addLayout(top);
            auto* title = new InspectorRow(appText("hostingRequestTitleLabel"),
                                           QString::fromStdString(request.title), false, 2, content_);
            title->setValueSelectable(true);
            block->addWidget(title);
            block->addWidget(new InspectorRow(appText("hostingTargetBranchLabel"),
                                              QString::fromStdString(request.targetBranch), true, 2, content_));
            // An open request with neither date gets no date row. The merge date wins when both
            // are set, since a merged request may carry a closing date too; the caption follows
            // the request's state, not the date that was chosen.
            if (request.mergedAt || request.closedAt) {
                const bool merged = request.state == HostedPullRequestState::merged;
                block->addWidget(new InspectorRow(merged ? appText("worktreeMergedBadge")
                                                         : appText("worktreeClosedBadge"),
                                                  abbreviatedDateText(request.mergedAt ? *request.mergedAt : *request.closedAt),
                                                  false, 1, content_));
            }
            auto* link = new QToolButton(content_);
            link->setAutoRaise(true);
            link->setText(escapedMnemonics(appText("hostingRequestOpenLink", {serviceName.toStdString()})));
            link->setToolTip(plainToolTip(QString::fromStdString(request.url)));
            link->setContextMenuPolicy(Qt::CustomContextMenu);
            // The handlers below keep their own copy, because the request belongs to the local
            // state and is gone before anyone clicks.
            const std::string url = request.url;
            connect(link, &QToolButton::clicked, this, [this, url] {
                if (openLink_) openLink_(url);
            });
            connect(link, &QToolButton::customContextMenuRequested, this, [link, url](const QPoint& point) {
                auto* menu = new QMenu(link);
                // The menu opens without blocking, so it cannot live on the stack. Without this
                // attribute each right click would leave another menu behind as a child of the
                // link until the next redraw.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->addAction(escapedMnemonics(appText("linkCopyAction")), [url] {
                    QApplication::clipboard()->clear();
                    QApplication::clipboard()->setText(QString::fromStdString(url));
                });
                menu->popup(link->mapToGlobal(point));
            });
            block->addWidget(link, 0, Qt::AlignLeft);
            layout->addLayout(block);
        }
        break;
    }
    }

    // Read apart from the state, so a failed refresh can show its row beneath a list that is still
    // loaded instead of replacing it.
    const auto error = model_ ? model_->refreshError() : std::nullopt;
    errorRow_->setVisible(error.has_value());
    if (error) {
        // The symbol is drawn anew each time an error is shown, sized to the text height and
        // tinted with the palette and pixel ratio of that moment. The row shows only a summary;
        // the full error goes to the tooltip and the accessible name.
        const QFontMetrics metrics(errorLine_->font());
        errorIcon_->setPixmap(tintedSymbolPixmap(QStringLiteral("exclamationmark.circle"), metrics.height(),
                                                 errorLine_->palette().color(QPalette::PlaceholderText),
                                                 devicePixelRatioF()));
        errorLine_->setText(appText("hostingRefreshFailedSummary"));
        errorRow_->setToolTip(plainToolTip(QString::fromStdString(*error)));
        errorRow_->setAccessibleName(appText("hostingRefreshFailedAccessibility", {*error}));
    }
}

} // namespace tandril
