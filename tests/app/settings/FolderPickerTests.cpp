/*
 * Drives the file-dialog folder picker against a real QFileDialog and checks both how the dialog
 * is set up and what reaches the callback. Each test calls chooseFolders, which has to return
 * while the dialog is still open, then finds the dialog among the application's top-level windows,
 * closes it and processes events. A cancelled dialog answers nullopt, an accepted one a list of
 * paths. The dialog is found by visibility alone, so one has to be closed before the next is
 * opened.
 */
#include "app/settings/FolderPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tandril;

namespace {

// Returns the first visible file dialog, or null. The visibility check passes over a dialog that
// was closed but still exists.
QFileDialog* openDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(FileDialogFolderPicker, SeveralFoldersWithHiddenOnesAndCancelGivesNothing)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral(".agents"));
    QDir(folder.path()).mkdir(QStringLiteral("b"));
    FileDialogFolderPicker picker;
    // A vector rather than a single value, so that a second call of the callback would show in the
    // size check.
    std::vector<std::optional<QStringList>> answers;
    FolderPickerRequest request{folder.path(), QStringLiteral("Choose"), true, true};
    picker.chooseFolders(nullptr, request, [&](std::optional<QStringList> folders) { answers.push_back(folders); });

    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->filter().testFlag(QDir::Hidden));
    EXPECT_EQ(dialog->labelText(QFileDialog::Accept), "Choose");
    // Canonical on both sides, since the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder.path()).canonicalPath());
    for (auto* view : dialog->findChildren<QAbstractItemView*>(QStringLiteral("listView"))) {
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    dialog->reject();
    QApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], std::nullopt);
}

TEST(FileDialogFolderPicker, AcceptedFolderIsAnswered)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("trees"));
    FileDialogFolderPicker picker;
    std::vector<std::optional<QStringList>> answers;
    picker.chooseFolders(nullptr, {folder.path(), {}, false, false},
                         [&](std::optional<QStringList> folders) { answers.push_back(folders); });
    QFileDialog* dialog = openDialog();
    ASSERT_TRUE(dialog);
    dialog->selectFile(folder.filePath(QStringLiteral("trees")));
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    QApplication::processEvents();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    ASSERT_EQ(answers[0]->size(), 1);
    EXPECT_EQ(QDir(answers[0]->front()).canonicalPath(), QDir(folder.filePath("trees")).canonicalPath());
}

// Qt titles a folder dialog "Find Directory" unless told otherwise: the prompt names it.
TEST(FileDialogFolderPicker, TheDialogIsTitledByItsPromptNeverFindDirectory)
{
    struct Case {
        FolderPickerRequest request;
        const char* title;
    };
    // An explicit title wins, then the prompt, and with neither the title is "Open".
    const std::vector<Case> cases = {
        {{{}, QStringLiteral("Select"), false, false, {}}, "Select"},
        {{{}, QStringLiteral("Select"), true, true, {}}, "Select"},
        {{{}, {}, false, false, {}}, "Open"},
        {{{}, QStringLiteral("Select"), false, false, QStringLiteral("Worktrees Folder")}, "Worktrees Folder"},
    };
    FileDialogFolderPicker picker;
    for (const Case& c : cases) {
        picker.chooseFolders(nullptr, c.request, [](std::optional<QStringList>) {});
        QFileDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        if (!c.request.prompt.isEmpty()) {
            EXPECT_EQ(dialog->labelText(QFileDialog::Accept), c.request.prompt);
        }
        dialog->reject();
        QApplication::processEvents();
    }
}

} // namespace
