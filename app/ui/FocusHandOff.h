#pragma once

class QWidget;

namespace tandril {

// Qt hands the keyboard focus of a widget it disables to the next widget of the window's chain,
// and a text field takes it with its text selected: the next key, meant for a button that went
// busy under it, replaces a stored value the user never clicked into. This enables or disables
// `widget`; disabled while it (or a widget inside it) holds the focus, it leaves no widget with
// the focus rather than handing it on.
void setEnabledWithoutFocusHandOff(QWidget& widget, bool enabled);

} // namespace tandril
