/*
 * Presents tips in two ways over one shared content builder: inline in a view, or as a popup under
 * an anchor widget. Both refresh on the engine's tipsChanged and record a display once they are
 * shown. That recording signals tipsChanged again, so each marks itself as showing first and then
 * stops applying the maximum count to the showing in progress.
 */
#include "app/shell/TipViews.h"

#include "app/ui/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {
namespace {

// The content both presentations share; `onClose` retires the tip.
void fillTip(QFrame* frame, const TipDefinition& definition, const std::function<void(const QString&)>& onAction,
             const std::function<void()>& onClose)
{
    frame->setFrameShape(QFrame::StyledPanel);
    auto* symbol = new QLabel;
    symbol->setPixmap(symbolIcon(definition.symbol).pixmap(24, 24));
    symbol->setAlignment(Qt::AlignTop);
    auto* title = new QLabel(definition.title);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* message = new QLabel(definition.message);
    message->setWordWrap(true);
    // Without this, QLabel guesses the format and could read a text containing markup as rich
    // text.
    for (QLabel* label : {title, message}) label->setTextFormat(Qt::PlainText);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(title);
    text->addWidget(message);
    if (!definition.actions.empty()) {
        auto* actions = new QHBoxLayout;
        for (const TipAction& action : definition.actions) {
            auto* button = new QPushButton(action.title);
            button->setObjectName(action.identifier);
            // The identifier is captured by value, and the frame as context ends the connection
            // when the frame is destroyed.
            QObject::connect(button, &QPushButton::clicked, frame, [onAction, id = action.identifier] { onAction(id); });
            actions->addWidget(button);
        }
        actions->addStretch();
        text->addLayout(actions);
    }
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("closeTip"));
    close->setAutoRaise(true);
    close->setIcon(symbolIcon(QStringLiteral("xmark")));
    if (close->icon().isNull()) close->setText(QStringLiteral("×"));
    QObject::connect(close, &QToolButton::clicked, frame, onClose);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(12, 10, 8, 10);
    layout->setSpacing(10);
    layout->addWidget(symbol);
    layout->addLayout(text, 1);
    layout->addWidget(close, 0, Qt::AlignTop);
}

} // namespace

InlineTipView::InlineTipView(TipEngine& engine, const Tip& tip, ActionHandler onAction, QWidget* parent)
    : QFrame(parent)
    , engine_(engine)
    , tip_(tip)
    , onAction_(std::move(onAction))
{
    fillTip(this, tip.definition(), [this](const QString& id) { if (onAction_) onAction_(id); },
            [this] { engine_.invalidate(tip_, TipInvalidationReason::tipClosed); });
    connect(&engine_, &TipEngine::tipsChanged, this, &InlineTipView::refresh);
    // Settles the initial state: an explicit hide keeps an unwanted tip hidden even when its
    // parent is shown.
    refresh();
}

bool InlineTipView::wanted() const
{
    // A tip that is on screen stays until its rules stop holding or it is retired, even when
    // this showing reached the maximum count.
    return engine_.rulesHold(tip_) && !engine_.isInvalidated(tip_) &&
           (counted_ || engine_.displayCount(tip_) < tip_.definition().maximumDisplayCount);
}

void InlineTipView::setVisible(bool visible)
{
    QFrame::setVisible(visible && wanted());
}

void InlineTipView::refresh()
{
    // Ends this showing, so a later return counts as a new one and must be below the maximum
    // again. For FirstWorktreeTip, going from 1 worktree to 2 hides it, and going back to 1 uses
    // up another of its 3 showings.
    if (!wanted()) counted_ = false;
    setVisible(true);
}

void InlineTipView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // Spontaneous show events come from the window system, such as a restored window, and are not
    // new showings.
    if (!counted_ && !event->spontaneous()) {
        // Must be set before recordDisplay(), whose signal runs refresh() at once. With a maximum
        // of 1 the count is then already 1, and wanted() would hide the tip just as it appears.
        counted_ = true;
        engine_.recordDisplay(tip_);
    }
}

PopoverTip::PopoverTip(TipEngine& engine, const Tip& tip, QWidget* anchor, std::function<bool()> displayComposites)
    : QObject(anchor)
    , engine_(engine)
    , tip_(tip)
    , anchor_(anchor)
    , displayComposites_(std::move(displayComposites))
{
    // Nothing is shown from here: allowed_ starts false, so the first popover needs
    // setAllowed(true).
    connect(&engine_, &TipEngine::tipsChanged, this, &PopoverTip::refresh);
}

PopoverTip::~PopoverTip()
{
    // The popover is a child of the anchor's window, not of this object, and its close handler
    // captures this, so it must not outlive the presenter. If it is already gone, the QPointer is
    // null and the delete does nothing.
    delete popover_.data();
}

void PopoverTip::setAllowed(bool allowed)
{
    allowed_ = allowed;
    // Runs even when the flag is unchanged, so a presenter can ask again after the anchor becomes
    // visible, which is not watched here.
    refresh();
}

bool PopoverTip::isShowing() const
{
    return popover_ && popover_->isVisible();
}

QWidget* PopoverTip::popover() const
{
    return popover_.data();
}

void PopoverTip::refresh()
{
    bool wanted = allowed_ && anchor_ && anchor_->isVisible() && engine_.shouldDisplay(tip_);
    if (isShowing()) {
        // The maximum count is left out on purpose: this showing has already been counted, and
        // shouldDisplay() would close a tip with a maximum of 1 immediately.
        if (!allowed_ || !engine_.rulesHold(tip_) || engine_.isInvalidated(tip_)) popover_->close();
        return;
    }
    if (!wanted) return;
    // Never over an open menu or another popup, nor while a sheet or another window is in
    // front: it would take their keyboard, and the user's typing would land here. It comes once
    // that popup has closed, or its window is in front again.
    if (QWidget* open = QApplication::activePopupWidget()) {
        // One popup is watched at a time; if another has taken its place, the filter moves to it.
        if (open != heldBy_) {
            if (heldBy_) heldBy_->removeEventFilter(this);
            heldBy_ = open;
            open->installEventFilter(this);
        }
        return;
    }
    QWidget* window = anchor_->window();
    if (QApplication::activeWindow() != window) {
        // Window activation does not emit tipsChanged, so the filter is what brings the tip back
        // to refresh().
        if (window != watchedWindow_) {
            if (watchedWindow_) watchedWindow_->removeEventFilter(this);
            watchedWindow_ = window;
            window->installEventFilter(this);
        }
        return;
    }
    // A popup closes on a click outside it. That path does not invalidate the tip, so it may
    // return while its count is below the maximum.
    auto* frame = new QFrame(anchor_->window(), Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    fillTip(frame, tip_.definition(), [](const QString&) {}, [this, frame] {
        engine_.invalidate(tip_, TipInvalidationReason::tipClosed);
        // The invalidation may already have closed the popover through refresh(). Deletion on
        // close is deferred, so the frame is still valid here.
        frame->close();
    });
    frame->setMaximumWidth(360);
    // A style may make popups translucent while it polishes them; before the window exists,
    // an opaque one is still possible.
    frame->ensurePolished();
    if (!displayComposites_ || !displayComposites_()) {
        frame->setAttribute(Qt::WA_TranslucentBackground, false);
        frame->setAttribute(Qt::WA_NoSystemBackground, false);
        frame->setAutoFillBackground(true);
    }
    frame->adjustSize();
    popover_ = frame;
    // Popups are placed in screen coordinates: for an anchor 30 high, the top left corner goes 34
    // below the anchor's top edge.
    frame->move(anchor_->mapToGlobal(QPoint(0, anchor_->height() + 4)));
    frame->show();
    // Comes after popover_ is set and shown, so that the refresh() this triggers finds a showing
    // popover instead of building a second one.
    engine_.recordDisplay(tip_);
}

bool PopoverTip::eventFilter(QObject* watched, QEvent* event)
{
    const bool popupClosed = watched == heldBy_ && event->type() == QEvent::Hide;
    const bool windowInFront = watched == watchedWindow_ && event->type() == QEvent::WindowActivate;
    if (popupClosed || windowInFront) {
        // Each wait is for one event; refresh() installs a new filter if something still holds the
        // tip back.
        watched->removeEventFilter(this);
        (popupClosed ? heldBy_ : watchedWindow_) = nullptr;
        // Once the popup has finished closing (and a parent menu, if any, has had its turn).
        QTimer::singleShot(0, this, &PopoverTip::refresh);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tandril
