/*
 * Builds the card once in the constructor; afterwards just the message, the two callbacks and the
 * colours change. A click runs whichever callback is stored at that moment, so setActions needs no
 * new connections. Colours that have to be computed go through applyColors, which runs at the end
 * of construction and again on a palette change. The rounded ground is painted by hand beneath the
 * child widgets.
 */
#include "app/workspace/sidebar/RepositorySidebarErrorView.h"

#include "app/ui/NamedColors.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/sidebar/SidebarRowSpecs.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandril {

namespace {

QFont sizedFont(const QFont& base, qreal points, QFont::Weight weight)
{
    QFont font = base;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QPushButton* textButton(QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(sizedFont(button->font(), 11, QFont::Medium));
    // With border and padding gone, the button's text starts at the same left edge as the message
    // above it.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}

} // namespace

RepositorySidebarErrorView::RepositorySidebarErrorView(Action onRetry, Action onReselect, QWidget* parent)
    : QFrame(parent), onRetry_(std::move(onRetry)), onReselect_(std::move(onReselect))
{
    setObjectName(QStringLiteral("repositoryErrorView"));
    // The texts are the sidebar error row's, so the two presentations read the same.
    const ErrorRowSpec texts = ErrorRowSpec::make("");

    icon_ = new QLabel(this);
    title_ = new QLabel(texts.title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(sizedFont(font(), 12, QFont::DemiBold));
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    titleRow->addWidget(icon_);
    titleRow->addWidget(title_, 1);

    message_ = new QLabel(this);
    // A message may hold angle brackets; without this, QLabel could take it for rich text and
    // render it as markup.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setFont(sizedFont(font(), 11, QFont::Normal));
    // A colour role follows the palette by itself, so applyColors leaves the message out.
    message_->setForegroundRole(QPalette::PlaceholderText);
    // Three lines at most; the rest is cut.
    message_->setMaximumHeight(QFontMetrics(message_->font()).lineSpacing() * 3);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    retry_ = textButton(this);
    // QPushButton reads an ampersand as a shortcut mark, so the titles are escaped before they are
    // set.
    retry_->setText(escapedMnemonics(texts.retryTitle));
    reselect_ = textButton(this);
    reselect_->setText(escapedMnemonics(texts.reselectTitle));
    connect(retry_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function throws; with this test a button without an action does
        // nothing.
        if (onRetry_) onRetry_();
    });
    connect(reselect_, &QPushButton::clicked, this, [this] {
        if (onReselect_) onReselect_();
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addLayout(titleRow);
    layout->addWidget(message_);
    layout->addWidget(retry_, 0, Qt::AlignLeft);
    layout->addWidget(reselect_, 0, Qt::AlignLeft);
    // The card takes the width it is offered, but its size hint is the upper limit of its height,
    // so spare room below doesn't stretch it.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Has to come after the labels and buttons exist, because it recolours them through their
    // members.
    applyColors();
}

void RepositorySidebarErrorView::setError(const std::string& error)
{
    message_->setText(QString::fromStdString(error));
}

void RepositorySidebarErrorView::setActions(Action onRetry, Action onReselect)
{
    onRetry_ = std::move(onRetry);
    onReselect_ = std::move(onReselect);
}

void RepositorySidebarErrorView::applyColors()
{
    const QColor deepAccent = namedColor(QStringLiteral("DeepAccent"), palette());
    QPalette titlePalette = title_->palette();
    titlePalette.setColor(QPalette::WindowText, deepAccent);
    title_->setPalette(titlePalette);
    // The tint is part of the pixmap, so a new palette needs a new pixmap, made for the screen's
    // pixel ratio.
    icon_->setPixmap(tintedSymbolPixmap(QStringLiteral("exclamationmark.triangle"), 12, deepAccent, devicePixelRatioF()));
    for (auto* button : {retry_, reselect_}) {
        QPalette buttonPalette = button->palette();
        buttonPalette.setColor(QPalette::ButtonText, SharedColors::accent());
        button->setPalette(buttonPalette);
    }
}

void RepositorySidebarErrorView::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // applyColors sets palettes on the children and not on this widget, so it doesn't trigger this
    // branch again.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

void RepositorySidebarErrorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(card, namedColor(QStringLiteral("CardBackground"), palette()));
    // QFrame's painting opens a painter on the same widget, and two can't be active on it at once.
    painter.end();
    QFrame::paintEvent(event);
}

} // namespace tandril
