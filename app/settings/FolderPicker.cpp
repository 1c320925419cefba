/*
 * Sets up a QFileDialog from a request, opens it without blocking and turns its finished signal
 * into one call of the completion. The dialog deletes itself on closing, and the completion lives
 * in state shared with the signal handler, so nothing here outlives the dialog.
 */
#include "app/settings/FolderPicker.h"

#include "app/ui/AppText.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace tandril {

QString openPanelTitle(const QString& prompt)
{
    return prompt.isEmpty() ? appText("openPanelTitle") : prompt;
}

void FileDialogFolderPicker::chooseFolders(QWidget* parent, const FolderPickerRequest& request, Completion done)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::Directory);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly;
    if (request.multipleSelection || request.showsHiddenFiles) options |= QFileDialog::DontUseNativeDialog;
    // Options go in before the filter, the label and the view lookup below: choosing Qt's own
    // dialog is what makes its item views exist to be found.
    dialog->setOptions(options);
    if (request.showsHiddenFiles) dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setWindowTitle(request.title.isEmpty() ? openPanelTitle(request.prompt) : request.title);
    if (!request.startFolder.isEmpty()) dialog->setDirectory(request.startFolder);
    if (request.multipleSelection) {
        // Qt's own dialog selects several folders once its views allow extended selection.
        for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    auto finish = std::make_shared<Completion>(std::move(done));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, finish](int result) {
        if (!*finish) return;
        // Taken out and cleared before the call, so a repeated finished signal finds nothing left
        // to run.
        Completion completion = std::move(*finish);
        *finish = nullptr;
        if (result != QDialog::Accepted) {
            completion(std::nullopt);
            return;
        }
        QStringList folders;
        for (const QUrl& url : dialog->selectedUrls()) {
            // URLs that are not local are dropped, so an accepted dialog can still report an empty
            // list, which differs from the nullopt of a cancelled one.
            if (url.isLocalFile()) folders.append(url.toLocalFile());
        }
        completion(folders);
    });
    dialog->open();
}

} // namespace tandril
