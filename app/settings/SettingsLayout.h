#pragma once

// The shared frame of the settings panes: a scrolled column of groups, and two-column rows
// whose titles line up in a 150-point column.

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace tandril {

// Fills `pane` with a vertical scroll area over the window background and returns its column
// (spacing 18, inset 32 by 34, at most 780 wide, centred at the top).
QVBoxLayout* settingsPaneStack(QWidget* pane);
// A title (empty: none, the column stays) and the row's content beside it.
QWidget* settingsRow(const QString& title, QWidget* content);
QWidget* settingsDivider();
QLabel* settingsHeading(const QString& text);
// Lays out `group` as a column (spacing 12) that starts with the heading; returns the column.
QVBoxLayout* settingsGroup(QWidget* group, const QString& heading);
// Secondary explanatory text that wraps.
QLabel* settingsFootnote(const QString& text);

} // namespace tandril
