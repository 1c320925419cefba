#pragma once

// What a quit waits for, on screen until the quit ends: first the work under way (a worktree that
// git is removing), then the saving of the user's changes, busy. Once a wait has lasted a while it
// offers to quit at once. When a save has failed, it says what was not saved and offers to quit
// anyway or to go back to the window. It stays up: neither its close button nor Escape ends a
// wait. Main thread only.

#include <QStringList>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tandril {

class QuittingWindow : public QWidget {
    Q_OBJECT
public:
    // `waitingFor`: one line per piece of work, in the user's words.
    explicit QuittingWindow(const QStringList& waitingFor, QWidget* parent = nullptr);

    // The work has ended (or was left): the wait is for the saves now.
    void showSaving();
    // Shows the way to quit at once.
    void offerQuitNow();
    // `unsaved`: what could not be saved, one line each, in the user's words.
    void showUnsaved(const QStringList& unsaved);
    // Lets the window close, once quitting is over.
    void release() { released_ = true; }

    QLabel* headlineLabel() const { return headline_; }
    QLabel* waitingForLabel() const { return waitingFor_; }
    QPushButton* quitNowButton() const { return quitNow_; }
    QPushButton* quitAnywayButton() const { return quitAnyway_; }
    QPushButton* goBackButton() const { return goBack_; }

signals:
    void quitNowChosen();
    void quitAnywayChosen();
    void goBackChosen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToContent();

    QLabel* headline_;
    QLabel* waitingFor_;
    QProgressBar* busy_;
    QLabel* quitNowNote_;
    QPushButton* quitNow_;
    QPushButton* goBack_;
    QPushButton* quitAnyway_;
    bool released_ = false;
};

} // namespace tandril
