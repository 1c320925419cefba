/*
 * Builds the inspector of one worktree once, as a scrolling column, and refills it in place on
 * each setInputs. The constructor fixes the order of header, status card, removal card and chats
 * card; only the pull-requests card comes and goes, slotted in behind the status card when the
 * model pointer changes. Clicks run the handlers given at construction, and the open or closed
 * state of the chats card is kept here so that new inputs do not undo it.
 */
#include "app/workspace/inspector/WorktreeInspectorView.h"

#include "app/ui/AppText.h"
#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/inspector/StatusInspectorCard.h"
#include "core/PathForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {

// The labels and the pin button are created without a parent and get one as they are placed in the
// header. pullRequests_ stays null until setInputs brings a model.
WorktreeInspectorView::WorktreeInspectorView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), folder_(new QLabel), repository_(new QLabel), pin_(new QToolButton)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 0, 0, 0); // room for the hairline on the leading edge
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(scroll);
    auto* content = new QWidget;
    scroll->setWidget(content);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(4);
    for (auto* label : {folder_, repository_}) {
        label->setParent(content);
        // Plain text, so a folder named "<b>x</b>" shows its characters instead of being read as
        // markup.
        label->setTextFormat(Qt::PlainText);
        names->addWidget(label);
    }
    QFont headline = folder_->font();
    headline.setBold(true);
    folder_->setFont(headline);
    repository_->setForegroundRole(QPalette::PlaceholderText);
    header->addLayout(names, 1);
    pin_->setParent(content);
    pin_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header->addWidget(pin_);
    column_->addLayout(header);
    connect(pin_, &QToolButton::clicked, this, [this] {
        if (actions_.togglePin) actions_.togglePin();
    });

    status_ = new StatusInspectorCard(WorktreeSnapshot{}, content);
    column_->addWidget(status_);

    auto* removal = new InspectorCard(content);
    auto* description = new QLabel(appText("worktreeSafeRemovalDescription"),
                                   removal);
    description->setWordWrap(true);
    removal->contentLayout()->addWidget(description);
    auto* removeButton = new QPushButton(escapedMnemonics(appText("worktreeRemoveAction")), removal);
    removal->contentLayout()->addWidget(removeButton, 0, Qt::AlignLeft);
    connect(removeButton, &QPushButton::clicked, this, [this] {
        if (actions_.remove) actions_.remove();
    });
    safeRemoval_ = removal;
    column_->addWidget(safeRemoval_);

    chats_ = new ChatsInspectorCard(actions_.chats, content);
    column_->addWidget(chats_);
    // Takes the leftover height, so the cards stay at the top instead of spreading out.
    column_->addStretch();
    connect(chats_, &ChatsInspectorCard::expansionToggled, this, [this](bool expanded) { chatsExpanded_ = expanded; });
}

void WorktreeInspectorView::setInputs(const Inputs& inputs)
{
    folder_->setText(QString::fromStdString(lastPathComponent(inputs.worktree.path)));
    repository_->setText(inputs.repositoryName);
    pin_->setText(escapedMnemonics(inputs.isPinned ? appText("worktreePinnedSection")
                                                   : appText("worktreePinShortAction")));
    pin_->setIcon(symbolIcon(inputs.isPinned ? QStringLiteral("pin.fill") : QStringLiteral("pin")));
    pin_->setToolTip(inputs.isPinned ? appText("worktreeUnpinAction")
                                     : appText("worktreePinAction"));
    // The primary worktree keeps its pin button in view, but it cannot be clicked.
    pin_->setEnabled(inputs.worktree.role != WorktreeRole::primary);

    status_->setWorktree(inputs.worktree);

    // Compared by pointer: the same model keeps its card, which then only gets new inputs. The
    // card receives its model at construction, so another model needs a new card. Deleting a null
    // card does nothing, and deleting a widget also takes it out of its layout.
    if (inputs.requestModel != requestModel_) {
        delete pullRequests_;
        pullRequests_ = nullptr;
        requestModel_ = inputs.requestModel;
        if (requestModel_) {
            pullRequests_ = new PullRequestsInspectorCard(requestModel_, actions_.openAccounts, actions_.openLink,
                                                          status_->parentWidget());
            // The place is looked up from the status card: with the header at 0 and the status
            // card at 1, the new card goes in at 2 and the removal card moves to 3.
            column_->insertWidget(column_->indexOf(status_) + 1, pullRequests_);
        }
    }
    if (pullRequests_) pullRequests_->setInputs(inputs.worktree, inputs.hosting);

    // The card is hidden, not taken out: it keeps its place in the column while using no space
    // there.
    safeRemoval_->setVisible(inputs.health.isCleanupCandidate());
    chats_->setChats(inputs.chats);
    chats_->setExpanded(chatsExpanded_);
}

std::vector<QWidget*> WorktreeInspectorView::visibleCards() const
{
    std::vector<QWidget*> cards;
    for (int i = 0; i < column_->count(); ++i) {
        auto* widget = column_->itemAt(i)->widget();
        // The header layout and the stretch have no widget, and the cast of null gives null, so
        // both are skipped. isHidden asks about an explicit hide, so cards count even before the
        // window is shown, when isVisible would still be false.
        if (dynamic_cast<InspectorCard*>(widget) && !widget->isHidden()) cards.push_back(widget);
    }
    return cards;
}

void WorktreeInspectorView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn by this widget itself, so it shows only in the one-pixel margin that the scroll area
    // leaves free.
    painter.fillRect(QRect(0, 0, 1, height()), namedColor(QStringLiteral("Hairline"), palette()));
}

} // namespace tandril
