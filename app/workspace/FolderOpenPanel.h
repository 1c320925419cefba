#pragma once

// The folder chooser the workspace window shows for adding, repairing and choosing among bare
// repositories: directories only, one item, the request's prompt on the accept button, opened
// in the request's folder, and the request's message in its body above the folders (a message
// such as the list of bare repositories to choose from is read, not squeezed into a title).

#include "app/workspace/WorkspaceRepositoryCoordinator.h"

#include <QFileDialog>

class QLabel;

namespace tandril {

class FolderOpenPanel : public QFileDialog {
    Q_OBJECT
public:
    FolderOpenPanel(const OpenPanelRequest& request, QWidget* parent = nullptr);

    // The message shown in the body; none without a message.
    QLabel* messageLabel() const { return message_; }

    // Opens a window-modal panel that deletes itself and calls `done` once with the chosen
    // folder, or none when cancelled.
    static FolderOpenPanel* open(const OpenPanelRequest& request, QWidget* parent,
                                 std::function<void(std::optional<std::string>)> done);

private:
    QLabel* message_ = nullptr;
};

} // namespace tandril
