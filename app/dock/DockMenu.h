#pragma once

// The Dock menu: the failed and the running jobs, each an item that brings the window forward
// with that job's worktree and console, and an item that clears the failure badges. Built anew
// from the model's status on every change of it and whenever it is shown; the user's Dock
// switches do not apply here. On Linux it is the tray icon's menu and the "Jobs" menu of the
// window's menu bar.

#include "app/dock/DockJobStatus.h"

#include <QMenu>

namespace tandril {

class DockJobStatusController;

// Fills `menu` (emptied first): failed jobs, then running jobs, each section under a disabled
// header and ordered by worktree name, then job name; a separator between sections; the clear
// item after a separator when something failed. The actions call the controller.
void fillDockJobMenu(QMenu& menu, const DockJobStatus::Jobs& running, const DockJobStatus::Jobs& failures,
                     DockJobStatusController& controller);

// A menu that rebuilds itself from the controller's jobs on the turn after every status change
// and each time it is about to show. Without jobs it holds one disabled item that says so: an
// empty menu does not open. `trailing` (owned by the caller) follows the jobs after a separator.
QMenu* makeDockJobMenu(DockJobStatusController& controller, const QString& title, QWidget* parent = nullptr,
                       QList<QAction*> trailing = {});

} // namespace tandril
