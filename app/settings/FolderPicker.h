#pragma once

// Choosing folders: a small interface over QFileDialog, so panes can be tested with a fake.
// The dialog is window-modal and asynchronous (no nested event loop): `done` runs once, later,
// with the chosen folders in the dialog's order, or with nothing when the user cancelled.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace tandril {

struct FolderPickerRequest {
    QString startFolder;        // empty: the dialog's own choice
    QString prompt;             // the confirm button's title
    bool multipleSelection = false;
    bool showsHiddenFiles = false;
    QString title;              // the window's title; empty: openPanelTitle(prompt)
};

// The title of a folder dialog that names none of its own: its prompt, so that it never shows
// Qt's own "Find Directory"; "Open" without a prompt.
QString openPanelTitle(const QString& prompt);

class FolderPicker {
public:
    using Completion = std::function<void(std::optional<QStringList> folders)>;

    virtual ~FolderPicker() = default;
    virtual void chooseFolders(QWidget* parent, const FolderPickerRequest& request, Completion done) = 0;
};

// The desktop's folder dialog. Several folders at once (with hidden files) need Qt's own
// dialog: the native one chooses a single folder.
class FileDialogFolderPicker : public FolderPicker {
public:
    void chooseFolders(QWidget* parent, const FolderPickerRequest& request, Completion done) override;
};

} // namespace tandril
