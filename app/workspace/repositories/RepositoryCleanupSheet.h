#pragma once

// Confirms the removal of the worktrees ticked on the repository page, with the choice to delete
// their branches, and shows the run's progress. Once the removal button is pressed, every
// control stays disabled and the sheet refuses to close until the owner's removal returns, so a
// second run over removed worktrees cannot start. Window-modal, opened with open().

#include <QDialog>

#include "app/concurrency/Task.h"
#include "app/ui/MiddleElidedLabel.h"
#include "core/WorktreeSnapshot.h"

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QProgressBar;
class QTextEdit;
class QPushButton;

namespace tandril {

class RepositoryHealthModel;

class RepositoryCleanupSheet : public QDialog {
    Q_OBJECT
public:
    // Runs the whole removal (delete branches or not); the task ends when the run is over and the
    // owner has done its follow-up.
    using RemoveOperation = std::function<Task(bool deleteBranches)>;

    RepositoryCleanupSheet(std::vector<WorktreeSnapshot> worktrees, RepositoryHealthModel* healthModel,
                           RemoveOperation onRemove, QWidget* parent = nullptr);

    static constexpr int listRowHeight = 44;
    static int listHeight(std::size_t count);
    // "Remove 1 Worktree", "Remove 3 Worktrees".
    static QString removeTitle(std::size_t count);
    bool isBusy() const;
    const std::vector<WorktreeSnapshot>& worktrees() const { return worktrees_; }
    void reject() override;

    QCheckBox* deleteBranchesBox() const { return deleteBranches_; }
    QLabel* noteLabel() const { return note_; }
    MiddleElidedLabel* statusLabel() const { return status_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* removeButton() const { return remove_; }
    QProgressBar* progressBar() const { return progress_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void render();

    std::vector<WorktreeSnapshot> worktrees_;
    RepositoryHealthModel* healthModel_;
    RemoveOperation onRemove_;
    bool removing_ = false;
    QCheckBox* deleteBranches_;
    QLabel* note_;
    QWidget* progressGroup_;
    MiddleElidedLabel* status_;
    QProgressBar* progress_;
    QPushButton* cancel_;
    QPushButton* remove_;
};

// The lines of the last cleanup run, after it ended.
class CleanupResultsSheet : public QDialog {
    Q_OBJECT
public:
    CleanupResultsSheet(const std::vector<std::string>& lines, QWidget* parent = nullptr);
    // One paragraph per line, selectable and copyable, wrapped to the width (never cut off).
    QTextEdit* lineView() const { return lines_; }

private:
    QTextEdit* lines_;
};

} // namespace tandril
