#pragma once

// Symbol names ("folder.badge.plus", "arrow.triangle.branch", ...) mapped in one table to
// freedesktop icon names. Breeze is the fallback theme, so every icon shows on a bare machine.
// The few symbols whose theme icon has another shape (the warning triangle, the book) are drawn
// here.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tandril {

// The icon for a symbol name; a name missing from the table gives a null icon.
QIcon symbolIcon(const QString& symbolName);

// The symbol's shape in one colour (the theme icon used as a mask), `size` device-independent
// pixels at `devicePixelRatio`; a null pixmap when the symbol has no icon. Cached.
QPixmap tintedSymbolPixmap(const QString& symbolName, int size, const QColor& color, qreal devicePixelRatio);

// The freedesktop icon name the table gives for a symbol name, or an empty string (a drawn
// symbol has none).
QString symbolIconName(const QString& symbolName);

} // namespace tandril
