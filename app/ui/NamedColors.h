#pragma once

// The application's named colours and the shared colour constants. Each follows the light or
// dark palette of the moment: ask again after a palette change rather than keeping the value.

#include <QColor>
#include <QString>
#include <QStringList>

class QPalette;

namespace tandril {

// One of the sixteen colour names ("CardBackground", "ContentBackground", ...). An unknown name
// gives an invalid colour.
QColor namedColor(const QString& name);
QColor namedColor(const QString& name, const QPalette& palette);
const QStringList& namedColorNames();

// Whether the palette is a dark one (its window darker than its text).
bool isDarkPalette(const QPalette& palette);

// The system's tints in the palette's light or dark look.
namespace SystemColors {
QColor green(const QPalette& palette);
QColor red(const QPalette& palette);
QColor yellow(const QPalette& palette);
QColor orange(const QPalette& palette);
QColor purple(const QPalette& palette);
QColor gray(const QPalette& palette);
} // namespace SystemColors

// The same tints and roles for the application's current palette.
namespace SharedColors {
QColor primaryText();
QColor secondaryText();
QColor consoleText();
QColor success();
QColor failure();
QColor warning();
QColor textBackground();
QColor underPageBackground();
QColor accent();
QColor orange();
} // namespace SharedColors

} // namespace tandril
