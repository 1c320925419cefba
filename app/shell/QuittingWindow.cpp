/*
 * Shows one window in three states by hiding, showing and retexting widgets that are built once:
 * waiting for work, saving, and asking about unsaved changes. The constructor sets the first
 * state, showSaving() and showUnsaved() switch to the other two, and offerQuitNow() adds a button
 * to a wait. Each of these ends in fitToContent(), since the height has to follow the new texts.
 * Buttons and keys only emit signals, so acting on the choice is left to the receiver. Whether
 * goBack_ and quitAnyway_ are shown doubles as the record that a question is being asked.
 */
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
    , headline_(new QLabel(appText("quittingWaitingMessage")))
    , waitingFor_(new QLabel(waitingFor.join(QLatin1Char('\n'))))
    , busy_(new QProgressBar)
    , quitNowNote_(new QLabel(appText("quittingQuitNowDescription")))
    , quitNow_(new QPushButton(appText("quittingQuitNowAction")))
    , goBack_(new QPushButton(appText("quittingGoBackAction")))
    , quitAnyway_(new QPushButton(appText("quittingQuitAnywayAction")))
{
    setObjectName(QStringLiteral("quitting"));
    setWindowTitle(appText("quittingWindowTitle"));
    // No close button: it goes when the quit is over.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // An accepted close deletes the window, so pointers to it must not be used after that; a close
    // refused by closeEvent() deletes nothing.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* icon = new QLabel;
    icon->setPixmap(QGuiApplication::windowIcon().pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    QFont bold = headline_->font();
    bold.setBold(true);
    headline_->setFont(bold);
    // Plain text shows a name that looks like markup as it is written. Wrapping makes the height
    // depend on the width, which fitToContent() takes into account.
    for (QLabel* label : {headline_, waitingFor_, quitNowNote_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
    // A worktree's name may be what the user looks up next.
    waitingFor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    waitingFor_->setVisible(!waitingFor.isEmpty());
    // An empty range turns the bar into a busy indicator, as the length of the wait is unknown.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    // The bar has no text of its own, so it borrows the headline for screen readers; showSaving()
    // must renew it along with the headline.
    busy_->setAccessibleName(headline_->text());
    quitNowNote_->setForegroundRole(QPalette::PlaceholderText);
    quitNowNote_->hide();
    for (QPushButton* button : {quitNow_, goBack_, quitAnyway_}) {
        button->hide();
        button->setAutoDefault(false);
    }
    connect(quitNow_, &QPushButton::clicked, this, &QuittingWindow::quitNowChosen);
    connect(goBack_, &QPushButton::clicked, this, &QuittingWindow::goBackChosen);
    connect(quitAnyway_, &QPushButton::clicked, this, &QuittingWindow::quitAnywayChosen);

    auto* text = new QVBoxLayout;
    text->setSpacing(8);
    text->addWidget(headline_);
    text->addWidget(waitingFor_);
    text->addWidget(busy_);
    text->addWidget(quitNowNote_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quitAnyway_);
    buttons->addWidget(goBack_);
    buttons->addWidget(quitNow_);
    text->addLayout(buttons);
    // Installing the layout makes this window the parent of the widgets created above without one,
    // and so their owner.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setSpacing(16);
    layout->addWidget(icon);
    layout->addLayout(text, 1);
    // The fixed width decides where lines wrap: 440 less two margins of 20, a 48-pixel icon and
    // the spacing of 16 leaves 336 pixels for the text column.
    setFixedWidth(440);
    fitToContent();
}

void QuittingWindow::fitToContent()
{
    // As high as its wrapped lines need at its width: a size hint taken before the new texts
    // were laid out leaves gaps between them.
    layout()->invalidate();
    layout()->activate();
    resize(width(), layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                  : layout()->totalSizeHint().height());
}

void QuittingWindow::showSaving()
{
    headline_->setText(appText("quittingSavingMessage"));
    busy_->setAccessibleName(headline_->text());
    // The list named the finished work. The offer to quit is withdrawn too, so offerQuitNow() has
    // to be called again for this wait.
    waitingFor_->hide();
    quitNowNote_->setText(appText("quittingSavingQuitNowDescription"));
    quitNowNote_->hide();
    quitNow_->hide();
    fitToContent();
}

void QuittingWindow::offerQuitNow()
{
    // An offer that comes late, once the question is up, is dropped: the question has its own way
    // to quit. isVisibleTo() also answers correctly while the window itself is not on screen.
    if (quitAnyway_->isVisibleTo(this)) return;
    quitNowNote_->show();
    quitNow_->show();
    fitToContent();
}

void QuittingWindow::showUnsaved(const QStringList& unsaved)
{
    headline_->setText(appText("quittingUnsavedMessage"));
    // One item a line, marked, since one may wrap.
    QStringList items;
    // Two items "a" and "b" become the lines "• a" and "• b", in the label that listed the work
    // before.
    for (const QString& item : unsaved) items << QStringLiteral("\u2022 ") + item;
    waitingFor_->setText(items.join(QLatin1Char('\n')));
    waitingFor_->show();
    busy_->hide();
    quitNowNote_->setText(appText("quittingUnsavedDescription"));
    quitNowNote_->show();
    quitNow_->hide();
    quitAnyway_->show();
    goBack_->show();
    // Going back keeps the changes: the choice a stray key makes.
    goBack_->setFocus();
    fitToContent();
}

void QuittingWindow::closeEvent(QCloseEvent* event)
{
    // Until release() has been called, close() leaves the window as it is, whoever calls it.
    if (!released_) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void QuittingWindow::keyPressEvent(QKeyEvent* event)
{
    const bool asking = goBack_->isVisibleTo(this);
    // Escape would close a dialog; a wait stays, and a question is answered by going back.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        if (asking) emit goBackChosen();
        return;
    }
    // An Enter that the focused button did not take itself arrives here and clicks that button, so
    // quitting anyway needs focus moved to it on purpose. With no button focused, Enter means
    // going back. During a wait Enter has no special meaning.
    if (asking && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            button->click();
        } else {
            emit goBackChosen();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tandril
