#pragma once

// The new-worktree sheet: one model for the whole presentation, the form, progress or summary by
// the model's phase, the buttons of each phase, and the Brakel configuration kept current
// (re-read every 0.5 s while the form shows, and once more right before creating). Window-modal,
// opened with open(); it cannot be dismissed (Escape, close) while git creates the worktree or
// setup runs. Going away cancels the model's work and clears the worktree's setup state.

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
    using ConfigurationReader = std::function<BrakelConfigurationLoad(const std::optional<std::string>& path)>;

    static constexpr Scheduler::Duration pollInterval{500};

    // `model` is this presentation's own; the sheet takes it over.
    NewWorktreeSheet(std::unique_ptr<NewWorktreeModel> model, Callbacks callbacks, ConfigurationReader readConfiguration,
                     std::shared_ptr<Scheduler> scheduler, QWidget* parent = nullptr);
    ~NewWorktreeSheet() override;

    NewWorktreeModel* model() const { return model_.get(); }
    // The file the sheet reads itself: none without Brakel metadata.
    std::optional<std::string> configurationPath() const;
    // The window's current load; the first one is the preparation's and is not applied.
    void setConfigurationLoad(const BrakelConfigurationLoad& load);

    void create();
    bool isBusy() const;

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

private:
    void render();
    void startPolling();
    void pollOnce();
    void goneAway();

    std::unique_ptr<NewWorktreeModel> model_;
    Callbacks callbacks_;
    ConfigurationReader readConfiguration_;
    std::shared_ptr<Scheduler> scheduler_;
    std::optional<Task> pollWait_;
    bool polling_ = false;
    bool gone_ = false;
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
