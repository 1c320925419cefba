#include "app/workspace/worktrees/NewWorktreeSheet.h"

#include "app/concurrency/Background.h"
#include "app/ui/AppText.h"
#include "app/ui/DestructiveAlert.h"
#include "app/workspace/worktrees/NewWorktreeFormView.h"
#include "app/workspace/worktrees/NewWorktreeProgressViews.h"
#include "core/PathForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tandril {

NewWorktreeSheet::NewWorktreeSheet(std::unique_ptr<NewWorktreeModel> model, Callbacks callbacks,
                                   ConfigurationReader readConfiguration, std::shared_ptr<Scheduler> scheduler,
                                   QWidget* parent)
    : QDialog(parent), model_(std::move(model)), callbacks_(std::move(callbacks)),
      readConfiguration_(std::move(readConfiguration)), scheduler_(std::move(scheduler))
{
    setWindowModality(Qt::WindowModal);
    setFixedWidth(620);
    setMinimumHeight(440);

    auto* layout = new QVBoxLayout(this);
    title_ = new QLabel(this);
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    title_->setFont(titleFont);
    layout->addWidget(title_);

    pages_ = new QStackedWidget(this);
    form_ = new NewWorktreeFormView(model_.get(), pages_);
    running_ = new NewWorktreeRunningView(model_.get(), pages_);
    summary_ = new NewWorktreeSummaryView(model_.get(), pages_);
    pages_->addWidget(form_);
    pages_->addWidget(running_);
    pages_->addWidget(summary_);
    layout->addWidget(pages_, 1);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(appText("cancelAction"), this);
    done_ = new QPushButton(appText("doneAction"), this);
    retry_ = new QPushButton(appText("brakelSetupRetryAction"), this);
    buttons->addWidget(cancel_);
    buttons->addWidget(done_);
    buttons->addWidget(retry_);
    buttons->addStretch(1);
    create_ = new QPushButton(appText("createAction"), this);
    cancelSetup_ = new QPushButton(appText("brakelSetupCancelAction"), this);
    styleAsDestructive(cancelSetup_);
    open_ = new QPushButton(appText("worktreeOpenAction"), this);
    buttons->addWidget(create_);
    buttons->addWidget(cancelSetup_);
    buttons->addWidget(open_);
    layout->addLayout(buttons);
    // Return answers the confirmation of the phase (Create while the form is valid, Open in the
    // summary) and nothing else: no push button takes it for itself once clicked or focused, not
    // a focused Cancel or Stop, nor the form's mode segments, pickers or "Open Folder".
    for (auto* button : findChildren<QPushButton*>()) button->setAutoDefault(false);

    connect(cancel_, &QPushButton::clicked, this, &NewWorktreeSheet::reject);
    connect(done_, &QPushButton::clicked, this, &NewWorktreeSheet::reject);
    connect(create_, &QPushButton::clicked, this, &NewWorktreeSheet::create);
    connect(cancelSetup_, &QPushButton::clicked, this, [this] { model_->cancelSetup(); });
    connect(retry_, &QPushButton::clicked, this, [this] { model_->retrySetup(); });
    connect(open_, &QPushButton::clicked, this, [this] {
        const auto path = model_->createdWorktreePath();
        if (!path) return;
        if (callbacks_.onOpenWorktree) callbacks_.onOpenWorktree(*path);
        accept();
    });
    connect(model_.get(), &NewWorktreeModel::changed, this, &NewWorktreeSheet::render);
    connect(this, &QDialog::finished, this, &NewWorktreeSheet::goneAway);
    // Quitting stops a creation or setup in flight: the quit request cancels it before the
    // windows are asked to close (so this one no longer refuses), and the end of the event loop
    // cancels whatever is left.
    QCoreApplication::instance()->installEventFilter(this);
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
        if (model_->operationTask()) model_->operationTask()->cancel();
    });
    render();
}

NewWorktreeSheet::~NewWorktreeSheet()
{
    // Hidden while the views can still read the model: ~QDialog would hide them after it is gone.
    hide();
    goneAway();
    if (pollWait_) pollWait_->cancel();
    QCoreApplication::instance()->removeEventFilter(this);
    // The views read the model as they hide, and the dialog hides only after the model is gone:
    // a sheet deleted while shown (its window closed under it) takes its views down first.
    delete pages_;
}

std::optional<std::string> NewWorktreeSheet::configurationPath() const
{
    const auto& brakel = model_->destination().repository.location.brakel;
    if (!brakel) return std::nullopt;
    if (brakel->configurationPath) return brakel->configurationPath;
    return appendingPath(model_->destination().repository.location.projectRootPath, ".brakelrc");
}

void NewWorktreeSheet::setConfigurationLoad(const BrakelConfigurationLoad& load)
{
    const bool changed = windowLoad_ && *windowLoad_ != load;
    windowLoad_ = load;
    if (changed) model_->applyConfigurationLoad(load);
}

bool NewWorktreeSheet::isBusy() const { return model_->isCreatingGitWorktree() || model_->isRunningSetup(); }

void NewWorktreeSheet::readConfiguration(std::function<void(const BrakelConfigurationLoad&)> apply)
{
    runInBackground<BrakelConfigurationLoad>(
        this, [reader = readConfiguration_, path = configurationPath()](std::stop_token) { return reader(path); },
        [this, apply = std::move(apply)](Outcome<BrakelConfigurationLoad> outcome) {
            if (gone_) return;
            // A reader that could not run at all changes nothing.
            apply(outcome.value.value_or(model_->brakelConfigurationLoad()));
        },
        WorkPriority::userInitiated);
}

void NewWorktreeSheet::create()
{
    if (isBusy() || readingBeforeCreation_ || !model_->creationRequest()) return;
    if (!configurationPath()) {
        model_->startCreation(callbacks_.onCreate, callbacks_.onWorktreeCreated);
        return;
    }
    // The request and the setup use the file as it is at this moment.
    readingBeforeCreation_ = true;
    render();
    readConfiguration([this](const BrakelConfigurationLoad& load) {
        readingBeforeCreation_ = false;
        model_->applyConfigurationLoad(load);
        model_->startCreation(callbacks_.onCreate, callbacks_.onWorktreeCreated);
        render();
    });
}

void NewWorktreeSheet::render()
{
    const auto phase = model_->phase();
    const bool busy = isBusy();
    switch (phase) {
    case NewWorktreeModel::Phase::form:
        pages_->setCurrentWidget(form_);
        title_->setText(appText("worktreeNewTitle"));
        break;
    case NewWorktreeModel::Phase::running:
        pages_->setCurrentWidget(running_);
        title_->setText(appText("worktreeSetupTitle"));
        break;
    case NewWorktreeModel::Phase::summary:
        pages_->setCurrentWidget(summary_);
        // The worktree exists whatever became of its setup; the summary's heading tells that.
        title_->setText(appText("worktreeReadyTitle"));
        break;
    }
    setWindowTitle(title_->text());
    const bool form = phase == NewWorktreeModel::Phase::form;
    const bool summary = phase == NewWorktreeModel::Phase::summary;
    cancel_->setVisible(form);
    cancel_->setEnabled(!busy);
    create_->setVisible(form);
    create_->setEnabled(!busy && !readingBeforeCreation_ && !model_->validationMessage());
    create_->setDefault(form);
    open_->setDefault(summary);
    cancelSetup_->setVisible(phase == NewWorktreeModel::Phase::running);
    cancelSetup_->setEnabled(model_->isRunningSetup());
    done_->setVisible(summary);
    retry_->setVisible(summary && model_->canRetrySetup());
    open_->setVisible(summary);

    const auto rowState = model_->setupRowState();
    if (!publishedRowState_ || *publishedRowState_ != rowState) {
        const bool first = !publishedRowState_;
        publishedRowState_ = rowState;
        if (!first && model_->createdWorktreePath() && callbacks_.onSetupActivity) {
            callbacks_.onSetupActivity(*model_->createdWorktreePath(), rowState);
        }
    }
}

void NewWorktreeSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window brought back from minimized is shown again by the system (a spontaneous show):
    // it is the same showing, and the focus stays where the user left it.
    if (!event->spontaneous()) form_->applyInitialFocus();
    startPolling();
}

void NewWorktreeSheet::startPolling()
{
    if (polling_ || !configurationPath()) return;
    polling_ = true;
    pollOnce();
}

void NewWorktreeSheet::pollOnce()
{
    if (gone_ || model_->phase() != NewWorktreeModel::Phase::form) {
        polling_ = false;
        return;
    }
    readConfiguration([this](const BrakelConfigurationLoad& load) {
        model_->applyConfigurationLoad(load);
        const Task wait = scheduler_->sleep(pollInterval);
        pollWait_ = wait;
        QPointer<NewWorktreeSheet> self(this);
        wait.whenFinished([self, wait] {
            if (!self || wait.isCancelled()) return;
            self->pollOnce();
        });
    });
}

bool NewWorktreeSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !quitting_) {
        quitting_ = true;
        if (model_->operationTask()) model_->operationTask()->cancel();
    }
    return QDialog::eventFilter(watched, event);
}

void NewWorktreeSheet::reject()
{
    // Neither Escape nor the buttons close the sheet while git or the setup works.
    if (isBusy() && !quitting_) return;
    QDialog::reject();
}

void NewWorktreeSheet::closeEvent(QCloseEvent* event)
{
    if (isBusy() && !quitting_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void NewWorktreeSheet::goneAway()
{
    if (gone_) return;
    gone_ = true;
    if (pollWait_) pollWait_->cancel();
    if (model_->operationTask()) model_->operationTask()->cancel();
    if (model_->createdWorktreePath() && callbacks_.onSetupActivity) {
        callbacks_.onSetupActivity(*model_->createdWorktreePath(), std::nullopt);
    }
}

} // namespace tandril
