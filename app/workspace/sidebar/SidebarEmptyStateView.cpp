/*
 * Builds a centred column of symbol, title, description and button, and fills it according to one
 * stored state. The constructor creates the widgets once and ends in `setState`, which is the
 * single place that changes what is shown. `setState` stores the state first, then reads the texts
 * back through `title()` and `description()`, which derive them from that state.
 */
#include "app/workspace/sidebar/SidebarEmptyStateView.h"

#include "app/ui/AppText.h"
#include "app/ui/PlainText.h"
#include "app/ui/SymbolIcon.h"
#include "app/workspace/sidebar/SidebarMenus.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandril {

SidebarEmptyStateView::SidebarEmptyStateView(QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), title_(new QLabel(this)), description_(new QLabel(this)),
      addButton_(new QPushButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch(1);
    symbol_->setAlignment(Qt::AlignCenter);
    layout->addWidget(symbol_);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    // Plain text keeps Qt from detecting markup in the string and rendering it as rich text.
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setTextFormat(Qt::PlainText);
    description_->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(description_);
    addButton_->setText(escapedMnemonics(appText("repositoryAddAction")));
    layout->addWidget(addButton_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    connect(addButton_, &QPushButton::clicked, this, [this] {
        // The callback is looked up at press time, so it may be set or replaced after
        // construction; while it is empty, a press does nothing.
        if (onAddRepository_) startSoon(onAddRepository_, this);
    });
    // Runs last because it touches all four children; it hides the widget explicitly, so showing
    // the parent does not reveal it.
    setState(SidebarOverlayState::none);
}

void SidebarEmptyStateView::setState(SidebarOverlayState state)
{
    // Must precede the text updates below, since `title()` and `description()` switch on `state_`.
    state_ = state;
    setVisible(state != SidebarOverlayState::none);
    QString symbol;
    switch (state) {
    case SidebarOverlayState::none:
        break;
    case SidebarOverlayState::noRepositories:
        symbol = QStringLiteral("folder.badge.plus");
        break;
    case SidebarOverlayState::noFilterMatches:
        symbol = QStringLiteral("line.3.horizontal.decrease.circle");
        break;
    }
    // Colour and pixel ratio are read at this call; `none` leaves `symbol` empty and clears the
    // picture.
    symbol_->setPixmap(symbol.isEmpty() ? QPixmap()
                                        : tintedSymbolPixmap(symbol, 40, palette().color(QPalette::PlaceholderText),
                                                             devicePixelRatioF()));
    title_->setText(title());
    description_->setText(description());
    addButton_->setVisible(state == SidebarOverlayState::noRepositories);
}

QString SidebarEmptyStateView::title() const
{
    // With no `default`, compilers can warn when a new state is left out here; `none` falls
    // through to an empty string.
    switch (state_) {
    case SidebarOverlayState::noRepositories: return appText("repositoriesEmptyTitle");
    case SidebarOverlayState::noFilterMatches: return appText("filterEmptyTitle");
    case SidebarOverlayState::none: break;
    }
    return {};
}

QString SidebarEmptyStateView::description() const
{
    switch (state_) {
    case SidebarOverlayState::noRepositories:
        return appText("repositoriesEmptyDescription");
    case SidebarOverlayState::noFilterMatches:
        return appText("filterEmptyDescription");
    case SidebarOverlayState::none: break;
    }
    return {};
}

} // namespace tandril
