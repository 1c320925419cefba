#include "app/shell/QuittingWindow.h"

#include "app/ui/AppText.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tandril {

QuittingWindow::QuittingWindow(const QStringList& waitingFor, QWidget* parent)
    : QWidget(parent)
    , waitingFor_(new QLabel(waitingFor.join(QLatin1Char('\n'))))
    , quitNowNote_(new QLabel(appText("quittingQuitNowDescription")))
    , quitNow_(new QPushButton(appText("quittingQuitNowAction")))
{
    setObjectName(QStringLiteral("quitting"));
    setWindowTitle(appText("quittingWindowTitle"));
    // No close button: it goes when the quit is over.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setAttribute(Qt::WA_DeleteOnClose);

    auto* icon = new QLabel;
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    auto* headline = new QLabel(appText("quittingWaitingMessage"));
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    for (QLabel* label : {headline, waitingFor_, quitNowNote_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    // A worktree's name may be what the user looks up next.
    waitingFor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setTextVisible(false);
    busy->setAccessibleName(appText("quittingWaitingMessage"));
    quitNowNote_->setForegroundRole(QPalette::PlaceholderText);
    quitNowNote_->hide();
    quitNow_->hide();
    quitNow_->setAutoDefault(false);
    connect(quitNow_, &QPushButton::clicked, this, &QuittingWindow::quitNowChosen);

    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(headline);
    text->addWidget(waitingFor_);
    text->addWidget(busy);
    text->addWidget(quitNowNote_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quitNow_);
    text->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(icon);
    layout->addLayout(text, 1);
    setFixedWidth(440);
    adjustSize();
}

void QuittingWindow::offerQuitNow()
{
    quitNowNote_->show();
    quitNow_->show();
    adjustSize();
}

void QuittingWindow::closeEvent(QCloseEvent* event)
{
    if (!released_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void QuittingWindow::keyPressEvent(QKeyEvent* event)
{
    // Escape would close a dialog; this one waits.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tandril
