#pragma once

// The card of a repository whose last refresh failed: a warning title, git's message as it
// stands (three lines at most), and two text buttons, one to retry the refresh and one to
// locate the repository again. It only calls the actions it is given.

#include <QFrame>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace tandril {

class RepositorySidebarErrorView : public QFrame {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    RepositorySidebarErrorView(Action onRetry, Action onReselect, QWidget* parent = nullptr);

    void setError(const std::string& error);
    void setActions(Action onRetry, Action onReselect);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* reselectButton() const { return reselect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    Action onRetry_;
    Action onReselect_;
    QLabel* icon_;
    QLabel* title_;
    QLabel* message_;
    QPushButton* retry_;
    QPushButton* reselect_;
};

} // namespace tandril
