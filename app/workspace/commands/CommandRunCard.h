#pragma once

// One runnable command in the command library (a saved command or a discovered task): its
// title with a detail and runner badge, the state of its run in the card's worktree, a run,
// run-again or stop button and, while the run's console is open, the console with the output
// kept scrolled to its end and the working directory. A pure view of its inputs: every action
// goes to one of three callbacks, and the host pushes new inputs when the run changes.

#include "app/ui/ElidedLabel.h"
#include "app/workspace/commands/CommandRunSnapshot.h"
#include "core/RunnableCommand.h"
#include "core/WorktreeSnapshot.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace tandril {

class CommandRunCard : public QFrame {
public:
    struct Inputs {
        RunnableCommand command;
        QString detail;
        bool detailUsesMonospacedFont = false;
        bool placesDetailBelowHeader = false;
        std::optional<QString> runnerBadge;
        QColor backgroundColor;
        WorktreeSnapshot worktree;
        std::optional<CommandRunSnapshot> run;
        std::function<void()> onRun = [] {};
        std::function<void()> onStop = [] {};
        std::function<void()> onToggleConsole = [] {};
    };

    // What the header shows for a run (pure; tested without widgets).
    struct Display {
        QString statusText; // empty: none
        enum class StatusColor { none, accent, green, red, secondary } statusColor = StatusColor::none;
        QString actionTitle;
        bool actionRuns = true;   // false: the action stops
        bool prominent = true;    // bordered-prominent, else bordered
        bool accentBorder = false; // accent at 1.5, else "Hairline" at 1
        bool consoleOpen = false;
        QString consoleText;
        bool operator==(const Display&) const = default;
    };
    static Display display(const Inputs& inputs);
    // One fraction digit in the current locale: 2.46 gives "2.5".
    static QString formattedDuration(double seconds);

    // How the console goes from the text it shows to a run's new text without being set anew:
    // new output is appended, and output that the run's cap cut from the start (it then begins
    // with `cutMarker`) is taken from the top. Removals apply to the shown text, at the end
    // first; then the start is inserted and the rest appended.
    struct ConsoleEdit {
        qsizetype removedAtStart = 0;
        QString insertedAtStart;
        qsizetype removedAtEnd = 0;
        QString appended;
        bool operator==(const ConsoleEdit&) const = default;
    };
    static ConsoleEdit consoleEdit(const QString& shown, const QString& text, const QString& cutMarker);

    explicit CommandRunCard(Inputs inputs, QWidget* parent = nullptr);
    void setInputs(Inputs inputs);
    const Inputs& inputs() const { return inputs_; }

    // For tests and the gallery.
    QToolButton* chevronButton() const { return chevron_; }
    QPushButton* titleButton() const { return titleButton_; }
    QPushButton* detailButton() const { return detailButton_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* collapseButton() const { return collapse_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* badgeLabel() const { return badge_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* besideDetailLabel() const { return besideDetail_; }
    QLabel* detailLabel() const { return detailLabel_; }
    QPlainTextEdit* console() const { return console_; }
    QWidget* consoleBlock() const { return consoleBlock_; }
    QLabel* workingDirectoryLabel() const { return workingDirectory_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void render();
    void showConsoleText(const QString& output);

    Inputs inputs_;
    Display display_;
    QToolButton* chevron_;
    QPushButton* titleButton_;
    ElidedLabel* title_;
    QLabel* badge_;
    ElidedLabel* besideDetail_;
    QLabel* status_;
    QPushButton* action_;
    QPushButton* detailButton_;
    QLabel* detailLabel_;
    QWidget* consoleBlock_;
    QPlainTextEdit* console_;
    QString consoleShown_; // the text the console holds, each line break one character
    QLabel* workingDirectory_;
    QPushButton* collapse_;
};

} // namespace tandril
