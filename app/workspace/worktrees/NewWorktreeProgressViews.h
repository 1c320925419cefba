#pragma once

// The new-worktree sheet after creation: the running view (setup steps with their status and
// the selected step's console) and the summary (outcome, steps, the new worktree's path). Both
// only read the model; the running view also moves the step selection.

#include <QWidget>

#include "app/workspace/worktrees/NewWorktreeModel.h"
#include "app/workspace/worktrees/SetupConsole.h"
#include "app/workspace/worktrees/StepStatusSymbol.h"

class QLabel;
class QListWidget;
class QTimer;

namespace tandril {

// How a step's status is drawn: symbol and colour of the whole row.
struct StepStatusStyle {
    QString symbol;
    QColor color;
};
StepStatusStyle stepStatusStyle(const ExecutionStepStatus& status);

class NewWorktreeRunningView : public QWidget {
    Q_OBJECT
public:
    // A turn of the running step's spinner takes a second.
    static constexpr int spinnerFrameMilliseconds = 1000 / StepStatusSymbol::spinnerFrames;

    explicit NewWorktreeRunningView(NewWorktreeModel* model, QWidget* parent = nullptr);
    void render();

    QListWidget* stepList() const { return steps_; }
    SetupConsole* console() const { return console_; }
    // Whether the spinner turns: only while a step runs, the view shows and motion is welcome.
    bool isSpinning() const;
    void setReduceMotion(bool reduceMotion);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateSpinner();
    void renderConsole();
    // Puts `text` at the console's end, keeping the console's last `streamedOutputLimit` characters.
    void appendToConsole(const QString& text);
    void setConsoleText(const QString& text);

    // What the console shows: a step's streamed text up to a mark, or another text.
    struct Shown {
        std::optional<Uuid> stepID;
        std::optional<NewWorktreeModel::OutputMark> mark;
        QString otherText;
    };

    NewWorktreeModel* model_;
    QLabel* createdSymbol_;
    QListWidget* steps_;
    SetupConsole* console_;
    Shown shown_;
    QTimer* spinner_;
    int spinnerFrame_ = 0;
    bool reduceMotion_;
    bool rendering_ = false;
};

class NewWorktreeSummaryView : public QWidget {
    Q_OBJECT
public:
    struct Header {
        QString symbol;
        QColor color;
        QString title;
        QString description;
    };
    static Header header(NewWorktreeModel::SetupOutcome outcome, bool hasSteps);

    explicit NewWorktreeSummaryView(NewWorktreeModel* model, QWidget* parent = nullptr);
    void render();

    QLabel* titleLabel() const { return title_; }
    QLabel* descriptionLabel() const { return description_; }
    QListWidget* stepList() const { return steps_; }
    QLabel* pathLabel() const { return path_; }

private:
    NewWorktreeModel* model_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* description_;
    QListWidget* steps_;
    QLabel* path_;
};

} // namespace tandril
