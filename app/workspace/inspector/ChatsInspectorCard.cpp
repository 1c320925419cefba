/*
 * Shows the chats as rows under a header that folds them, and turns clicks, keys and menu choices
 * into calls of the callbacks given at construction. setChats replaces the rows and the count when
 * the list differs, then updateExpansion settles what is visible. setExpanded applies a flag
 * silently and at once, while a click on the header flips it, animates and emits expansionToggled.
 * Each row copies its chat but only refers to the card's actions_, so a row must not outlive the
 * card.
 */
#include "app/workspace/inspector/ChatsInspectorCard.h"

#include "app/ui/AppText.h"
#include "app/ui/LocaleFormats.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/inspector/ChatProviderIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>


namespace tandril {

namespace {

constexpr int rowHeight = 34;
constexpr int iconSize = 22;

QFont sizedFont(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QString revealTitle()
{
    return appText("transcriptRevealFinderAction");
}

// The count on a capsule in the secondary window background.
class CountBadge : public QLabel {
public:
    explicit CountBadge(QWidget* parent) : QLabel(parent)
    {
        setFont(sizedFont(font(), 7.5, QFont::Medium));
        setForegroundRole(QPalette::PlaceholderText);
        setContentsMargins(7, 2, 7, 2);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::AlternateBase).darker(105));
        // A corner radius of half the height makes both ends full half circles at whatever size
        // the text needs.
        painter.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
        // QLabel opens its own painter on this widget, and a widget can have one active painter at
        // a time, so this one ends before the text is drawn over the capsule.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// Members are initialised in the order the class declares them, and body_ has to come before
// bodyLayout_ and empty_, which are built on it.
ChatsInspectorCard::ChatsInspectorCard(Actions actions, QWidget* parent)
    : InspectorCard(parent), actions_(std::move(actions)), toggle_(new QToolButton(this)), refresh_(new QToolButton(this)),
      count_(new CountBadge(this)), body_(new QWidget(this)), bodyLayout_(new QVBoxLayout(body_)),
      empty_(new QLabel(appText("chatsEmptySummary"), body_))
{
    auto* header = new QHBoxLayout;
    toggle_->setAutoRaise(true);
    toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle_->setText(appText("chatsTitle"));
    toggle_->setFont(sizedFont(font(), 9, QFont::DemiBold));
    toggle_->setIconSize(QSize(12, 12));
    refresh_->setAutoRaise(true);
    refresh_->setIcon(symbolIcon(QStringLiteral("arrow.clockwise")));
    // The button shows its icon alone; the text is set to serve as the accessible name.
    refresh_->setText(appText("refreshAction"));
    refresh_->setAccessibleName(refresh_->text());
    refresh_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    refresh_->setToolTip(appText("chatsRefreshAction"));
    header->addWidget(toggle_);
    header->addStretch();
    header->addWidget(refresh_);
    header->addWidget(count_);
    contentLayout()->addLayout(header);

    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(6);
    empty_->setFont(sizedFont(font(), 9));
    empty_->setForegroundRole(QPalette::PlaceholderText);
    empty_->setWordWrap(true);
    // The empty label stays first in the layout for good and is only shown or hidden; rebuildRows
    // appends the rows after it.
    bodyLayout_->addWidget(empty_);
    contentLayout()->addWidget(body_);

    connect(toggle_, &QToolButton::clicked, this, [this] {
        // The flag flips first because animateExpansion reads it. A listener that answers the
        // signal with setExpanded and the same value returns early there, so the running animation
        // is not cut short.
        expanded_ = !expanded_;
        animateExpansion();
        emit expansionToggled(expanded_);
    });
    connect(refresh_, &QToolButton::clicked, this, [this] {
        if (actions_.refresh) actions_.refresh();
    });
    // There are no chats yet, so this writes a count of zero, and the next call makes the empty
    // label visible.
    rebuildRows();
    updateExpansion();
}

QString ChatsInspectorCard::countText() const
{
    return count_->text();
}

QString ChatsInspectorCard::emptyText() const
{
    return empty_->text();
}

// Answers from the card's state rather than from widget visibility, so it also holds before the
// card is on screen.
bool ChatsInspectorCard::showsEmptySummary() const
{
    return expanded_ && chats_.empty();
}

QString ChatsInspectorCard::rowToolTip(const ChatSession& chat)
{
    return chat.launchTarget() ? QString::fromStdString(chat.launchActionTitle()) : revealTitle();
}

void ChatsInspectorCard::setChats(const std::vector<ChatSession>& chats)
{
    // An equal list leaves the rows alone, which keeps the keyboard focus and an open context
    // menu; a different one replaces every row.
    if (chats == chats_) return;
    chats_ = chats;
    rebuildRows();
    updateExpansion();
}

void ChatsInspectorCard::setExpanded(bool expanded)
{
    if (expanded == expanded_) return;
    expanded_ = expanded;
    updateExpansion();
}

void ChatsInspectorCard::rebuildRows()
{
    // Deletion is deferred because a row's own click handler may still be running when its
    // callback leads to a new list.
    for (auto* row : rows_) row->deleteLater();
    rows_.clear();
    for (const auto& chat : chats_) {
        auto* row = new ChatRowButton(chat, actions_, body_);
        bodyLayout_->addWidget(row);
        rows_.push_back(row);
    }
    renderCount();
}

void ChatsInspectorCard::renderCount()
{
    count_->setText(locale().toString(static_cast<qlonglong>(chats_.size())));
}

void ChatsInspectorCard::changeEvent(QEvent* event)
{
    InspectorCard::changeEvent(event);
    // The count is written as the user's locale writes numbers, also after a change of it.
    if (event->type() == QEvent::LocaleChange) renderCount();
}

// Brings the body to its resting state for the current flag. It serves direct changes and also the
// end of the animation, so both finish alike.
void ChatsInspectorCard::updateExpansion()
{
    // Stopping early does not emit finished, so this does not call itself again through the
    // connection in animateExpansion.
    if (animation_) animation_->stop();
    // The animation leaves a height limit behind, 0 after closing or the old full height after
    // opening; without lifting it, rows added later would be clipped.
    body_->setMaximumHeight(QWIDGETSIZE_MAX);
    toggle_->setIcon(symbolIcon(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    body_->setVisible(expanded_);
    empty_->setVisible(chats_.empty());
}

void ChatsInspectorCard::animateExpansion()
{
    // The list opens and closes over 0.15 s, easing in and out; the flag changes at once.
    if (!isVisible()) {
        // With the card out of sight there is nothing to animate, so it goes straight to the final
        // state.
        updateExpansion();
        return;
    }
    if (!animation_) {
        // Made at the first visible toggle and reused, so finished is connected once.
        animation_ = new QPropertyAnimation(body_, "maximumHeight", this);
        animation_->setDuration(150);
        animation_->setEasingCurve(QEasingCurve::InOutQuad);
        connect(animation_, &QPropertyAnimation::finished, this, [this] { updateExpansion(); });
    }
    animation_->stop();
    toggle_->setIcon(symbolIcon(expanded_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right")));
    empty_->setVisible(chats_.empty());
    // Read after the empty label's visibility is set, since a hidden widget takes no room in the
    // layout. Three rows give 3 x 34 + 2 x 6 = 114.
    const int full = body_->sizeHint().height();
    if (expanded_) {
        // The limit drops to zero before the body is shown; the other way round, the list could
        // appear at full height for a moment.
        body_->setMaximumHeight(0);
        body_->setVisible(true);
        animation_->setStartValue(0);
        animation_->setEndValue(full);
    } else {
        // Closing starts from the height reached so far: a click when the list has opened to 60 of
        // 114 runs from 60 to 0. The body stays visible until finished hides it.
        animation_->setStartValue(body_->height());
        animation_->setEndValue(0);
    }
    animation_->start();
}

ChatRowButton::ChatRowButton(const ChatSession& chat, const ChatsInspectorCard::Actions& actions, QWidget* parent)
    : QWidget(parent), chat_(chat), actions_(actions)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QString::fromStdString(chat.title));
    setMinimumHeight(rowHeight);
}

QSize ChatRowButton::sizeHint() const
{
    return {200, rowHeight};
}

// Shared by painting and the tooltip test, so both agree on where the title is. At width 200 it
// starts at 30 and is 146 wide, ending at 176, clear of the symbol at 186. A row narrower than 54
// gets an empty width instead of a negative one.
QRect ChatRowButton::titleRect() const
{
    const QFontMetrics metrics(sizedFont(font(), 9));
    return QRect(iconSize + 8, 2, qMax(0, width() - iconSize - 8 - 24), metrics.height());
}

void ChatRowButton::activate()
{
    if (chat_.launchTarget()) {
        // A chat with a target but no launch callback does nothing; it does not fall through to
        // reveal.
        if (actions_.launch) actions_.launch(chat_);
    } else if (actions_.reveal) {
        actions_.reveal(chat_);
    }
}

QString ChatRowButton::dateText() const
{
    return abbreviatedDateTimeText(chat_.updatedAt);
}

// Built separately from the menu, so a change to the items in contextMenuEvent has to be repeated
// here.
QStringList ChatRowButton::menuTitles() const
{
    QStringList titles;
    if (chat_.launchTarget()) titles << QString::fromStdString(chat_.launchActionTitle());
    titles << revealTitle();
    return titles;
}

void ChatRowButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ChatProviderIcon::paint(painter, QRectF(0, (height() - iconSize) / 2.0, iconSize, iconSize), chat_.provider, palette());
    const QRect title = titleRect();
    const QFont titleFont = sizedFont(font(), 9);
    painter.setFont(titleFont);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(titleFont).elidedText(QString::fromStdString(chat_.title), Qt::ElideRight, title.width()));
    const QFont caption = sizedFont(font(), 7.5);
    painter.setFont(caption);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // QRect's bottom is the last row inside the rectangle, so adding 2 leaves one empty pixel row
    // between title and date.
    painter.drawText(QRect(title.left(), title.bottom() + 2, title.width(), QFontMetrics(caption).height()),
                     Qt::AlignLeft | Qt::AlignVCenter, dateText());
    const QIcon symbol = symbolIcon(chat_.launchTarget() ? QStringLiteral("arrow.up.forward.app") : QStringLiteral("folder"));
    symbol.paint(&painter, QRect(width() - 14, (height() - 12) / 2, 12, 12));
    if (hasFocus()) {
        QColor focus = palette().color(QPalette::Highlight);
        focus.setAlphaF(0.4);
        painter.setPen(focus);
        // A one-pixel outline extends one pixel past the rectangle on the right and below, hence
        // the smaller rectangle.
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 4, 4);
    }
}

void ChatRowButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the row cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

// The menu opens without blocking and is a child of the row, so it goes away with the row if the
// list is rebuilt meanwhile; closing it deletes it.
void ChatRowButton::contextMenuEvent(QContextMenuEvent* event)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (chat_.launchTarget()) {
        // An ampersand in a menu text marks a shortcut key, so the titles are escaped first.
        auto* launch = menu->addAction(symbolIcon(QStringLiteral("arrow.up.forward.app")),
                                       escapedMnemonics(QString::fromStdString(chat_.launchActionTitle())));
        connect(launch, &QAction::triggered, this, [this] {
            if (actions_.launch) actions_.launch(chat_);
        });
    }
    auto* reveal = menu->addAction(symbolIcon(QStringLiteral("folder")), escapedMnemonics(revealTitle()));
    connect(reveal, &QAction::triggered, this, [this] {
        if (actions_.reveal) actions_.reveal(chat_);
    });
    menu->popup(event->globalPos());
}

bool ChatRowButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Over the title the whole title; elsewhere what a click does. Outside text: escaped.
        const QString text = titleRect().contains(help->pos()) ? QString::fromStdString(chat_.title)
                                                               : ChatsInspectorCard::rowToolTip(chat_);
        QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            activate();
            // Returning true keeps the key from travelling on to the parent widget.
            return true;
        }
    }
    // Everything else must reach the base class, which dispatches to the paint, mouse and context
    // menu handlers above.
    return QWidget::event(event);
}

} // namespace tandril
