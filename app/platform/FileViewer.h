#pragma once

#include <QString>

namespace tandril {

// Shows a file or folder selected in the desktop's file manager (the freedesktop FileManager1
// interface on the session bus); without one, opens the folder that holds it. Never blocks.
void revealInFileViewer(const QString& path);

} // namespace tandril
