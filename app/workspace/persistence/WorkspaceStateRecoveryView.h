#pragma once

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace tandril {

class WorkspaceStateStore;

// Shown in place of the workspace when loading or saving the workspace state failed: the
// failure, a notice that nothing is written, a retry and a way to reach the data file.
class WorkspaceStateRecoveryView : public QWidget {
    Q_OBJECT
public:
    enum class Operation { load, save };
    // Repeats the failed operation; calls `done` on the main thread with the failure, if any.
    using Retry = std::function<void(std::function<void(std::exception_ptr)> done)>;
    // Shows `file` selected in the file viewer, or opens `folder` when there is no file.
    using Revealer = std::function<void(const std::optional<QString>& file, const QString& folder)>;

    WorkspaceStateRecoveryView(Operation operation, std::exception_ptr error,
                               std::shared_ptr<WorkspaceStateStore> store, Retry retry, QWidget* parent = nullptr);

    Operation operation() const { return operation_; }
    bool isWorking() const { return isWorking_; }
    std::optional<QString> actionError() const { return actionError_; }

    // The failure as it stands now: a retry that failed another way names its own cause.
    void setError(std::exception_ptr error);
    void retry();
    void revealData();
    // Tests replace the desktop's file viewer.
    void setRevealer(Revealer revealer) { revealer_ = std::move(revealer); }

    // The first of the database, the backup and the legacy file that exists.
    static std::optional<std::string> revealTarget(const WorkspaceStateStore& store);
    // The desktop's file viewer with the file selected; the folder when that is not available.
    static void revealInFileViewer(const std::optional<QString>& file, const QString& folder);

    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* errorLabel() const { return errorText_; }
    QLabel* noticeLabel() const { return notice_; }
    QLabel* actionErrorLabel() const { return actionErrorText_; }
    QPushButton* retryButton() const { return retryButton_; }
    QPushButton* revealButton() const { return revealButton_; }

private:
    void render();

    Operation operation_;
    std::shared_ptr<WorkspaceStateStore> store_;
    Retry retry_;
    Revealer revealer_;
    bool isWorking_ = false;
    std::optional<QString> actionError_;

    QLabel* icon_;
    QLabel* title_;
    QLabel* errorText_;
    QLabel* notice_;
    QLabel* actionErrorText_;
    QPushButton* retryButton_;
    QPushButton* revealButton_;
};

} // namespace tandril
