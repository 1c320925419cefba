#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include "app/ui/AppText.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/SymbolIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {

namespace {

QToolButton* toolButton(const QString& symbol, const char* identifier)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(identifier));
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setIconSize({16, 16});
    // As in any toolbar: a click leaves the keyboard where it was, and a window that comes back
    // with no focus widget hands it to no pane toggle, where the next Space would hide a pane.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void setLabel(QToolButton* button, const QString& text)
{
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
}

} // namespace

WorkspaceToolbar::WorkspaceToolbar(QWidget* parent)
    : QWidget(parent)
    , sidebarButton_(toolButton(QStringLiteral("sidebar.left"), "Tandril.Sidebar"))
    , titleItem_(new QWidget)
    , titleIcon_(new QLabel)
    // A branch keeps its beginning and its end; the subtitle reads from its start.
    , title_(new ElidedLabel(Qt::ElideMiddle))
    , subtitle_(new ElidedLabel(Qt::ElideRight))
    , refreshButton_(toolButton(QStringLiteral("arrow.clockwise"), "Tandril.Refresh"))
    , inspectorButton_(toolButton(QStringLiteral("sidebar.right"), "Tandril.Inspector"))
{
    setObjectName(QStringLiteral("Tandril.Workspace"));
    setMinimumHeight(44);
    setLabel(refreshButton_, appText("worktreesRefreshAction"));
    // The title item's own tooltip names the repository; the lines add none of their own.
    for (auto* label : {title_, subtitle_}) label->setToolTipShowsFullText(false);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPointSizeF(std::max(8.0, subtitleFont.pointSizeF() - 2));
    subtitle_->setFont(subtitleFont);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);

    titleItem_->setObjectName(QStringLiteral("Tandril.WorkspaceTitle"));
    titleItem_->setMinimumWidth(180);
    titleItem_->setMaximumWidth(320);
    titleIcon_->setAlignment(Qt::AlignCenter);
    titleIcon_->setFixedSize(16, 16);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(title_);
    lines->addWidget(subtitle_);
    auto* titleLayout = new QHBoxLayout(titleItem_);
    titleLayout->setContentsMargins(12, 0, 12, 0);
    titleLayout->setSpacing(7);
    titleLayout->addWidget(titleIcon_, 0, Qt::AlignVCenter);
    titleLayout->addLayout(lines, 1);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(sidebarButton_);
    layout->addStretch(1);
    layout->addWidget(titleItem_, 2);
    layout->addStretch(1);
    layout->addWidget(refreshButton_);
    layout->addWidget(inspectorButton_);

    connect(sidebarButton_, &QToolButton::clicked, this, &WorkspaceToolbar::toggleSidebarRequested);
    connect(refreshButton_, &QToolButton::clicked, this, &WorkspaceToolbar::refreshRequested);
    connect(inspectorButton_, &QToolButton::clicked, this, &WorkspaceToolbar::toggleInspectorRequested);
    update(WorkspaceToolbarContent{});
}

void WorkspaceToolbar::update(const WorkspaceToolbarContent& content)
{
    setLabel(sidebarButton_, content.sidebarVisible ? appText("sidebarHideAction")
                                                    : appText("sidebarShowAction"));
    setLabel(inspectorButton_, content.inspectorVisible ? appText("inspectorHideAction")
                                                        : appText("inspectorShowAction"));
    refreshButton_->setEnabled(!content.isRefreshingDisabled);
    QString title = content.title.title();
    QString subtitle = content.title.subtitle();
    title_->setFullText(title);
    subtitle_->setFullText(subtitle);
    // One item: its tooltip (the repository, or the product) covers the symbol and both lines.
    const QString label = content.title.itemLabel();
    titleItem_->setToolTip(label);
    titleItem_->setAccessibleName(title + QLatin1Char(' ') + subtitle);
    const QString symbol = content.title.symbol();
    if (symbol != titleSymbol_) {
        titleSymbol_ = symbol;
        renderTitleIcon();
    }
}

void WorkspaceToolbar::renderTitleIcon()
{
    titleIcon_->setPixmap(
        tintedSymbolPixmap(titleSymbol_, 14, palette().color(QPalette::Highlight), devicePixelRatioF()));
}

void WorkspaceToolbar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The accent colour follows the palette (light or dark).
    if (event->type() == QEvent::PaletteChange && !titleSymbol_.isEmpty()) renderTitleIcon();
}

} // namespace tandril
