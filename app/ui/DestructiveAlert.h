#pragma once

// Alerts whose confirmation destroys something (a worktree with its changes, a repository's
// entry, a command, a tool). Return and Escape both answer Cancel, so no keystroke destroys
// anything by accident; the destructive button keeps its role and look, and acts only when
// clicked or pressed with Space.

class QAbstractButton;
class QMessageBox;

namespace tandril {

// Makes `cancel` the alert's default and escape button; no other button answers Return.
void makeCancelTheDefault(QMessageBox* box, QAbstractButton* cancel);

// Draws the button's label in the system's red, as a button that destroys something reads.
void styleAsDestructive(QAbstractButton* button);

} // namespace tandril
