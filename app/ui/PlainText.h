#pragma once

// Text that comes from outside (branch, folder and repository names, git's messages) is shown
// as it stands: never read as markup, never as a mnemonic.

#include <QString>

namespace tandril {

// A menu or button title: "&" doubled so it is not taken as a mnemonic marker.
QString escapedMnemonics(const QString& title);

// A tooltip that shows the text as it stands: tooltips read anything that looks like markup
// as markup, so the text is escaped inside an explicit rich-text block.
QString plainToolTip(const QString& text);

} // namespace tandril
