#pragma once

// The new-worktree sheet: one model for the whole presentation, the form, progress or summary by
// the model's phase, the buttons of each phase, and the Brakel configuration kept current
// (re-read every 0.5 s while the form shows, and once more right before creating; each read runs
// on the worker pool, the next one 0.5 s after the last came back). Window-modal,
// opened with open(); it cannot be dismissed (Escape, close) while git creates the worktree or
// setup runs, except by quitting the application, which cancels that work first. Going away
// cancels the model's work and clears the worktree's setup state.

#include <QDialog>

#include "app/concurrency/Scheduler.h"
#include "app/workspace/worktrees/NewWorktreeModel.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tandril {

class NewWorktreeFormView;
class NewWorktreeRunningView;
class NewWorktreeSummaryView;

class NewWorktreeSheet : public QDialog {
    Q_OBJECT
public:
    // What the window hands the sheet.
    struct Callbacks {
        NewWorktreeModel::CreateOperation onCreate;
        NewWorktreeModel::CreatedFollowUp onWorktreeCreated;
        std::function<void(const std::string& path)> onOpenWorktree;
        std::function<void(const std::string& path, std::optional<WorktreeSetupRowState>)> onSetupActivity;
    };
    // Blocking, safe on any thread; the sheet calls it on the worker pool only.
    using ConfigurationReader = std::function<BrakelConfigurationLoad(const std::optional<std::string>& path)>;

    static constexpr Scheduler::Duration pollInterval{500};

    // `model` is this presentation's own; the sheet takes it over.
    NewWorktreeSheet(std::unique_ptr<NewWorktreeModel> model, Callbacks callbacks, ConfigurationReader readConfiguration,
                     std::shared_ptr<Scheduler> scheduler, QWidget* parent = nullptr);
    ~NewWorktreeSheet() override;

    NewWorktreeModel* model() const { return model_.get(); }
    // The file the sheet reads itself: none without Brakel metadata.
    std::optional<std::string> configurationPath() const;
    // The window's current load. The first one is what the preparation was made with and is not
    // applied; later ones are applied only when they differ from the one before.
    void setConfigurationLoad(const BrakelConfigurationLoad& load);

    // Reads the configuration once more, then starts the creation with the file of that moment.
    void create();
    bool isBusy() const;
    bool isReadingBeforeCreation() const { return readingBeforeCreation_; }
    // Whether the next configuration read waits for its 0.5 s.
    bool isWaitingToPoll() const { return pollWait_ && !pollWait_->isFinished() && !pollWait_->isCancelled(); }

    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* createButton() const { return create_; }
    QPushButton* cancelSetupButton() const { return cancelSetup_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* openButton() const { return open_; }
    NewWorktreeFormView* formView() const { return form_; }
    NewWorktreeRunningView* runningView() const { return running_; }
    NewWorktreeSummaryView* summaryView() const { return summary_; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Sees the application's quit request before its windows are asked to close.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void render();
    void startPolling();
    void pollOnce();
    void goneAway();
    // Reads the configuration file on the worker pool and hands the load to `apply` here, unless
    // the sheet has gone away by then.
    void readConfiguration(std::function<void(const BrakelConfigurationLoad&)> apply);

    std::unique_ptr<NewWorktreeModel> model_;
    Callbacks callbacks_;
    ConfigurationReader readConfiguration_;
    std::shared_ptr<Scheduler> scheduler_;
    std::optional<Task> pollWait_;
    bool polling_ = false;
    bool gone_ = false;
    bool readingBeforeCreation_ = false;
    // Quitting cancels the work and lets the sheet close even while it is busy.
    bool quitting_ = false;
    std::optional<BrakelConfigurationLoad> windowLoad_;
    std::optional<std::optional<WorktreeSetupRowState>> publishedRowState_;
    QLabel* title_;
    QStackedWidget* pages_;
    NewWorktreeFormView* form_;
    NewWorktreeRunningView* running_;
    NewWorktreeSummaryView* summary_;
    QPushButton* cancel_;
    QPushButton* create_;
    QPushButton* cancelSetup_;
    QPushButton* done_;
    QPushButton* retry_;
    QPushButton* open_;
};

} // namespace tandril
