#pragma once

// How the application's own windows (main, Settings, About) come forward, where they first
// appear and how they are closed from the keyboard. Main thread only.

class QWidget;

namespace tandril {

// Shows `window` in front and active, restored first when the user minimized it.
void bringWindowForward(QWidget* window);

// Before `window` is first shown: fits it, frame included, into the available area of the
// screen that holds `anchor` (the primary screen without one) and centres it over `anchor`,
// never past the area's edges. It keeps at least its minimum size.
void placeOnScreenOf(QWidget* window, const QWidget* anchor);

// Ctrl+W closes `window`, and so does Escape once nothing inside it has taken the key (an open
// popup or a field's own use of Escape comes first; a sheet is a window of its own).
void closeOnStandardKeys(QWidget* window);

} // namespace tandril
