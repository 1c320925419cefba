#pragma once

#include "app/updates/UpdateChannel.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QMessageBox;

namespace tandril {

class TandrilUpdateManager;

// The application menu's check-for-updates item. With Alt held while the menu opens, or pressed
// while it is open, the same item switches the update channel instead (until the menu closes);
// leaving beta asks for confirmation first.
class CheckForUpdatesButton : public QObject {
    Q_OBJECT
public:
    CheckForUpdatesButton(TandrilUpdateManager& updateManager, QObject* parent = nullptr);

    QAction* action() const { return action_; }
    // Shows the item in its place in `menu`, choosing its form each time the menu opens.
    void addTo(QMenu* menu);
    // The Alt form (switch channel) or the plain form (check).
    void setAlternate(bool alternate);
    bool isAlternate() const { return alternate_; }
    // The confirmation of a switch to stable while it is open (tests answer it).
    QMessageBox* confirmation() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void choose();
    void confirmSwitchToStable();

    TandrilUpdateManager& updateManager_;
    QAction* action_;
    bool alternate_ = false;
    QPointer<QMessageBox> confirmation_;
};

} // namespace tandril
