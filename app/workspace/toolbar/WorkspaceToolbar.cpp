#include "app/workspace/toolbar/WorkspaceToolbar.h"

#include "app/ui/AppText.h"
#include "app/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tandril {

namespace {

QToolButton* toolButton(const QString& symbol)
{
    auto* button = new QToolButton;
    button->setIcon(symbolIcon(symbol));
    button->setAutoRaise(true);
    button->setIconSize({16, 16});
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
    , sidebarButton_(toolButton(QStringLiteral("sidebar.left")))
    , title_(new QLabel)
    , subtitle_(new QLabel)
    , refreshButton_(toolButton(QStringLiteral("arrow.clockwise")))
    , inspectorButton_(toolButton(QStringLiteral("sidebar.right")))
{
    setObjectName(QStringLiteral("Tandril.Workspace"));
    setMinimumHeight(44);
    setLabel(refreshButton_, appText("worktreesRefreshAction", "Refresh"));
    for (auto* label : {title_, subtitle_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(false);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    QFont subtitleFont = subtitle_->font();
    subtitleFont.setPointSizeF(std::max(8.0, subtitleFont.pointSizeF() - 2));
    subtitle_->setFont(subtitleFont);
    subtitle_->setForegroundRole(QPalette::PlaceholderText);

    auto* titleBox = new QWidget;
    titleBox->setMinimumWidth(180);
    titleBox->setMaximumWidth(320);
    auto* titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(12, 0, 12, 0);
    titleLayout->setSpacing(0);
    titleLayout->addWidget(title_);
    titleLayout->addWidget(subtitle_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(sidebarButton_);
    layout->addStretch(1);
    layout->addWidget(titleBox, 2);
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
    setLabel(sidebarButton_, content.sidebarVisible ? appText("sidebarHideAction", "Hide Sidebar")
                                                    : appText("sidebarShowAction", "Show Sidebar"));
    setLabel(inspectorButton_, content.inspectorVisible ? appText("inspectorHideAction", "Hide Inspector")
                                                        : appText("inspectorShowAction", "Show Inspector"));
    refreshButton_->setEnabled(!content.isRefreshingDisabled);
    QString title = content.title.title();
    QString subtitle = content.title.subtitle();
    title_->setText(title);
    subtitle_->setText(subtitle);
    title_->setToolTip(title);
    subtitle_->setToolTip(subtitle);
}

} // namespace tandril
