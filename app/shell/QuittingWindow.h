#pragma once

// What a quit waits for, on screen until the quit ends: the work under way (a worktree that git
// is removing), busy. Once the wait has lasted a while it offers to quit at once, leaving git to
// finish on its own. It stays up: neither its close button nor Escape closes it. Main thread
// only.

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tandril {

class QuittingWindow : public QWidget {
    Q_OBJECT
public:
    // `waitingFor`: one line per piece of work, in the user's words.
    explicit QuittingWindow(const QStringList& waitingFor, QWidget* parent = nullptr);

    // Shows the way to quit at once.
    void offerQuitNow();
    // Lets the window close, once quitting is over.
    void release() { released_ = true; }

    QLabel* waitingForLabel() const { return waitingFor_; }
    QPushButton* quitNowButton() const { return quitNow_; }

signals:
    void quitNowChosen();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* waitingFor_;
    QLabel* quitNowNote_;
    QPushButton* quitNow_;
    bool released_ = false;
};

} // namespace tandril
