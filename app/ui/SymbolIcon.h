#pragma once

// Symbol names ("folder.badge.plus", "arrow.triangle.branch", ...) mapped in one table to
// freedesktop icon names. Breeze is the fallback theme, so every icon shows on a bare machine.

#include <QIcon>
#include <QString>

namespace tandril {

// The icon for a symbol name; a name missing from the table gives a null icon.
QIcon symbolIcon(const QString& symbolName);

// The freedesktop icon name the table gives for a symbol name, or an empty string.
QString symbolIconName(const QString& symbolName);

} // namespace tandril
