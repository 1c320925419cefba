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
