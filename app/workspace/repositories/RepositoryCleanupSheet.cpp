/*
 * Two dialogs around one cleanup run. The first lists the worktrees it was given, takes the branch
 * choice and hands it to the owner's callback; the task that comes back marks the end of the run
 * and of its follow-up. What changes on screen is derived in render(), which runs at construction,
 * on the checkbox, on the health model's signal and at both ends of a removal. isBusy() is the
 * shared gate that the removal button, reject() and closeEvent() ask. The second dialog shows
 * result lines as read-only text.
 */
#include "app/workspace/repositories/RepositoryCleanupSheet.h"

#include "app/ui/AppText.h"
#include "app/ui/DestructiveAlert.h"
#include "app/ui/MiddleElidedLabel.h"
#include "app/ui/NamedColors.h"
#include "app/ui/SecondaryLabel.h"
#include "app/workspace/repositories/RepositoryHealthModel.h"
#include "app/workspace/repositories/WorktreeTableDelegate.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace tandril {

// Rows plus 16 pixels, at most 260: one worktree gives 44 + 16 = 60, five give 236, and six would
// need 280 but get 260, so from there on the list scrolls. The delegate takes the same constant as
// its minimum row height.
int RepositoryCleanupSheet::listHeight(std::size_t count)
{
    return static_cast<int>(std::min<std::size_t>(listRowHeight * count + 16, 260));
}

// The argument has been moved from by the time the body runs, so the body reads worktrees_. The
// health model is borrowed and read on each render; it must outlive the sheet.
RepositoryCleanupSheet::RepositoryCleanupSheet(std::vector<WorktreeSnapshot> worktrees, RepositoryHealthModel* healthModel,
                                               RemoveOperation onRemove, QWidget* parent)
    : QDialog(parent), worktrees_(std::move(worktrees)), healthModel_(healthModel), onRemove_(std::move(onRemove))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(500);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(appText("cleanupConfirmationTitle"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* description = new QLabel(appText("cleanupConfirmationDescription"),
                                   this);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto* list = new QListWidget(this);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    // Name on the first line, the branch below it in the monospaced caption style.
    auto* rows = new WorktreeTableDelegate(list);
    rows->setMinimumRowHeight(listRowHeight);
    // A long name or branch is shortened inside the row; a scroll bar would cover the branch.
    rows->setAsksForTextWidth(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(rows);
    for (const auto& worktree : worktrees_) {
        auto* item = new QListWidgetItem(QString::fromStdString(worktree.name()), list);
        item->setData(WorktreeTableDelegate::branchLineRole, QString::fromStdString(worktree.branch));
        item->setToolTip(QString::fromStdString(worktree.path));
    }
    list->setFixedHeight(listHeight(worktrees_.size()));
    layout->addWidget(list);

    deleteBranches_ = new QCheckBox(appText("cleanupDeleteBranchesToggle"), this);
    layout->addWidget(deleteBranches_);
    note_ = new QLabel(this);
    note_->setWordWrap(true);
    makeSecondary(note_);
    layout->addWidget(note_);
    // render() touches widgets that are created further down, so nothing may toggle the box before
    // the constructor has made them.
    connect(deleteBranches_, &QCheckBox::toggled, this, &RepositoryCleanupSheet::render);

    progressGroup_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressGroup_);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(6);
    // One line, shortened in the middle: the count and the name's end both stay in view.
    status_ = new MiddleElidedLabel(QString(), progressGroup_);
    progressLayout->addWidget(status_);
    progress_ = new QProgressBar(progressGroup_);
    progress_->setAccessibleName(appText("cleanupRemovingStatus"));
    progress_->setTextVisible(false);
    progressLayout->addWidget(progress_);
    layout->addWidget(progressGroup_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(appText("cancelAction"), this);
    // It names the worktrees of this selection, as they stood when the page's button was pressed:
    // the run works on exactly those, and a worktree that changed since is refused by the run.
    remove_ = new QPushButton(removeTitle(worktrees_.size()), this);
    styleAsDestructive(remove_);
    // Buttons in a QDialog are auto-default unless told otherwise; with both switched off, Return
    // does not start the removal.
    cancel_->setAutoDefault(false);
    remove_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(remove_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &RepositoryCleanupSheet::reject);
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (isBusy()) return;
        // Set and drawn before the callback runs, so the controls are already off while the owner
        // starts its work.
        removing_ = true;
        render();
        const Task removal = onRemove_(deleteBranches_->isChecked());
        // The task may end after the sheet is gone, so its callback holds a guarded pointer.
        QPointer<RepositoryCleanupSheet> self(this);
        removal.whenFinished([self] {
            if (!self) return;
            self->removing_ = false;
            self->render();
        });
    });
    connect(healthModel_, &RepositoryHealthModel::changed, this, &RepositoryCleanupSheet::render);
    render();
}

// removing_ covers the owner's whole task, including the follow-up after the health model has
// stopped cleaning. With isCleaning() alone the sheet could be closed or the removal pressed again
// during that follow-up.
bool RepositoryCleanupSheet::isBusy() const { return removing_ || healthModel_->isCleaning(); }

QString RepositoryCleanupSheet::removeTitle(std::size_t count)
{
    const auto value = static_cast<std::int64_t>(count);
    return appText("cleanupConfirmRemoveCount", {value});
}

void RepositoryCleanupSheet::render()
{
    const bool busy = isBusy();
    deleteBranches_->setEnabled(!busy);
    cancel_->setEnabled(!busy);
    remove_->setEnabled(!busy);
    note_->setText(deleteBranches_->isChecked()
                       ? appText("cleanupDeletesBranchesDescription")
                       : appText("cleanupKeepsBranchesDescription"));
    // The progress follows the cleaning only, so it hides during the follow-up while the controls
    // stay disabled.
    const bool cleaning = healthModel_->isCleaning();
    progressGroup_->setVisible(cleaning);
    const int total = static_cast<int>(worktrees_.size());
    const int completed = healthModel_->cleanupCompletedCount();
    // The worktree in work is not yet counted as completed, hence the plus one: with 3 worktrees
    // and 1 completed, the text gets 2 and 3.
    if (const auto& current = healthModel_->cleanupCurrentWorktree()) {
        status_->setFullText(appText("cleanupProcessingItem",
                                 {static_cast<std::int64_t>(completed + 1), static_cast<std::int64_t>(total), *current}));
    } else {
        status_->setFullText(appText("cleanupRemovingStatus"));
    }
    // QProgressBar turns a range of 0 to 0 into a busy animation, so the maximum is at least 1. It
    // also ignores a value outside its range, so the count is capped at that maximum.
    progress_->setRange(0, std::max(total, 1));
    progress_->setValue(std::min(completed, std::max(total, 1)));
}

// Escape and the Cancel button both arrive here. QDialog::done() does not pass this check, which
// lets the owner close the sheet itself.
void RepositoryCleanupSheet::reject()
{
    if (isBusy()) return;
    QDialog::reject();
}

void RepositoryCleanupSheet::closeEvent(QCloseEvent* event)
{
    if (isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

CleanupResultsSheet::CleanupResultsSheet(const std::vector<std::string>& lines, QWidget* parent) : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(500, 300);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(appText("cleanupResultsTitle"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    // Read-only text rather than a list: lines can be selected across and copied, and a long one
    // (a path, git's message) wraps, anywhere if it must, instead of running under the edge.
    lines_ = new QTextEdit(this);
    lines_->setReadOnly(true);
    // Selected with the mouse and copied with the keys; text nobody can edit shows no caret.
    lines_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines_->setLineWrapMode(QTextEdit::WidgetWidth);
    lines_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    lines_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    lines_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lines_->setFrameShape(QFrame::NoFrame);
    QTextCursor cursor(lines_->document());
    QTextBlockFormat spaced;
    spaced.setBottomMargin(10);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        // A new document already holds one empty block, which the first line fills; insertBlock()
        // here would leave a blank paragraph on top. Two lines thus give exactly two spaced
        // blocks.
        if (index == 0) {
            cursor.setBlockFormat(spaced);
        } else {
            cursor.insertBlock(spaced);
        }
        cursor.insertText(QString::fromStdString(lines[index])); // verbatim, never markup
    }
    layout->addWidget(lines_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* done = new QPushButton(appText("doneAction"), this);
    done->setDefault(true);
    buttons->addWidget(done);
    layout->addLayout(buttons);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace tandril
