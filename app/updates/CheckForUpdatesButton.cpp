#include "app/updates/CheckForUpdatesButton.h"

#include "app/ui/AppText.h"
#include "app/updates/TandrilUpdateManager.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

namespace tandril {

CheckForUpdatesButton::CheckForUpdatesButton(TandrilUpdateManager& updateManager, QObject* parent)
    : QObject(parent)
    , updateManager_(updateManager)
    , action_(new QAction(this))
{
    action_->setMenuRole(QAction::ApplicationSpecificRole);
    connect(action_, &QAction::triggered, this, &CheckForUpdatesButton::choose);
    connect(&updateManager_, &TandrilUpdateManager::canCheckForUpdatesChanged, this, &CheckForUpdatesButton::render);
    connect(&updateManager_, &TandrilUpdateManager::effectiveChannelChanged, this, &CheckForUpdatesButton::render);
    render();
}

QMessageBox* CheckForUpdatesButton::confirmation() const
{
    return confirmation_.data();
}

void CheckForUpdatesButton::addTo(QMenu* menu)
{
    menu->addAction(action_);
    connect(menu, &QMenu::aboutToShow, this, [this] {
        setAlternate(QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier));
    });
    menu->installEventFilter(this);
}

bool CheckForUpdatesButton::eventFilter(QObject* watched, QEvent* event)
{
    // Alt pressed while the menu is open shows the other form in place, and it stays for as
    // long as the menu does: under a window manager Alt and a click moves the window, so the
    // item is clicked once Alt is up again. Both halves are this item's: left to the menu, Alt
    // would close it for the menu bar's keyboard navigation.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Alt) {
            if (event->type() == QEvent::KeyPress) setAlternate(true);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void CheckForUpdatesButton::setAlternate(bool alternate)
{
    alternate_ = alternate;
    render();
}

void CheckForUpdatesButton::render()
{
    if (!updateManager_.updatesAreConfigured()) {
        // Not silently grey: the item says why nothing can be checked.
        action_->setText(appText("updatesUnavailableMenuItem"));
        action_->setToolTip(appText("updatesUnavailableDescription"));
        action_->setStatusTip(action_->toolTip());
        action_->setEnabled(false);
        return;
    }
    action_->setToolTip({});
    action_->setStatusTip({});
    if (!alternate_) {
        action_->setText(appText("updatesCheckAction"));
    } else if (updateManager_.effectiveChannel() == UpdateChannel::beta) {
        action_->setText(appText("updatesSwitchToStableMenuItem"));
    } else {
        action_->setText(appText("updatesSwitchToBetaAction"));
    }
    action_->setEnabled(updateManager_.canCheckForUpdates());
}

void CheckForUpdatesButton::choose()
{
    if (!updateManager_.canCheckForUpdates()) return;
    if (!alternate_) {
        updateManager_.checkForUpdates();
    } else if (updateManager_.effectiveChannel() == UpdateChannel::beta) {
        confirmSwitchToStable();
    } else {
        updateManager_.switchChannel(UpdateChannel::beta);
    }
}

void CheckForUpdatesButton::confirmSwitchToStable()
{
    if (confirmation_) return;
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setText(appText("updatesSwitchToStableConfirmation"));
    box->setInformativeText(appText("updatesSwitchToStableDescription"));
    QPushButton* confirm = box->addButton(appText("updatesSwitchToStableAction"),
                                          QMessageBox::AcceptRole);
    box->addButton(appText("cancelAction"), QMessageBox::RejectRole);
    box->setDefaultButton(confirm);
    connect(box, &QMessageBox::finished, this, [this, box, confirm] {
        if (box->clickedButton() == confirm) updateManager_.switchChannel(UpdateChannel::stable);
    });
    confirmation_ = box;
    box->open();
}

} // namespace tandril
